#include "reports/html_report.h"

#include <openssl/evp.h>

#include <algorithm>

#include "reports/html/report_css.h"
#include "reports/html/report_js.h"
#include "reports/html_report_model.h"
#include "text/isolated_text.h"
#include "text/utf16.h"

namespace pivra {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends `text` (valid UTF-8) with the controls the window hides shown as U+FFFD, as the window
// shows them (a right-to-left override would turn "gnp.exe" into "exe.png"), tab and line feed
// kept, and `escape` applied to each remaining ASCII byte.
template <typename Escape>
void AppendClean(std::string& out, std::string_view text, Escape escape) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u < 0x80) {
            if (u != '\t' && u != '\n' && IsHiddenControl(u)) {
                out += kReplacement;
            } else if (!escape(out, text[i])) {
                out += text[i];
            }
            continue;
        }
        const std::size_t length = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
        if (i + length > text.size()) {
            out += kReplacement;
            break;
        }
        char32_t c = u & (0x7F >> length);
        for (std::size_t j = 1; j < length; ++j) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3F);
        }
        if (IsHiddenControl(c)) {
            out += kReplacement;
        } else {
            out.append(text, i, length);
        }
        i += length - 1;
    }
}

bool EscapeTextChar(std::string& out, char ch) {
    switch (ch) {
        case '&':
            out += "&amp;";
            return true;
        case '<':
            out += "&lt;";
            return true;
        case '>':
            out += "&gt;";
            return true;
        default:
            return false;
    }
}

bool EscapeAttributeChar(std::string& out, char ch) {
    switch (ch) {
        case '"':
            out += "&quot;";
            return true;
        case '\'':
            out += "&#39;";
            return true;
        default:
            return EscapeTextChar(out, ch);
    }
}

// Valid text (nearly all of it) is escaped in place, without a sanitized copy.
template <typename Escape>
void AppendEscaped(std::string& out, std::string_view utf8, Escape escape) {
    if (IsValidUtf8(utf8)) {
        AppendClean(out, utf8, escape);
    } else {
        AppendClean(out, SanitizeUtf8(utf8), escape);
    }
}

void Text(std::string& out, std::string_view utf8) {
    AppendEscaped(out, utf8, EscapeTextChar);
}

void Attribute(std::string& out, std::string_view utf8) {
    AppendEscaped(out, utf8, EscapeAttributeChar);
}

void ScriptString(std::string& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string text = SanitizeUtf8(utf8);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (u < 0x20 || ch == '<' || ch == '>' || ch == '&') {
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else if (u == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // U+2028 and U+2029 end a line in older script parsers.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += ch;
        }
    }
    out += '"';
}

std::string Sha256Base64(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
}

// ---- column widths ------------------------------------------------------------------------

// The width of a text in hundredths of the width of a digit, roughly as a sans-serif font draws
// it; enough to size a column without a browser measuring thousands of cells.
int64_t TextWidth(std::string_view utf8) {
    // Printable ASCII from the space on, after DejaVu Sans, the widest of the usual fonts.
    static constexpr unsigned char kAscii[95] = {
        50,  63,  72,  132, 100, 149, 123, 43,  61,  61,  79,  132, 50,  57,  50,  53,
        100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 53,  53,  132, 132, 132, 83,
        157, 108, 108, 110, 121, 99,  90,  122, 118, 46,  46,  103, 88,  136, 118, 124,
        95,  124, 109, 100, 96,  115, 108, 156, 108, 96,  108, 61,  53,  61,  132, 79,
        79,  96,  100, 86,  100, 97,  55,  100, 100, 44,  44,  91,  44,  153, 100, 96,
        100, 100, 65,  82,  62,  100, 93,  129, 93,  93,  83,  100, 53,  100, 132,
    };
    int64_t width = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto u = static_cast<unsigned char>(utf8[i]);
        if (u >= 0x20 && u < 0x7F) {
            width += kAscii[u - 0x20];
        } else if (u >= 0xF0) {
            width += 190;  // emoji and other supplementary characters
        } else if (u >= 0xE1 && u < 0xEF) {
            width += 190;  // CJK, kana, hangul: full width
        } else if (u >= 0xC0) {
            width += 105;
        }
    }
    return width;
}

