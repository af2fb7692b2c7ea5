// The app-list writers for a full scan.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "bench/sample_records.h"
#include "reports/app_list_csv.h"
#include "reports/app_list_json.h"
#include "reports/app_list_sqlite.h"
#include "reports/html_report.h"
#include "text/format.h"

namespace {

constexpr std::size_t kRecords = 5000;

const pivra::RecordList& Records() {
    static const pivra::RecordList records = pivra::bench::SampleRecords(kRecords);
    return records;
}

template <typename Write>
void RunWriter(benchmark::State& state, Write write) {
    const bool agents = state.range(0) != 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        if (!write(out, Records(), agents)) state.SkipWithError("the writer failed");
        bytes = out.view().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_WriteAppListJson(benchmark::State& state) {
    RunWriter(state, [](std::ostream& out, const pivra::RecordList& r, bool agents) {
        return pivra::WriteAppListJson(out, r, agents);
    });
}
BENCHMARK(BM_WriteAppListJson)->ArgName("agents")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WriteAppListCsv(benchmark::State& state) {
    RunWriter(state, [](std::ostream& out, const pivra::RecordList& r, bool agents) {
        return pivra::WriteAppListCsv(out, r, agents);
    });
}
BENCHMARK(BM_WriteAppListCsv)->ArgName("agents")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole file: temporary file, tables, one transaction, sync and rename.
void BM_WriteAppListSqlite(benchmark::State& state) {
    const bool agents = state.range(0) != 0;
    char folder[] = "/tmp/pivra-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/apps.sqlite";
    pivra::ScanFacts scan;
    scan.Roots = {"/Applications/"};
    for (auto _ : state) {
        if (auto failure = pivra::WriteAppListSqlite(path, Records(), agents, scan)) {
            state.SkipWithError(failure->c_str());
            break;
        }
    }
    unlink(path.c_str());
    rmdir(folder);
}
BENCHMARK(BM_WriteAppListSqlite)->ArgName("agents")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole HTML report in memory: escaping, the charts, the sort keys and view bits, the
// table. Targets: under 100 ms and under 5 MB for 5,000 apps ("bytes").
void BM_WriteHtmlReport(benchmark::State& state) {
    const pivra::UiText texts = pivra::UiText::English();
    pivra::HtmlReportFacts facts;
    facts.HostName = "bench-mac";
    facts.ScanTime = "2026-03-14 15:42:10";
    facts.Roots = {"/Applications/"};
    facts.localNow = pivra::LocalNow();
    RunWriter(state, [&](std::ostream& out, const pivra::RecordList& r, bool agents) {
        facts.options = pivra::AppListOptions(agents);
        return pivra::WriteHtmlReport(out, r, facts, texts);
    });
}
BENCHMARK(BM_WriteHtmlReport)->ArgName("agents")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
