// The list's compute for a full scan: which records a view shows, their row cells and red
// marking, and the title; and the column sort.

#include <benchmark/benchmark.h>

#include "bench/sample_records.h"
#include "text/format.h"
#include "text/ui_text.h"
#include "views/list_logic.h"
#include "views/sort.h"

namespace {

constexpr std::size_t kRecords = 5000;

const pivra::RecordList& Records() {
    static const pivra::RecordList records = pivra::bench::SampleRecords(kRecords);
    return records;
}

// PopulateList without the control: ShownResults and the window title, plus the cells and
// colour of the rows the list draws (it reads them by index as it draws; about 15 fit).
void BM_PopulateListCompute(benchmark::State& state) {
    const auto view = static_cast<pivra::FilterView>(state.range(0));
    const pivra::RecordList& records = Records();
    const pivra::UiText texts = pivra::UiText::English();
    std::size_t rows = 0;
    for (auto _ : state) {
        pivra::RecordList shown = pivra::BuildShownResults(records, view, pivra::LocalNow());
        constexpr std::size_t kVisibleRows = 15;
        for (std::size_t i = 0; i < shown.size() && i < kVisibleRows; ++i) {
            const pivra::AppRecord& r = shown[i];
            auto cells = pivra::RowCells(r);
            const bool red = pivra::IsUnsignedSignature(r.Facts.SignatureInfo);
            benchmark::DoNotOptimize(cells);
            benchmark::DoNotOptimize(red);
        }
        std::string title = pivra::ListTitle(view, shown.size(), false, texts);
        benchmark::DoNotOptimize(title);
        rows = shown.size();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(records.size()));
}
BENCHMARK(BM_PopulateListCompute)
    ->ArgName("view")
    ->Arg(static_cast<int>(pivra::FilterView::All))
    ->Arg(static_cast<int>(pivra::FilterView::Unsigned))
    ->Arg(static_cast<int>(pivra::FilterView::RecentAdds))
    ->Unit(benchmark::kMillisecond);

// The two halves of the compute above, for the view of all apps.
void BM_BuildShownResults(benchmark::State& state) {
    const pivra::RecordList& records = Records();
    for (auto _ : state) {
        pivra::RecordList shown =
            pivra::BuildShownResults(records, pivra::FilterView::All, pivra::LocalNow());
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_BuildShownResults)->Unit(benchmark::kMillisecond);

void BM_RowCells(benchmark::State& state) {
    const pivra::RecordList& records = Records();
    for (auto _ : state) {
        for (const pivra::AppRecord& r : records) {
            auto cells = pivra::RowCells(r);
            const bool red = pivra::IsUnsignedSignature(r.Facts.SignatureInfo);
            benchmark::DoNotOptimize(cells);
            benchmark::DoNotOptimize(red);
        }
    }
}
BENCHMARK(BM_RowCells)->Unit(benchmark::kMillisecond);

// A column click on the unsorted scan results (the copy is not timed).
void BM_SortResults(benchmark::State& state) {
    const int64_t column = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        pivra::RecordList records = Records();
        state.ResumeTiming();
        pivra::SortResults(records, column, true);
        benchmark::DoNotOptimize(records.data());
        state.PauseTiming();
        records.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kRecords));
}
BENCHMARK(BM_SortResults)->ArgName("column")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The same column clicked again: sorted input, reversed.
void BM_SortResultsReverse(benchmark::State& state) {
    pivra::RecordList sorted = Records();
    pivra::SortResults(sorted, 0, true);
    for (auto _ : state) {
        state.PauseTiming();
        pivra::RecordList records = sorted;
        state.ResumeTiming();
        pivra::SortResults(records, 0, false);
        benchmark::DoNotOptimize(records.data());
        state.PauseTiming();
        records.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SortResultsReverse)->Unit(benchmark::kMillisecond);

}  // namespace
