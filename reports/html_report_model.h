#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "reports/html_report.h"

// What the HTML report shows, apart from how it is drawn: the facts about the scan, the key
// figures, the charts, the views of the drop-down and the table's columns, all in the report's
// language and decided here. The renderers (html_report.cpp) only turn this into markup, so a
// new card or chart is one builder here and nothing there; a new column comes from the added
// facts' table.
namespace pivra {

// What a chart bar or a key figure shows in the table when clicked: a view of the drop-down,
// or a set of rows.
struct ReportSelection {
    int view = -1;
    std::vector<std::size_t> rows;
    std::string label;  // names the selection above the table
};

struct ReportCard {
    std::string metric;  // data-metric, fixed English
    std::string value;
    std::string label;
    std::string share;
    int selection = -1;    // a button that selects its apps when >= 0
    const char* severity;  // "", "sev-problem", "sev-unsigned", "sev-update"
    std::string note;      // one line saying what the figure counts
};

struct ReportBar {
    std::string label;      // shown, shortened when long
    std::string fullLabel;  // the tooltip, when the label was shortened or needs explaining
    int64_t value = 0;
    std::string valueText;      // "12 (4.0%)"
    const char* severity = "";  // "", "sev-good", "sev-notice", "sev-update", "sev-problem"
    int selection = -1;
    // The apps behind the bar, when the chart names them: a few names, then "and 3 more".
    std::vector<std::string> detailNames;
    std::string detailMore;
};

// A horizontal bar chart; a legend explains its words when it has one.
struct ReportChart {
    std::string id;
    std::string caption;
    std::vector<ReportBar> bars;
    std::string emptyText;
    bool details = false;  // each bar has a line naming its apps
    std::vector<std::pair<std::string, std::string>> legend;
    std::string note;  // a line under the bars saying what the chart counts
};

// Where a cell's text may break: between words; nowhere (verdicts, dates, versions); anywhere
// (links).
enum class ReportFit { Words, Whole, Anywhere };

struct ReportColumn {
    std::string title;
    bool alignRight = false;        // numbers
    bool startsDescending = false;  // sizes and dates: largest and newest first
    bool explains = false;          // the cell's tooltip says what its verdict means
    bool marks = false;             // a problem value is shown after a warning sign
    bool print = true;              // in the printed table, which has room for fewer columns
    ReportFit fit = ReportFit::Whole;
    std::vector<std::string> cells;       // one text per row
    std::vector<const char*> severities;  // one class per row; empty when the column has none
    std::vector<int64_t> keys;            // one sort key per row: the page compares these
};

// An entry of the view drop-down; which rows it includes is in HtmlReportModel::viewBits.
struct ReportView {
    std::string title;
    std::string note;
};

struct HtmlReportModel {
    bool german = false;
    std::string title;      // "Pivra App Inventory"
    std::string fullTitle;  // with the host name
    std::string date;       // the scan time with its zone
    std::vector<std::pair<std::string, std::vector<std::string>>> facts;
    std::string keyFiguresLabel;
    std::vector<ReportCard> cards;
    std::string chartsHeading;
    std::vector<ReportChart> charts;
    std::vector<ReportSelection> selections;

    // The table.
    const RecordList* records = nullptr;
    std::vector<ReportView> views;
    std::vector<int64_t> viewBits;        // per row: one bit per view that includes it
    std::vector<const char*> rowClasses;  // "", "problem", "unsigned", "update", "notice"
    std::vector<ReportColumn> columns;
    std::vector<std::pair<std::string, std::string>> explain;  // word -> meaning, for tooltips

    // The words around them.
    std::string appsHeading, filterLabel, filterHint, viewLabel, showAll, sortHint, noScript,
        noApps, shownTemplate, footer, pageWord, pageOfWord, viewFooter;
};

HtmlReportModel BuildHtmlReportModel(const RecordList& rows, const HtmlReportFacts& facts,
                                     const UiText& texts);

}  // namespace pivra
