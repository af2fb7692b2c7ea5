// The list's compute for a full scan: which records a view shows, their row cells and red
// marking, and the title; and the column sort.

#include <benchmark/benchmark.h>

#include "bench/sample_records.h"
#include "text/format.h"
#include "text/ui_text.h"
#include "views/added_facts.h"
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

// The same with the added facts' columns as the window now draws them: which columns have
// data (a pass over the scan results), and their cells in the visible rows. The records carry
// verdicts, Electron versions and feeds so every column is shown.
void BM_PopulateListComputeAddedColumns(benchmark::State& state) {
    const auto view = static_cast<pivra::FilterView>(state.range(0));
    static const pivra::RecordList records = [] {
        pivra::RecordList list = Records();
        const char* verdicts[] = {"valid", "valid-adhoc", "modified", "not-signed"};
        for (std::size_t i = 0; i < list.size(); ++i) {
            pivra::AppFacts& f = list[i].Facts;
            f.SignatureCheck = verdicts[i % 4];
            f.ComponentsScanned = true;
            if (i % 5 == 0) f.ElectronVersion = i % 10 == 0 ? "12.0.0" : "45.1.0";
            if (i % 7 == 0) {
                f.UpdateFeedURL = "https://updates.example/app.xml";
                f.UpdateFeedInsecure = i % 14 == 0 ? 1 : 0;
            }
        }
        return list;
    }();
    const pivra::UiText texts = pivra::UiText::English();
    const auto columns = pivra::AddedListColumns();
    std::size_t rows = 0;
    for (auto _ : state) {
        pivra::RecordList shown = pivra::BuildShownResults(records, view, pivra::LocalNow());
        std::size_t withData = 0;
        for (pivra::AddedFact fact : columns) withData += pivra::AddedFactHasData(fact, records);
        benchmark::DoNotOptimize(withData);
        constexpr std::size_t kVisibleRows = 15;
        for (std::size_t i = 0; i < shown.size() && i < kVisibleRows; ++i) {
            const pivra::AppRecord& r = shown[i];
            auto cells = pivra::RowCells(r);
            const bool red = pivra::IsUnsignedSignature(r.Facts.SignatureInfo);
            const bool marked = pivra::IsSignatureProblem(r);
            for (pivra::AddedFact fact : columns) {
                std::string cell = pivra::AddedFactText(fact, r, false);
                benchmark::DoNotOptimize(cell);
            }
            benchmark::DoNotOptimize(cells);
            benchmark::DoNotOptimize(red);
            benchmark::DoNotOptimize(marked);
        }
        std::string title = pivra::ListTitle(view, shown.size(), false, texts);
        benchmark::DoNotOptimize(title);
        rows = shown.size();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(records.size()));
}
BENCHMARK(BM_PopulateListComputeAddedColumns)
    ->ArgName("view")
    ->Arg(static_cast<int>(pivra::FilterView::All))
    ->Arg(static_cast<int>(pivra::FilterView::SignatureProblems))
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
