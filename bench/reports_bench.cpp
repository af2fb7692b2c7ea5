// The app-list writers for a full scan.

#include <benchmark/benchmark.h>

#include <sstream>

#include "bench/sample_records.h"
#include "reports/app_list_csv.h"
#include "reports/app_list_json.h"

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

}  // namespace