// The widest space-separated word: a text wraps between words, so its column is never narrower.
int64_t LongestWordWidth(std::string_view utf8) {
    int64_t widest = 0;
    std::size_t start = 0;
    while (start <= utf8.size()) {
        std::size_t end = utf8.find(' ', start);
        if (end == std::string_view::npos) end = utf8.size();
        widest = std::max(widest, TextWidth(utf8.substr(start, end - start)));
        start = end + 1;
    }
    return widest;
}

// A text for a CSS string: everything but letters, digits and plain punctuation as an escape,
// so no value can end the string or the style element.
void CssString(std::string& out, std::string_view utf8) {
    const std::string text = SanitizeUtf8(utf8);
    out += '"';
    for (const char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                           (ch >= '0' && ch <= '9') ||
                           std::string_view(" .,:-_/()+").find(ch) != std::string_view::npos;
        if (u >= 0x80 || plain) {
            out += ch;
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\00FFFD";
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\0000";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        }
    }
    out += '"';
}

// ---- renderers ----------------------------------------------------------------------------

// A width in CSS "ch" from hundredths of a digit's width: "12.3ch".
std::string Ch(int64_t hundredths) {
    return std::to_string(hundredths / 100) + '.' + std::to_string(hundredths / 10 % 10) + "ch";
}

// What a column needs: on screen a grid track and the width it cannot do without; on paper the
// least it cannot do without (its longest value, or word where it may wrap) and what it would
// like, in hundredths of a digit's width.
struct ColumnMeasure {
    std::string track;
    int64_t least = 0;
    int64_t paperLeast = 0;
    int64_t paperWish = 0;
};

ColumnMeasure MeasureColumn(const ReportColumn& column, std::size_t rowCount, bool first) {
    constexpr int64_t kPadding = 150, kWordCap = 2400, kUrlCap = 1400, kMark = 260;
    int64_t longest = 0, words = 0, sum = 0;
    for (const std::string& t : column.cells) {
        const int64_t w = TextWidth(t);
        longest = std::max(longest, w);
        sum += w;
        if (column.fit == ReportFit::Words) words = std::max(words, LongestWordWidth(t));
    }
    // A marked value is shown in a bolder weight, a problem after a warning sign.
    if (column.marks) {
        longest = longest * 108 / 100 + kMark;
        words = words * 108 / 100 + kMark;
    }
    // The sort arrow may take a line of its own below the title.
    const int64_t heading = LongestWordWidth(column.title);
    ColumnMeasure m;
    if (column.fit == ReportFit::Whole) {
        m.least = std::max(longest, heading) + kPadding;
        m.track = Ch(m.least);
    } else if (column.fit == ReportFit::Anywhere) {
        // A link breaks anywhere, but only once it is wider than a sensible column.
        m.least = std::max(std::min(longest, kUrlCap), heading) + kPadding;
        m.track = "minmax(" + Ch(m.least) + ",1fr)";
    } else {
        m.least = std::max(std::min(words, kWordCap), heading) + kPadding;
        const int64_t average = rowCount == 0 ? 0 : sum / static_cast<int64_t>(rowCount);
        const int64_t weight = std::clamp<int64_t>(average / 100, 4, 40);
        m.track = "minmax(" + Ch(m.least) + ',' + std::to_string(weight) + "fr)";
    }
    // Column titles print in bold, a little smaller than the cells.
    const int64_t paperHeading = LongestWordWidth(column.title) * 106 / 100;
    switch (column.fit) {
        case ReportFit::Whole:
            m.paperLeast = m.paperWish = std::max(longest, paperHeading);
            break;
        case ReportFit::Words:
            m.paperLeast = std::max(std::min(words, kWordCap), paperHeading);
            m.paperWish = std::max(std::min<int64_t>(longest, 3000), m.paperLeast);
            break;
        case ReportFit::Anywhere:
            m.paperLeast = std::max<int64_t>(1200, paperHeading);
            m.paperWish = std::max(std::min<int64_t>(longest, 3000), m.paperLeast);
            break;
    }
    // The name of a marked row prints in bold, which is wider; the rest is room for the
    // estimate's error and the cell's padding, so a word on paper never meets its edge.
    constexpr int64_t kPaperPadding = 220;
    const int64_t bold = first ? 118 : 104;
    m.paperLeast = m.paperLeast * bold / 100 + kPaperPadding;
    m.paperWish = m.paperWish * bold / 100 + kPaperPadding;
    return m;
}

// The printed table: a landscape page holds about 165 digits of its type, so it leaves out the
// columns marked so, gives each printed column at least what it needs and shares the rest
// where text would wrap.
void AppendPaperStyle(std::string& style, const std::vector<ReportColumn>& columns,
                      const std::vector<ColumnMeasure>& measures) {
    constexpr int64_t kPaper = 16500;
    int64_t least = 0, spare = 0;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (!columns[k].print) continue;
        least += measures[k].paperLeast;
        spare += measures[k].paperWish - measures[k].paperLeast;
    }
    const int64_t room = std::max<int64_t>(0, kPaper - least);
    std::vector<int64_t> widths(columns.size());
    int64_t total = 0;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (!columns[k].print) continue;
        const int64_t extra = measures[k].paperWish - measures[k].paperLeast;
        widths[k] =
            measures[k].paperLeast + (spare > 0 ? std::min(extra, extra * room / spare) : 0);
        total += widths[k];
    }
    style += "@media print{#apps{table-layout:fixed";
    // Where even the narrowest columns need more than the page, the type gets smaller rather
    // than a word being split: 7 pt down to 5 pt.
    if (least > kPaper) {
        const int64_t tenths = std::max<int64_t>(50, 70 * kPaper / least);
        style +=
            ";font-size:" + std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10) + "pt";
    }
    style += '}';
    std::string unprinted;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (columns[k].print) continue;
        const std::string n = std::to_string(k + 1);
        if (!unprinted.empty()) unprinted += ',';
        unprinted += "#apps col:nth-child(" + n + "),#apps th:nth-child(" + n +
                     "),#apps td:nth-child(" + n + ')';
    }
    if (!unprinted.empty()) style += unprinted + "{display:none}";
    for (std::size_t k = 0; k < columns.size() && total > 0; ++k) {
        if (!columns[k].print) continue;
        const int64_t tenths = widths[k] * 1000 / total;
        style += "#apps col:nth-child(" + std::to_string(k + 1) +
                 "){width:" + std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10) +
                 "%}";
    }
    style += '}';
}

