// The window's memory of scans with 5,000 apps: what a completed scan adds (read the newest
// stored scan, compare, group for the view, store the new one) and each step alone.
// Targets: the comparison under 50 ms, storing under 100 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "bench/sample_records.h"
#include "reports/baseline.h"
#include "reports/change_view.h"
#include "reports/scan_store.h"

namespace {

constexpr std::size_t kRecords = 5000;

struct Scans {
    pivra::RecordList before, after;
};

// A day of change on a big Mac, as in the baseline benchmark.
const Scans& SampleScans() {
    static const Scans scans = [] {
        Scans s;
        s.before = pivra::bench::SampleRecords(kRecords);
        for (std::size_t i = 0; i < kRecords; ++i) {
            auto& facts = s.before[i].Facts;
            facts.FullPath = "/Applications/" + facts.DisplayName + " " + std::to_string(i) + ".app";
        }
        s.after = s.before;
        for (std::size_t i = 0; i < kRecords; ++i) {
            auto& facts = s.after[i].Facts;
            if (i % 20 == 0) facts.Version += ".1";
            if (i % 40 == 0) facts.Version = "0.1";
            if (i % 97 == 0) facts.SignatureInfo = "Not Signed";
            if (i % 50 == 0) facts.IsNotarized = !facts.IsNotarized;
            if (i % 100 == 0) facts.FullPath += ".old";
        }
        return s;
    }();
    return scans;
}

// A folder of its own under the temporary folder, removed at the end.
struct Folder {
    Folder() {
        path = std::filesystem::temp_directory_path() /
               ("pivra-bench-store-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

int64_t Millis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void BM_WindowComparison(benchmark::State& state) {
    const Scans& scans = SampleScans();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto comparison = pivra::CompareScans({scans.before, true, true}, {scans.after, true, true});
        auto grouped = pivra::GroupChanges(std::move(comparison.changes), scans.before, 0, false);
        auto shown = pivra::ChangedRecords(scans.after, grouped);
        rows = shown.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_WindowComparison)->Unit(benchmark::kMillisecond);

void BM_StoreScan(benchmark::State& state) {
    const Scans& scans = SampleScans();
    Folder folder;
    pivra::ScanStore store(folder.path.string());
    int64_t when = Millis();
    for (auto _ : state) {
        std::string error;
        if (!store.Store(scans.after, pivra::AppListOptions(true), ++when, error)) {
            state.SkipWithError(error.c_str());
        }
    }
}
BENCHMARK(BM_StoreScan)->Unit(benchmark::kMillisecond);

// All a completed scan adds in the window: the newest stored scan read back, compared and
// grouped, then the new scan stored and the oldest removed.
void BM_CompareAndStore(benchmark::State& state) {
    const Scans& scans = SampleScans();
    Folder folder;
    pivra::ScanStore store(folder.path.string());
    int64_t when = Millis();
    std::string error;
    store.Store(scans.before, pivra::AppListOptions(true), when, error);
    for (auto _ : state) {
        const auto stored = store.List();
        auto earlier = pivra::ReadBaselineFile(stored.front().path, error);
        if (!earlier) state.SkipWithError(error.c_str());
        auto comparison = pivra::CompareScans({earlier->records, earlier->hasLaunchAgent, true},
                                              {scans.after, true, true});
        auto grouped = pivra::GroupChanges(std::move(comparison.changes), earlier->records, 0, false);
        benchmark::DoNotOptimize(grouped);
        if (!store.Store(scans.after, pivra::AppListOptions(true), ++when, error)) {
            state.SkipWithError(error.c_str());
        }
    }
}
BENCHMARK(BM_CompareAndStore)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The newest stored scan read back, alone.
void BM_ReadStoredScan(benchmark::State& state) {
    const Scans& scans = SampleScans();
    Folder folder;
    pivra::ScanStore store(folder.path.string());
    std::string error;
    const auto path = store.Store(scans.before, pivra::AppListOptions(true), Millis(), error);
    for (auto _ : state) {
        auto earlier = pivra::ReadBaselineFile(*path, error);
        if (!earlier) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(earlier);
    }
}
BENCHMARK(BM_ReadStoredScan)->Unit(benchmark::kMillisecond);

}  // namespace
