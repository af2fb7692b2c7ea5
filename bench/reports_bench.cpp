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

// Built on the first call and kept, so the benchmarks here share one list of 5,000 records; being
// const, it cannot be changed by one run for the next.
const pivra::RecordList& Records() {
    static const pivra::RecordList records = pivra::bench::SampleRecords(kRecords);
    return records;
}

// Shared loop for the writers that take a stream. `write` is called with the stream, the records
// and the agents flag from the first benchmark argument, and returns false on failure.
template <typename Write>
void RunWriter(benchmark::State& state, Write write) {
    const bool agents = state.range(0) != 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new stream for each iteration keeps `bytes` the size of one output; a reused one would
        // grow with every pass.
        std::ostringstream out;
        if (!write(out, Records(), agents)) state.SkipWithError("the writer failed");
        // view() gives the length without copying the text, which str() would do inside the timed
        // loop.
        bytes = out.view().size();
        benchmark::DoNotOptimize(bytes);
    }
    // Takes the size of the last output for all iterations, which holds as long as the same input
    // gives the same length: 100 iterations of 2 MB count as 200 MB.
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
    // Does not go through RunWriter because this writer takes a path and returns a failure message
    // instead of a bool.
    const bool agents = state.range(0) != 0;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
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
            // Leaves the loop but not the function, so that the cleanup below still runs.
            break;
        }
    }
    // The file goes first, since rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(folder);
}
BENCHMARK(BM_WriteAppListSqlite)->ArgName("agents")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole HTML report in memory: escaping, the charts, the sort keys and view bits, the
// table; "checked" adds the verdict, Electron and update feed columns, their views and charts,
// as pivra-scan --verify --components writes them. Targets: under 100 ms and under 5 MB for
// 5,000 apps ("bytes").
const pivra::RecordList& CheckedRecords() {
    static const pivra::RecordList records = [] {
        // Repeated entries set the mix: "valid" fills three of the nine places, so about a third
        // of the records get it. Record 10 takes entry 10 % 9 = 1.
        static constexpr const char* kVerdicts[] = {"valid",      "valid",     "valid-adhoc",
                                                    "not-signed", "modified",  "valid",
                                                    "broken",     "untrusted", "not-checked"};
        static constexpr const char* kElectron[] = {"12.2.3", "22.3.27", "28.1.0", "31.0.2",
                                                    "33.2.1"};
        // A copy, so the unchecked runs keep seeing the plain records.
        pivra::RecordList list = Records();
        for (std::size_t i = 0; i < list.size(); ++i) {
            pivra::AppFacts& f = list[i].Facts;
            f.SignatureCheck = kVerdicts[i % std::size(kVerdicts)];
            f.ComponentsScanned = true;
            if (f.IsElectronApp != 0) f.ElectronVersion = kElectron[i % std::size(kElectron)];
            if (i % 4 == 0) {
                // Every fourth record has a feed, and every tenth of those is insecure: of 5,000
                // records 1,250 have one, 125 of them over http. Record 4 gets https, record 40
                // http.
                f.UpdateFeedInsecure = i % 40 == 0;
                f.UpdateFeedURL = std::string(f.UpdateFeedInsecure ? "http" : "https") +
                                  "://updates.example.com/" + f.BundleID + "/appcast.xml";
            }
        }
        return list;
    }();
    return records;
}

void BM_WriteHtmlReport(benchmark::State& state) {
    const pivra::UiText texts = pivra::UiText::English();
    const bool checked = state.range(1) != 0;
    pivra::HtmlReportFacts facts;
    facts.HostName = "bench-mac";
    facts.ScanTime = "2026-03-14 15:42:10";
    facts.ScanZone = "UTC+01:00";
    facts.Roots = {"/Applications/"};
    facts.localNow = pivra::LocalNow();
    facts.options.signatureCheck = checked;
    facts.options.components = checked;
    // `facts` is captured by reference because the agents flag reaches this writer through its
    // options and not as a parameter. A checked run ignores the list that RunWriter passes and
    // writes CheckedRecords() instead.
    RunWriter(state, [&](std::ostream& out, const pivra::RecordList& r, bool agents) {
        facts.options.launchAgents = agents;
        return pivra::WriteHtmlReport(out, checked ? CheckedRecords() : r, facts, texts);
    });
}
// The pairs are range(0) and range(1) in the order of the names.
BENCHMARK(BM_WriteHtmlReport)
    ->ArgNames({"agents", "checked"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