// Which columns never wrap, break anywhere or align right: per column rather than per cell,
// which would cost bytes in every row.
void AppendColumnRules(std::string& style, const std::vector<ReportColumn>& columns) {
    auto selectorsFor = [&](auto wanted, bool withHeader) {
        std::string list;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (!wanted(columns[k])) continue;
            const std::string n = std::to_string(k + 1);
            if (!list.empty()) list += ',';
            list += "#apps td:nth-child(" + n + ')';
            if (withHeader) list += ",#apps th:nth-child(" + n + ')';
        }
        return list;
    };
    const std::string whole =
        selectorsFor([](const ReportColumn& col) { return col.fit == ReportFit::Whole; }, false);
    if (!whole.empty()) style += whole + "{white-space:nowrap}";
    const std::string anywhere =
        selectorsFor([](const ReportColumn& col) { return col.fit == ReportFit::Anywhere; }, false);
    if (!anywhere.empty()) style += anywhere + "{overflow-wrap:anywhere}";
    const std::string right =
        selectorsFor([](const ReportColumn& col) { return col.alignRight; }, true);
    if (!right.empty()) style += right + "{text-align:right;font-variant-numeric:tabular-nums}";
}

// The report's own style: column widths from the content (a short value never wraps, a title
// only between words), and the printed pages' running title, date and page number.
std::string PageStyle(const HtmlReportModel& m) {
    std::string style = "#apps tr{grid-template-columns:";
    std::vector<ColumnMeasure> measures;
    int64_t tableWidth = 0;  // in hundredths of a digit's width
    for (std::size_t k = 0; k < m.columns.size(); ++k) {
        measures.push_back(MeasureColumn(m.columns[k], m.records->size(), k == 0));
        tableWidth += measures.back().least;
        if (k > 0) style += ' ';
        style += measures.back().track;
    }
    style += "}#apps{min-width:" + std::to_string(tableWidth / 100 + 1) + "ch}";
    AppendPaperStyle(style, m.columns, measures);
    AppendColumnRules(style, m.columns);
    style += "@page{@top-left{content:";
    CssString(style, m.fullTitle);
    style += "}@top-right{content:";
    CssString(style, m.date);
    style += "}@bottom-right{content:";
    CssString(style, m.pageWord);
    style += " counter(page) ";
    CssString(style, m.pageOfWord);
    style += " counter(pages)}";
    if (!m.viewFooter.empty()) {
        style += "@bottom-left{content:";
        CssString(style, m.viewFooter);
        style += '}';
    }
    style += '}';
    return style;
}

