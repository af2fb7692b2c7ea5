// Comparing a scan with a baseline: two app-list JSON files of 5,000 apps each.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "bench/sample_records.h"
#include "reports/app_list_json.h"
#include "reports/baseline.h"
#include "reports/scan_changes.h"

namespace {

constexpr std::size_t kRecords = 5000;

// `before` and `after` are the JSON text of `beforeRecords` and `afterRecords`. Keeping both forms
// lets one benchmark parse the text while another hands the records straight to CompareScans.
struct Files {
    std::string before, after;
    pivra::RecordList beforeRecords, afterRecords;
};

std::string Json(const pivra::RecordList& records) {
    std::ostringstream out;
    pivra::WriteAppListJson(out, records, true);
    return out.str();
}

// A day of change on a big Mac: a few apps updated, re-signed, removed and added.
const Files& SampleFiles() {
    // Built on the first call, then shared by reference. The benchmarks call SampleFiles() ahead
    // of their timed loops, so making the records and writing the JSON stays out of the measured
    // time.
    static const Files files = [] {
        Files f;
        f.beforeRecords = pivra::bench::SampleRecords(kRecords);
        // Sample names repeat; a real scan's paths do not.
        for (std::size_t i = 0; i < kRecords; ++i) {
            auto& facts = f.beforeRecords[i].Facts;
            facts.FullPath = "/Applications/" + facts.DisplayName + " " + std::to_string(i) + ".app";
        }
        // The unique paths must be in place before this copy, so that both lists carry the same
        // path at the same index until the edits below.
        f.afterRecords = f.beforeRecords;
        // Of the 5,000 records, 250 get a new version, 52 a new signature text, 100 a flipped
        // notarization and 50 a new path. The sets overlap: index 100 is a multiple of 20, 50 and
        // 100, so it gets three of these edits at once.
        for (std::size_t i = 0; i < kRecords; ++i) {
            auto& facts = f.afterRecords[i].Facts;
            if (i % 20 == 0) facts.Version += ".1";
            if (i % 97 == 0) facts.SignatureInfo = "Not Signed";
            if (i % 50 == 0) facts.IsNotarized = !facts.IsNotarized;
            if (i % 100 == 0) facts.FullPath += ".old";  // one removed, one added
        }
        f.before = Json(f.beforeRecords);
        f.after = Json(f.afterRecords);
        return f;
    }();
    return files;
}

void BM_CompareBaselineFiles(benchmark::State& state) {
    const Files& files = SampleFiles();
    // Lives outside the loop so that the count from the last iteration can be reported as a
    // counter afterwards.
    std::size_t changes = 0;
    for (auto _ : state) {
        std::string error;
        const auto before = pivra::ParseBaseline(files.before, error);
        const auto after = pivra::ParseBaseline(files.after, error);
        if (!before || !after) state.SkipWithError(error.c_str());
        const auto result = pivra::CompareScans({before->records, before->hasLaunchAgent},
                                                {after->records, after->hasLaunchAgent});
        changes = result.changes.size();
        benchmark::DoNotOptimize(changes);
    }
    state.counters["changes"] = static_cast<double>(changes);
    // Each iteration parses both texts, so the throughput is taken over the sum of their sizes.
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(files.before.size() + files.after.size()));
}
BENCHMARK(BM_CompareBaselineFiles)->Unit(benchmark::kMillisecond);

// What pivra-scan --baseline adds to a scan: one file read, the new scan is in memory.
void BM_BaselineAgainstScan(benchmark::State& state) {
    const Files& files = SampleFiles();
    for (auto _ : state) {
        std::string error;
        const auto before = pivra::ParseBaseline(files.before, error);
        if (!before) state.SkipWithError(error.c_str());
        auto result = pivra::CompareScans({before->records, before->hasLaunchAgent},
                                          {files.afterRecords, true});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BaselineAgainstScan)->Unit(benchmark::kMillisecond);

void BM_ParseBaseline(benchmark::State& state) {
    const Files& files = SampleFiles();
    for (auto _ : state) {
        std::string error;
        // Reads the same text as BM_JsonAcceptOnly, so the gap between the two times is the work
        // beyond plain syntax checking.
        auto baseline = pivra::ParseBaseline(files.before, error);
        benchmark::DoNotOptimize(baseline);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.before.size()));
}
BENCHMARK(BM_ParseBaseline)->Unit(benchmark::kMillisecond);

void BM_CompareScans(benchmark::State& state) {
    const Files& files = SampleFiles();
    for (auto _ : state) {
        // Neither side is parsed here, which leaves the cost of CompareScans itself, building its
        // result included.
        auto result = pivra::CompareScans({files.beforeRecords, true}, {files.afterRecords, true});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CompareScans)->Unit(benchmark::kMillisecond);

// The JSON library's own floor for one file: its lexer checks every byte and builds nothing.
void BM_JsonAcceptOnly(benchmark::State& state) {
    const Files& files = SampleFiles();
    for (auto _ : state) {
        bool ok = nlohmann::json::accept(files.before);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.before.size()));
}
BENCHMARK(BM_JsonAcceptOnly)->Unit(benchmark::kMillisecond);

}  // namespace