void RenderHead(std::string& out, const HtmlReportModel& m, const std::string& pageStyle) {
    out += "<!DOCTYPE html>\n<html lang=\"";
    out += m.german ? "de" : "en";
    out +=
        "\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    Attribute(out, HtmlReportPolicy(pageStyle));
    out +=
        "\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n<title>";
    Text(out, m.fullTitle);
    out += "</title>\n<style>";
    out += kReportCss;
    out += "</style>\n<style>";
    out += pageStyle;
    out += "</style>\n</head>\n<body>\n";
}

// The title and the facts about the scan.
void RenderHeader(std::string& out, const HtmlReportModel& m) {
    out += "<header>\n<h1>";
    Text(out, m.title);
    out += "</h1>\n<dl class=\"facts\">\n";
    for (const auto& [term, values] : m.facts) {
        out += "<dt>";
        Text(out, term);
        out += "</dt><dd>";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) out += "<br>";
            Text(out, values[i]);
        }
        out += "</dd>\n";
    }
    out += "</dl>\n</header>\n";
}

// A key figure; a button that selects its apps when it has a selection.
void RenderCard(std::string& out, const ReportCard& card) {
    const bool button = card.selection >= 0;
    out += button ? "<button type=\"button\" class=\"card" : "<div class=\"card";
    if (*card.severity) {
        out += ' ';
        out += card.severity;
    }
    out += "\" data-metric=\"";
    out += card.metric;
    out += '"';
    if (button) out += " data-set=\"" + std::to_string(card.selection) + '"';
    out += "><span class=\"value\">";
    Text(out, card.value);
    out += "</span><span class=\"label\">";
    Text(out, card.label);
    out += "</span><span class=\"share\">";
    Text(out, card.share);
    out += "</span>";
    if (!card.note.empty()) {
        out += "<span class=\"note\">";
        Text(out, card.note);
        out += "</span>";
    }
    out += button ? "</button>\n" : "</div>\n";
}

void RenderCards(std::string& out, const HtmlReportModel& m) {
    out += "<section class=\"cards\" aria-label=\"";
    Attribute(out, m.keyFiguresLabel);
    out += "\">\n";
    for (const ReportCard& card : m.cards) RenderCard(out, card);
    out += "</section>\n";
}

// A horizontal bar chart: a label, a bar scaled to the largest value and the number with its
// share after the bar, so it reads without colour and in print. A bar of a small count keeps a
// visible length. Bars with a selection are buttons that filter the table.
void RenderChart(std::string& out, const ReportChart& chart) {
    constexpr int64_t kScale = 1000, kShortest = 16;
    int64_t largest = 0;
    for (const ReportBar& b : chart.bars) largest = std::max(largest, b.value);

    out += "<figure class=\"chart\" data-chart=\"";
    out += chart.id;
    out += "\"><figcaption>";
    Text(out, chart.caption);
    out += "</figcaption><div class=\"bars\">";
    if (chart.bars.empty()) {
        out += "<p class=\"empty\">";
        Text(out, chart.emptyText);
        out += "</p>";
    }
    for (const ReportBar& b : chart.bars) {
        int64_t length = largest > 0 ? b.value * kScale / largest : 0;
        if (b.value > 0) length = std::max(length, kShortest);
        const bool button = b.selection >= 0;
        out += button ? "<button type=\"button\" class=\"row" : "<div class=\"row";
        if (*b.severity) {
            out += ' ';
            out += b.severity;
        }
        out += "\" data-count=\"" + std::to_string(b.value) + '"';
        if (button) out += " data-set=\"" + std::to_string(b.selection) + '"';
        if (!b.fullLabel.empty()) {
            out += " title=\"";
            Attribute(out, b.fullLabel);
            out += '"';
        }
        out += "><span class=\"label\">";
        Text(out, b.label);
        out +=
            "</span><svg class=\"meter\" viewBox=\"0 0 1000 12\" preserveAspectRatio=\"none\" "
            "aria-hidden=\"true\"><rect class=\"track\" width=\"1000\" height=\"12\"/>"
            "<rect class=\"fill\" width=\"" +
            std::to_string(length) + "\" height=\"12\"/></svg><span class=\"value\">";
        Text(out, b.valueText);
        out += "</span>";
        if (chart.details) {
            // Each name isolated, so a right-to-left name cannot reorder its neighbours.
            out += "<span class=\"detail\">";
            for (std::size_t n = 0; n < b.detailNames.size(); ++n) {
                if (n > 0) out += ", ";
                out += "<bdi>";
                Text(out, b.detailNames[n]);
                out += "</bdi>";
            }
            Text(out, b.detailMore);
            out += "</span>";
        }
        out += button ? "</button>" : "</div>";
    }
    out += "</div>";
    // Each word's one-line explanation, inside the chart's figure.
    if (!chart.legend.empty()) {
        out += "<dl class=\"legend\">";
        for (const auto& [word, meaning] : chart.legend) {
            out += "<div><dt>";
            Text(out, word);
            out += "</dt><dd>";
            Text(out, meaning);
            out += "</dd></div>";
        }
        out += "</dl>";
    }
    if (!chart.note.empty()) {
        out += "<p class=\"note\">";
        Text(out, chart.note);
        out += "</p>";
    }
    out += "</figure>\n";
}

void RenderCharts(std::string& out, const HtmlReportModel& m) {
    out += "<h2>";
    Text(out, m.chartsHeading);
    out += "</h2>\n<section class=\"charts\">\n";
    for (const ReportChart& chart : m.charts) RenderChart(out, chart);
    out += "</section>\n";
}

// The filter box, the view drop-down and the table's head.
void RenderTableHead(std::string& out, const HtmlReportModel& m) {
    out += "<section class=\"apps\">\n<h2>";
    Text(out, m.appsHeading);
    out += "</h2>\n<div class=\"controls\"><label>";
    Text(out, m.filterLabel);
    out += " <input type=\"search\" id=\"filter\" autocomplete=\"off\" placeholder=\"";
    Attribute(out, m.filterHint);
    out += "\"></label><label>";
    Text(out, m.viewLabel);
    out += " <select id=\"view\">";
    for (std::size_t i = 0; i < m.views.size(); ++i) {
        out += "<option value=\"" + std::to_string(i) + '"';
        if (!m.views[i].note.empty()) {
            out += " data-note=\"";
            Attribute(out, m.views[i].note);
            out += '"';
        }
        out += '>';
        Text(out, m.views[i].title);
        out += "</option>";
    }
    out +=
        "</select></label><button type=\"button\" class=\"chip\" id=\"selection\" hidden "
        "title=\"";
    Attribute(out, m.showAll);
    out +=
        "\"></button><output id=\"shown\" aria-live=\"polite\"></output></div>\n"
        "<p class=\"view-note\" id=\"view-note\"></p>\n<p class=\"hint\">";
    Text(out, m.sortHint);
    out += "</p>\n<noscript><p>";
    Text(out, m.noScript);
    out += "</p></noscript>\n";
    out += "<div class=\"table-wrap\"><table id=\"apps\">\n<colgroup>";
    for (std::size_t k = 0; k < m.columns.size(); ++k) out += "<col>";
    out += "</colgroup>\n<thead><tr>";
    for (const ReportColumn& col : m.columns) {
        out += "<th scope=\"col\"";
        if (col.startsDescending) out += " data-first=\"desc\"";
        if (col.explains) out += " data-explains=\"1\"";
        out += "><button type=\"button\">";
        Text(out, col.title);
        out += "</button></th>";
    }
    out += "</tr></thead>\n<tbody>\n";
}

void RenderRow(std::string& out, const HtmlReportModel& m, std::size_t i) {
    const AppRecord& r = (*m.records)[i];
    const char* rowClass = m.rowClasses[i];
    out += *rowClass ? std::string("<tr class=\"") + rowClass + "\">" : std::string("<tr>");
    for (std::size_t k = 0; k < m.columns.size(); ++k) {
        const ReportColumn& col = m.columns[k];
        const char* severity = col.severities.empty() ? "" : col.severities[i];
        const std::string& cell = col.cells[i];
        out += "<td";
        if (*severity) {
            out += " class=\"";
            out += severity;
            out += '"';
        }
        if (k == 0) {
            out += " title=\"";
            Attribute(out, r.Facts.FullPath);
            out += '"';
        }
        out += '>';
        if (std::string_view(severity) == "sev-problem" && !cell.empty()) {
            // Joined to its value, so the sign never stands on a line of its own.
            out +=
                "<span class=\"mark\" aria-hidden=\"true\">\xE2\x9A\xA0\xEF\xB8\x8E</span>"
                "\xC2\xA0";
        }
        Text(out, cell);
        out += "</td>";
    }
    out += "</tr>\n";
}

// The page's data block: the texts the script shows, the selections of bars and figures, and
// per row its views, its search text and the sort key of each column.
void RenderDataStart(std::string& data, const HtmlReportModel& m) {
    constexpr std::size_t kMaxLabel = 400;
    data.reserve(m.records->size() * 400);
    data += "{\"texts\":{\"shown\":";
    ScriptString(data, m.shownTemplate);
    data += ",\"locale\":";
    ScriptString(data, m.german ? "de" : "en");
    // What each verdict means, for the tooltips of the verdict cells.
    data += ",\"explain\":{";
    for (std::size_t v = 0; v < m.explain.size(); ++v) {
        if (v > 0) data += ',';
        ScriptString(data, m.explain[v].first);
        data += ':';
        ScriptString(data, m.explain[v].second);
    }
    data += "}},\"sets\":[";
    for (std::size_t s = 0; s < m.selections.size(); ++s) {
        const ReportSelection& selection = m.selections[s];
        if (s > 0) data += ',';
        data += "{\"label\":";
        // Shown above the table: its controls as the cells show them.
        ScriptString(data, VisibleText(selection.label, kMaxLabel));
        if (selection.view >= 0) {
            data += ",\"view\":" + std::to_string(selection.view);
        } else {
            data += ",\"rows\":[";
            for (std::size_t n = 0; n < selection.rows.size(); ++n) {
                if (n > 0) data += ',';
                data += std::to_string(selection.rows[n]);
            }
            data += ']';
        }
        data += '}';
    }
    data += "],\"rows\":[";
}

void RenderDataRow(std::string& data, const HtmlReportModel& m, std::size_t i,
                   std::string& search) {
    const AppFacts& f = (*m.records)[i].Facts;
    if (i > 0) data += ',';
    data += '[' + std::to_string(m.viewBits[i]) + ',';
    // The filter searches every shown column (the page reads those from the cells), the
    // bundle ID and the path.
    search = f.BundleID;
    search += '\n';
    search += f.FullPath;
    ScriptString(data, LowerText(search));
    for (const ReportColumn& col : m.columns) data += ',' + std::to_string(col.keys[i]);
    data += ']';
}

}  // namespace

std::string HtmlEscapeText(std::string_view utf8) {
    std::string out;
    Text(out, utf8);
    return out;
}

std::string HtmlEscapeAttribute(std::string_view utf8) {
    std::string out;
    Attribute(out, utf8);
    return out;
}

std::string ScriptJsonString(std::string_view utf8) {
    std::string out;
    ScriptString(out, utf8);
    return out.substr(1, out.size() - 2);
}

std::string HtmlReportPolicy(std::string_view pageStyle) {
    static const std::string script = Sha256Base64(kReportJs);
    static const std::string style = Sha256Base64(kReportCss);
    std::string policy =
        "default-src 'none'; script-src 'sha256-" + script + "'; style-src 'sha256-" + style + "'";
    if (!pageStyle.empty()) policy += " 'sha256-" + Sha256Base64(pageStyle) + "'";
    policy += "; base-uri 'none'; form-action 'none'";
    return policy;
}

bool WriteHtmlReport(std::ostream& stream, const RecordList& rows, const HtmlReportFacts& facts,
                     const UiText& texts) {
    const HtmlReportModel m = BuildHtmlReportModel(rows, facts, texts);
    std::string out;
    out.reserve(4096 + rows.size() * 1100);
    RenderHead(out, m, PageStyle(m));
    RenderHeader(out, m);
    RenderCards(out, m);
    RenderCharts(out, m);
    // A section of its own goes here, between the charts and the table.
    RenderTableHead(out, m);

    std::string data, search;
    RenderDataStart(data, m);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        RenderRow(out, m, i);
        RenderDataRow(data, m, i, search);
        if (out.size() > (1u << 20)) {
            stream.write(out.data(), static_cast<std::streamsize>(out.size()));
            out.clear();
        }
    }
    data += "]}";
    out += "</tbody>\n</table></div>\n";
    if (rows.empty()) {
        out += "<p>";
        Text(out, m.noApps);
        out += "</p>\n";
    }
    out += "</section>\n<footer>";
    Text(out, m.footer);
    out += "</footer>\n<script type=\"application/json\" id=\"pivra-data\">";
    out += data;
    out += "</script>\n<script>";
    out += kReportJs;
    out += "</script>\n</body>\n</html>\n";
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(stream);
}

}  // namespace pivra
