#include "reports/html_report.h"

#include "reports/html_changes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <functional>
#include <map>
#include <numeric>
#include <unordered_map>

#include "reports/html/report_css.h"
#include "reports/html/report_js.h"
#include "reports/summary.h"
#include "text/format.h"
#include "text/more_text.h"
#include "text/utf16.h"
#include "text/version_sort.h"
#include "views/added_facts.h"
#include "views/list_logic.h"
#include "views/view_state.h"

namespace pivra {

namespace {

// Control characters a page must not carry as themselves: C0 except tab and line feed, DEL.
bool IsUnwantedAscii(unsigned char u) {
    return (u < 0x20 && u != '\t' && u != '\n') || u == 0x7F;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends `text` (valid UTF-8) with the unwanted controls replaced and `escape` applied to
// each remaining ASCII byte; C1 controls (U+0080..U+009F, C2 80..C2 9F) are replaced too.
template <typename Escape>
void AppendClean(std::string& out, std::string_view text, Escape escape) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (IsUnwantedAscii(u)) {
            out += kReplacement;
        } else if (u == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += kReplacement;
            ++i;
        } else if (!escape(out, text[i])) {
            out += text[i];
        }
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

// At most `limit` code points; a longer text is cut and ends in an ellipsis.
std::string Shortened(std::string_view utf8, std::size_t limit) {
    const std::string text = SanitizeUtf8(utf8);
    std::size_t points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (points == limit - 1) {
            // Only cut when more than one code point is left.
            std::size_t rest = 0;
            for (std::size_t j = i; j < text.size(); ++j) {
                if ((static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) ++rest;
            }
            if (rest > 1) return text.substr(0, i) + "\xE2\x80\xA6";
            return text;
        }
        ++points;
    }
    return text;
}

// ---- numbers in the report's language ---------------------------------------------------

// Digits grouped by three: "5,010" in English, "5.010" in German.
std::string CountText(int64_t n, bool german) {
    std::string text = std::to_string(n);
    const std::size_t first = text[0] == '-' ? 1 : 0;
    for (std::size_t at = text.size(); at > first + 3;) {
        at -= 3;
        text.insert(at, 1, german ? '.' : ',');
    }
    return text;
}

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// "33.3%" in English; "33,3 %" in German, where the sign stands apart but on the same line.
std::string PercentText(int64_t count, int64_t total, bool german) {
    std::string text = ShareText(count, total);
    if (!german) return text;
    std::replace(text.begin(), text.end(), '.', ',');
    text.insert(text.size() - 1, kNoBreakSpace);
    return text;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A size as the window shows it, with the language's decimal mark; the number and its unit
// never part at the end of a line ("113.8 | MB").
std::string SizeText(int64_t bytes, bool german) {
    std::string text = ByteCountText(bytes);
    if (german) {
        if (text == "Zero KB") text = "Null KB";
        ReplaceAll(text, " bytes", " Byte");
        ReplaceAll(text, " byte", " Byte");
        std::replace(text.begin(), text.end(), '.', ',');
    }
    ReplaceAll(text, " ", kNoBreakSpace);
    return text;
}

std::string CountWithShare(int64_t count, int64_t total, bool german) {
    return CountText(count, german) + " (" + PercentText(count, total, german) + ")";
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

// ---- charts -------------------------------------------------------------------------------

// What a chart bar or a key figure shows in the table when clicked: a view of the drop-down,
// or a set of rows.
struct Selection {
    int view = -1;
    std::vector<std::size_t> rows;
    std::string label;  // names the selection above the table
};

struct Bar {
    std::string label;      // shown, shortened when long
    std::string fullLabel;  // the tooltip, when the label was shortened
    int64_t value = 0;
    std::string valueText;      // "12 (4.0%)"
    const char* severity = "";  // "", "sev-good", "sev-notice", "sev-problem"
    int selection = -1;
};

// A horizontal bar chart: a label, a bar scaled to the largest value and the number with its
// share after the bar, so it reads without colour and in print. A bar of a small count keeps a
// visible length. Bars with a selection are buttons that filter the table.
void BarChart(std::string& out, std::string_view id, std::string_view caption,
              const std::vector<Bar>& bars, std::string_view emptyText,
              const std::vector<std::string>* details = nullptr) {
    constexpr int64_t kScale = 1000, kShortest = 16;
    int64_t largest = 0;
    for (const Bar& b : bars) largest = std::max(largest, b.value);

    out += "<figure class=\"chart\" data-chart=\"";
    out += id;
    out += "\"><figcaption>";
    Text(out, caption);
    out += "</figcaption><div class=\"bars\">";
    if (bars.empty()) {
        out += "<p class=\"empty\">";
        Text(out, emptyText);
        out += "</p>";
    }
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Bar& b = bars[i];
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
        if (details != nullptr && i < details->size()) {
            out += "<span class=\"detail\">";
            Text(out, (*details)[i]);
            out += "</span>";
        }
        out += button ? "</button>" : "</div>";
    }
    out += "</div></figure>\n";
}

// ---- the table ----------------------------------------------------------------------------

enum class Key { Folded, Version, Number, Given };
// Where a cell's text may break: between words; nowhere; nowhere on screen but between words
// on paper, where the width is fixed; anywhere (links).
enum class Fit { Words, Whole, Phrase, Anywhere };

struct Column {
    std::string title;
    bool alignRight = false;        // numbers
    bool startsDescending = false;  // sizes and dates: largest and newest first
    Key key = Key::Folded;
    Fit fit = Fit::Whole;
    std::function<std::string(const AppRecord&)> text;
    std::function<int64_t(const AppRecord&)> number;            // Key::Number
    std::function<std::string(const AppRecord&)> sortKey;       // Key::Given: byte order
    std::function<const char*(const AppRecord&)> cellSeverity;  // a class, or ""
    bool explains = false;  // the cell's tooltip says what its verdict means
};

const char* SeverityClass(FactSeverity severity) {
    switch (severity) {
        case FactSeverity::Good:
            return "sev-good";
        case FactSeverity::Notice:
            return "sev-notice";
        case FactSeverity::Problem:
            return "sev-problem";
        case FactSeverity::None:
            break;
    }
    return "";
}

// How a row stands out. Where the signature check gave a verdict, the verdict decides: a
// modified, broken or untrusted app is a problem (even with a Developer ID), an ad hoc or
// unsigned one has no Developer ID. Otherwise the signing text decides, as in the window.
enum class RowMark { None, Unsigned, Problem };

RowMark RowMarkFor(const AppRecord& r) {
    if (const auto verdict = RecordVerdict(r)) {
        if (VerdictSeverity(*verdict) == FactSeverity::Problem) return RowMark::Problem;
        if (*verdict == SignatureCheck::ValidAdhoc || *verdict == SignatureCheck::NotSigned) {
            return RowMark::Unsigned;
        }
        return RowMark::None;
    }
    return IsUnsignedSignature(r.Facts.SignatureInfo) ? RowMark::Unsigned : RowMark::None;
}

const char* RowClassFor(const AppRecord& r) {
    switch (RowMarkFor(r)) {
        case RowMark::Unsigned:
            return "unsigned";
        case RowMark::Problem:
            return "problem";
        case RowMark::None:
            break;
    }
    return "";
}

// Dense ranks of `keys` in byte order; equal keys tie.
std::vector<int64_t> DenseRanks(const std::vector<std::string>& keys) {
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<int64_t> ranks(keys.size());
    int64_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[order[i]] != keys[order[i - 1]]) ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

// Dense ranks of the column's text under the list's own comparison (lower-cased UTF-16 units),
// so the page sorts names exactly as the window does and equal texts stay ties. Each distinct
// text is folded once, its units written big-endian so a plain byte comparison orders them.
std::vector<int64_t> FoldedRanks(const std::vector<std::string>& texts) {
    std::unordered_map<std::string_view, std::size_t> index;
    std::vector<std::size_t> keyOf(texts.size());
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto found = index.try_emplace(texts[i], keys.size());
        if (found.second) {
            std::string key;
            for (const char16_t u : LowerUnits(ToUtf16(texts[i]))) {
                key += static_cast<char>(u >> 8);
                key += static_cast<char>(u & 0xFF);
            }
            keys.push_back(std::move(key));
        }
        keyOf[i] = found.first->second;
    }
    const std::vector<int64_t> rankOfKey = DenseRanks(keys);
    std::vector<int64_t> ranks(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) ranks[i] = rankOfKey[keyOf[i]];
    return ranks;
}

// The scanner's own fixed words in a record (types, "Unknown", the unsigned texts) in the
// report's language; anything else, such as a signer's name, as it is.
std::string RecordWord(const std::string& word, bool german) {
    if (!german) return word;
    static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
        {"Desktop App", "Desktop-App"},
        {"Menu Bar App", "Menüleisten-App"},
        {"Background App", "Hintergrund-App"},
        {"Unknown", "Unbekannt"},
        {"Universal", "Universell"},
        {"Not Signed", "Nicht signiert"},
        {"Unsigned or Unknown", "Nicht signiert oder unbekannt"},
    };
    for (const auto& entry : kWords) {
        if (word == entry.first) return std::string(entry.second);
    }
    return word;
}

const char* More(MoreText id, const UiText& texts) {
    return MoreTextFor(id, texts.german());
}

std::string Yes(int64_t flag, const UiText& texts) {
    return YesNoText(flag, texts.german());
}

void Fact(std::string& out, std::string_view term, const std::vector<std::string>& values) {
    out += "<dt>";
    Text(out, term);
    out += "</dt><dd>";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += "<br>";
        Text(out, values[i]);
    }
    out += "</dd>\n";
}

struct CardSpec {
    std::string_view metric;
    std::string value;
    std::string label;
    std::string share;
    int selection;
    const char* severity;  // "", "sev-problem", "sev-unsigned"
    std::string note;      // one line saying what the figure counts
};

// A key figure; a button that selects its apps when it has a selection.
void Card(std::string& out, std::string_view metric, std::string value, std::string label,
          std::string share, int selection = -1, const char* severity = "", std::string note = {}) {
    const CardSpec card{metric,    std::move(value), std::move(label), std::move(share),
                        selection, severity,         std::move(note)};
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
    const bool german = texts.german();
    const bool agents = facts.options.launchAgents;
    const SummaryCounts c = CountSummary(rows, agents);
    int64_t notarized = 0, totalSize = 0;
    for (const AppRecord& r : rows) {
        notarized += r.Facts.IsNotarized != 0;
        totalSize += std::max<int64_t>(0, r.Facts.Size);
    }
    const AddedFactCounts added = CountAddedFacts(rows);
    // The check ran (pivra-scan --verify, or the window's action on some of the apps).
    const bool checked = facts.options.signatureCheck || added.SignatureChecked > 0;
    auto count = [&](int64_t n) { return CountText(n, german); };
    auto share = [&](int64_t n) { return PercentText(n, c.Total, german); };
    auto counted = [&](int64_t n) { return CountWithShare(n, c.Total, german); };

    // What a click on a chart bar or a key figure selects.
    std::vector<Selection> selections;
    auto selectView = [&](int view, std::string label) {
        selections.push_back({view, {}, std::move(label)});
        return static_cast<int>(selections.size() - 1);
    };
    auto selectRows = [&](const std::function<bool(const AppRecord&)>& test, std::string label) {
        Selection s;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (test(rows[i])) s.rows.push_back(i);
        }
        s.label = std::move(label);
        selections.push_back(std::move(s));
        return static_cast<int>(selections.size() - 1);
    };

    // The views of the drop-down, in order: the window's, then those of the added facts whose
    // data the scan carries.
    struct ViewEntry {
        std::string title;
        std::string note;
        std::function<bool(const AppRecord&)> includes;
    };
    std::vector<ViewEntry> views;
    const std::size_t windowViews = agents ? kFilterByIndex.size() : kFilterByIndex.size() - 1;
    for (std::size_t i = 0; i < windowViews; ++i) {
        const FilterView view = kFilterByIndex[i];
        const int64_t now = facts.localNow;
        views.push_back({texts[kFilterEntrySlots[i]], "",
                         [view, now](const AppRecord& r) { return FilterIncludes(view, r, now); }});
    }
    std::vector<FilterView> viewIds(kFilterByIndex.begin(), kFilterByIndex.begin() + windowViews);
    // The update check's facts only when it ran: the same records from a baseline or a
    // scan without the option show none of it.
    const bool updates = facts.options.updates;
    for (const FilterView view : kAddedViews) {
        if (!AddedViewHasData(view, rows)) continue;
        if (view == FilterView::UpdatesAvailable && !updates) continue;
        views.push_back({AddedViewTitle(view, german), AddedViewExplanation(view, german),
                         [view](const AppRecord& r) { return AddedViewIncludes(view, r); }});
        viewIds.push_back(view);
    }
    auto viewIndex = [&](FilterView view) {
        const auto at = std::find(viewIds.begin(), viewIds.end(), view);
        return at == viewIds.end() ? -1 : static_cast<int>(at - viewIds.begin());
    };

    // The table's columns.
    std::vector<Column> columns;
    auto textColumn = [&](std::string title, Fit fit, Key key,
                          std::function<std::string(const AppRecord&)> text) {
        Column col;
        col.title = std::move(title);
        col.fit = fit;
        col.key = key;
        col.text = std::move(text);
        columns.push_back(std::move(col));
    };
    auto flagColumn = [&](std::string title, int64_t (*flag)(const AppFacts&)) {
        Column col;
        col.title = std::move(title);
        col.key = Key::Number;
        col.number = [flag](const AppRecord& r) { return flag(r.Facts); };
        col.text = [flag, german](const AppRecord& r) { return YesNoText(flag(r.Facts), german); };
        columns.push_back(std::move(col));
    };
    textColumn(texts[3], Fit::Words, Key::Folded,
               [](const AppRecord& r) { return r.Facts.DisplayName; });
    if (facts.changes) {
        const AppChanges& changes = *facts.changes;
        textColumn(ChangeColumnTitle(german), Fit::Words, Key::Folded,
                   [&changes](const AppRecord& r) { return RowChangeWords(changes, r); });
    }
    textColumn(More(MoreText::kHtmlVersion, texts), Fit::Whole, Key::Version,
               [](const AppRecord& r) { return r.Facts.Version; });
    textColumn(texts[4], Fit::Phrase, Key::Folded,
               [german](const AppRecord& r) { return RecordWord(r.AppType, german); });
    textColumn(texts[5], Fit::Phrase, Key::Folded,
               [german](const AppRecord& r) { return RecordWord(r.Facts.Architecture, german); });
    {
        Column col;
        col.title = texts[7];
        col.alignRight = true;
        col.startsDescending = true;
        col.key = Key::Number;
        col.number = [](const AppRecord& r) { return r.Facts.Size; };
        col.text = [german](const AppRecord& r) { return SizeText(r.Facts.Size, german); };
        columns.push_back(std::move(col));
    }
    textColumn(texts[6], Fit::Phrase, Key::Folded,
               [german](const AppRecord& r) { return RecordWord(r.Facts.InstallDate, german); });
    columns.back().startsDescending = true;
    textColumn(More(MoreText::kHtmlPublisher, texts), Fit::Words, Key::Folded,
               [](const AppRecord& r) { return r.Facts.Vendor; });
    textColumn(More(MoreText::kHtmlSignature, texts), Fit::Words, Key::Folded,
               [german](const AppRecord& r) { return RecordWord(r.Facts.SignatureInfo, german); });
    flagColumn(More(MoreText::kHtmlNotarized, texts),
               [](const AppFacts& f) -> int64_t { return f.IsNotarized != 0; });
    flagColumn(More(MoreText::kHtmlSandboxed, texts),
               [](const AppFacts& f) -> int64_t { return f.IsSandboxed != 0; });
    flagColumn(More(MoreText::kHtmlAppStore, texts),
               [](const AppFacts& f) -> int64_t { return f.IsFromMacAppStore != 0; });
    if (agents) {
        flagColumn(More(MoreText::kHtmlLaunchAgent, texts),
                   [](const AppFacts& f) -> int64_t { return f.LaunchAgent != 0; });
    }

    // The added facts the scan carries, after the window's columns.
    for (const AddedFactInfo& info : AddedFacts()) {
        if (!info.windowColumn || !AddedFactHasData(info.fact, rows)) continue;
        if (IsUpdateFact(info.fact) && !updates) continue;
        const AddedFact fact = info.fact;
        Column col;
        col.title = AddedFactTitle(fact, german);
        col.fit = fact == AddedFact::UpdateFeedURL ? Fit::Anywhere
                  : fact == AddedFact::SignatureCheck || fact == AddedFact::UpdateStatus
                      ? Fit::Phrase
                      : Fit::Whole;
        col.key = Key::Given;
        col.text = [fact, german](const AppRecord& r) { return AddedFactText(fact, r, german); };
        col.sortKey = [fact](const AppRecord& r) { return AddedFactSortKey(fact, r); };
        col.cellSeverity = [fact](const AppRecord& r) {
            return SeverityClass(AddedFactSeverity(fact, r));
        };
        col.explains = fact == AddedFact::SignatureCheck || fact == AddedFact::UpdateStatus;
        columns.push_back(std::move(col));
    }

    // Every cell's text once: the table, the filter's search text and the column widths read it.
    std::vector<std::vector<std::string>> cells(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        cells[k].reserve(rows.size());
        for (const AppRecord& r : rows) cells[k].push_back(columns[k].text(r));
    }

    // The report's own style: column widths from the content (a short value never wraps, a
    // title only between words), and the printed pages' running title, date and page number.
    const std::string title = std::string("Pivra ") + More(MoreText::kHtmlTitle, texts);
    const std::string fullTitle =
        facts.HostName.empty() ? title : title + " \xE2\x80\x93 " + facts.HostName;
    const std::string date =
        facts.ScanTime + ' ' +
        (facts.ScanZone.empty() ? UtcOffsetText(std::time(nullptr)) : facts.ScanZone);
    std::string pageStyle = "#apps tr{grid-template-columns:";
    int64_t tableWidth = 0;  // in hundredths of a digit's width
    // On paper the width is the page's: each column gets at least what it cannot do without
    // (its longest value, or word where it may wrap), the rest goes where text would wrap.
    std::vector<int64_t> paperLeast(columns.size()), paperWish(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        constexpr int64_t kPadding = 150, kWordCap = 2400, kUrlCap = 1400, kMark = 260;
        int64_t longest = 0, words = 0, sum = 0;
        for (const std::string& t : cells[k]) {
            const int64_t w = TextWidth(t);
            longest = std::max(longest, w);
            sum += w;
            if (columns[k].fit == Fit::Words || columns[k].fit == Fit::Phrase) {
                words = std::max(words, LongestWordWidth(t));
            }
        }
        // A problem value is shown after a warning sign.
        if (columns[k].cellSeverity) {
            longest += kMark;
            words += kMark;
        }
        // The sort arrow may take a line of its own below the title.
        const int64_t heading = LongestWordWidth(columns[k].title);
        int64_t least = 0;
        std::string track;
        auto ch = [](int64_t hundredths) {
            return std::to_string(hundredths / 100) + '.' + std::to_string(hundredths / 10 % 10) +
                   "ch";
        };
        if (columns[k].fit == Fit::Whole) {
            least = std::max(longest, heading) + kPadding;
            track = ch(least);
        } else if (columns[k].fit == Fit::Phrase) {
            // On one line while there is room, between words when there is not.
            least = std::max(words, heading) + kPadding;
            track = "minmax(" + ch(least) + ',' + ch(std::max(longest, heading) + kPadding) + ')';
        } else if (columns[k].fit == Fit::Anywhere) {
            // A link breaks anywhere, but only once it is wider than a sensible column.
            least = std::max(std::min(longest, kUrlCap), heading) + kPadding;
            track = "minmax(" + ch(least) + ",1fr)";
        } else {
            least = std::max(std::min(words, kWordCap), heading) + kPadding;
            const int64_t average = rows.empty() ? 0 : sum / static_cast<int64_t>(rows.size());
            const int64_t weight = std::clamp<int64_t>(average / 100, 4, 40);
            track = "minmax(" + ch(least) + ',' + std::to_string(weight) + "fr)";
        }
        tableWidth += least;
        // Column titles print in bold, a little smaller than the cells.
        const int64_t paperHeading = LongestWordWidth(columns[k].title) * 106 / 100;
        switch (columns[k].fit) {
            case Fit::Whole:
                paperLeast[k] = paperWish[k] = std::max(longest, paperHeading);
                break;
            case Fit::Phrase:
                paperLeast[k] = std::max(words, paperHeading);
                paperWish[k] = std::max(longest, paperHeading);
                break;
            case Fit::Words:
                paperLeast[k] = std::max(std::min(words, kWordCap), paperHeading);
                paperWish[k] = std::max(std::min<int64_t>(longest, 3000), paperLeast[k]);
                break;
            case Fit::Anywhere:
                paperLeast[k] = std::max<int64_t>(1200, paperHeading);
                paperWish[k] = std::max(std::min<int64_t>(longest, 3000), paperLeast[k]);
                break;
        }
        // The name of a marked row prints in bold, which is wider.
        const int64_t bold = k == 0 ? 114 : 100;
        paperLeast[k] = paperLeast[k] * bold / 100 + kPadding;
        paperWish[k] = paperWish[k] * bold / 100 + kPadding;
        if (k > 0) pageStyle += ' ';
        pageStyle += track;
    }
    pageStyle += "}#apps{min-width:" + std::to_string(tableWidth / 100 + 1) + "ch}";
    {
        // A landscape page holds about 165 digits of the printed table's type.
        constexpr int64_t kPaper = 16500;
        int64_t least = 0, spare = 0;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            least += paperLeast[k];
            spare += paperWish[k] - paperLeast[k];
        }
        const int64_t room = std::max<int64_t>(0, kPaper - least);
        std::vector<int64_t> widths(columns.size());
        int64_t total = 0;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const int64_t extra = paperWish[k] - paperLeast[k];
            widths[k] = paperLeast[k] + (spare > 0 ? std::min(extra, extra * room / spare) : 0);
            total += widths[k];
        }
        pageStyle += "@media print{#apps{table-layout:fixed}";
        for (std::size_t k = 0; k < columns.size() && total > 0; ++k) {
            const int64_t tenths = widths[k] * 1000 / total;
            pageStyle += "#apps col:nth-child(" + std::to_string(k + 1) +
                         "){width:" + std::to_string(tenths / 10) + '.' +
                         std::to_string(tenths % 10) + "%}";
        }
        pageStyle += '}';
    }
    // Per column rather than per cell, which would cost bytes in every row.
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
        selectorsFor([](const Column& col) { return col.fit == Fit::Whole; }, false);
    if (!whole.empty()) pageStyle += whole + "{white-space:nowrap}";
    const std::string anywhere =
        selectorsFor([](const Column& col) { return col.fit == Fit::Anywhere; }, false);
    if (!anywhere.empty()) {
        pageStyle += anywhere + "{overflow-wrap:anywhere}";
    }
    const std::string right = selectorsFor([](const Column& col) { return col.alignRight; }, true);
    if (!right.empty()) pageStyle += right + "{text-align:right;font-variant-numeric:tabular-nums}";
    if (facts.changes) pageStyle += ChangesPageStyle();
    pageStyle += "@page{@top-left{content:";
    CssString(pageStyle, fullTitle);
    pageStyle += "}@top-right{content:";
    CssString(pageStyle, date);
    pageStyle += "}@bottom-right{content:";
    CssString(pageStyle, More(MoreText::kHtmlPage, texts));
    pageStyle += " counter(page) ";
    CssString(pageStyle, More(MoreText::kHtmlPageOf, texts));
    pageStyle += " counter(pages)}";
    if (!facts.ViewName.empty()) {
        pageStyle += "@bottom-left{content:";
        CssString(pageStyle, std::string(More(MoreText::kHtmlView, texts)) + ": " + facts.ViewName);
        pageStyle += '}';
    }
    pageStyle += '}';

    std::string out;
    out.reserve(4096 + rows.size() * 1100);
    out += "<!DOCTYPE html>\n<html lang=\"";
    out += german ? "de" : "en";
    out +=
        "\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    Attribute(out, HtmlReportPolicy(pageStyle));
    out +=
        "\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n<title>";
    Text(out, fullTitle);
    out += "</title>\n<style>";
    out += kReportCss;
    out += "</style>\n<style>";
    out += pageStyle;
    out += "</style>\n</head>\n<body>\n<header>\n<h1>";
    Text(out, title);
    out += "</h1>\n<dl class=\"facts\">\n";
    if (!facts.HostName.empty()) Fact(out, More(MoreText::kHtmlMac, texts), {facts.HostName});
    Fact(out, More(MoreText::kHtmlDate, texts), {date});
    Fact(out, More(MoreText::kHtmlFolders, texts),
         facts.Roots.empty() ? std::vector<std::string>{"\xE2\x80\x93"} : facts.Roots);
    std::vector<std::string> options = {texts[32] + ": " + Yes(facts.ScanExtendedFolders, texts),
                                        texts[33] + ": " + Yes(agents, texts)};
    // The options of pivra-scan that only exist there, named when they were used.
    if (facts.options.signatureCheck)
        options.push_back(More(MoreText::kHtmlSignaturesChecked, texts));
    if (facts.options.components) options.push_back(More(MoreText::kHtmlComponentsListed, texts));
    if (updates) options.push_back(More(MoreText::kHtmlUpdatesChecked, texts));
    Fact(out, More(MoreText::kHtmlOptions, texts), options);
    if (!facts.ViewName.empty()) Fact(out, More(MoreText::kHtmlView, texts), {facts.ViewName});
    out += "</dl>\n</header>\n";

    // Key figures.
    out += "<section class=\"cards\" aria-label=\"";
    Attribute(out, More(MoreText::kHtmlKeyFigures, texts));
    out += "\">\n";
    Card(out, "apps", count(c.Total), More(MoreText::kHtmlApps, texts), share(c.Total),
         selectView(0, texts[kFilterEntrySlots[0]]));
    Card(out, "size", SizeText(totalSize, german), More(MoreText::kHtmlTotalSize, texts), "");
    Card(out, "intel", count(c.IntelOnly), More(MoreText::kHtmlIntelOnly, texts),
         share(c.IntelOnly),
         selectView(viewIndex(FilterView::Intel), More(MoreText::kHtmlIntelOnly, texts)));
    if (checked) {
        // The check's verdict decides: apps without a certificate, and apps whose signature
        // proves something is wrong, as two figures.
        const int64_t noDeveloperId =
            std::count_if(rows.begin(), rows.end(),
                          [](const AppRecord& r) { return RowMarkFor(r) == RowMark::Unsigned; });
        const std::string noIdText = More(MoreText::kHtmlNoDeveloperId, texts);
        Card(out, "nodeveloperid", count(noDeveloperId), noIdText, share(noDeveloperId),
             selectRows([](const AppRecord& r) { return RowMarkFor(r) == RowMark::Unsigned; },
                        noIdText),
             noDeveloperId > 0 ? "sev-unsigned" : "",
             More(MoreText::kHtmlNoDeveloperIdNote, texts));
        const int64_t problems = added.SignatureProblems;
        Card(out, "signatureproblems", count(problems),
             More(MoreText::kHtmlSignatureProblems, texts), share(problems),
             selectView(viewIndex(FilterView::SignatureProblems),
                        AddedViewTitle(FilterView::SignatureProblems, german)),
             problems > 0 ? "sev-problem" : "", More(MoreText::kHtmlSignatureProblemsNote, texts));
    } else {
        Card(out, "unsigned", count(c.Unsigned), More(MoreText::kHtmlUnsigned, texts),
             share(c.Unsigned),
             selectView(viewIndex(FilterView::Unsigned), More(MoreText::kHtmlUnsigned, texts)),
             c.Unsigned > 0 ? "sev-unsigned" : "");
    }
    Card(out, "notarized", count(notarized), More(MoreText::kHtmlNotarized, texts),
         share(notarized),
         selectView(viewIndex(FilterView::Notarized), More(MoreText::kHtmlNotarized, texts)));
    Card(out, "sandboxed", count(c.Sandboxed), More(MoreText::kHtmlSandboxed, texts),
         share(c.Sandboxed),
         selectView(viewIndex(FilterView::Sandboxed), More(MoreText::kHtmlSandboxed, texts)));
    Card(out, "appstore", count(c.MacAppStore), More(MoreText::kHtmlAppStore, texts),
         share(c.MacAppStore),
         selectView(viewIndex(FilterView::AppStore), More(MoreText::kHtmlAppStore, texts)));
    if (agents) {
        Card(out, "launchagents", count(c.LaunchAgents),
             More(MoreText::kHtmlWithLaunchAgents, texts), share(c.LaunchAgents),
             selectView(viewIndex(FilterView::LaunchAgents),
                        More(MoreText::kHtmlWithLaunchAgents, texts)));
    } else {
        Card(out, "launchagents", "\xE2\x80\x93", More(MoreText::kHtmlWithLaunchAgents, texts),
             More(MoreText::kHtmlNotScanned, texts));
    }
    if (viewIndex(FilterView::OutdatedElectron) >= 0) {
        const char* label = AddedViewTitle(FilterView::OutdatedElectron, german);
        Card(out, "outdatedelectron", count(added.OutdatedElectron), label,
             share(added.OutdatedElectron),
             selectView(viewIndex(FilterView::OutdatedElectron), label),
             added.OutdatedElectron > 0 ? "sev-problem" : "",
             AddedViewExplanation(FilterView::OutdatedElectron, german));
    }
    if (viewIndex(FilterView::InsecureFeeds) >= 0) {
        const char* label = AddedViewTitle(FilterView::InsecureFeeds, german);
        Card(out, "insecurefeeds", count(added.InsecureFeeds), label, share(added.InsecureFeeds),
             selectView(viewIndex(FilterView::InsecureFeeds), label),
             added.InsecureFeeds > 0 ? "sev-problem" : "",
             AddedViewExplanation(FilterView::InsecureFeeds, german));
    }
    if (viewIndex(FilterView::UpdatesAvailable) >= 0) {
        const std::string label = More(MoreText::kHtmlUpdatesAvailable, texts);
        Card(out, "updates", count(added.UpdatesAvailable), label, share(added.UpdatesAvailable),
             selectView(viewIndex(FilterView::UpdatesAvailable),
                        AddedViewTitle(FilterView::UpdatesAvailable, german)),
             added.UpdatesAvailable > 0 ? "sev-problem" : "",
             AddedViewExplanation(FilterView::UpdatesAvailable, german));
    }
    out += "</section>\n";
    if (facts.changes) {
        out += ChangesSectionHtml(*facts.changes, rows, german,
                                  [&](std::vector<std::size_t> chosen, std::string label) {
                                      Selection s;
                                      s.rows = std::move(chosen);
                                      s.label = std::move(label);
                                      selections.push_back(std::move(s));
                                      return static_cast<int>(selections.size() - 1);
                                  });
    }

    // Charts.
    const std::string noApps = More(MoreText::kHtmlNoApps, texts);
    auto bar = [&](std::string label, int64_t n, int selection, const char* severity = "") {
        Bar b;
        b.label = std::move(label);
        b.value = n;
        b.valueText = counted(n);
        b.selection = selection;
        b.severity = severity;
        return b;
    };
    auto chartLabel = [](std::string_view chart, std::string_view label) {
        return std::string(chart) + ": " + std::string(label);
    };
    out += "<h2>";
    Text(out, More(MoreText::kHtmlCharts, texts));
    out += "</h2>\n<section class=\"charts\">\n";
    {
        const std::string caption = More(MoreText::kHtmlArchitecture, texts);
        std::vector<Bar> bars;
        if (c.Total > 0) {
            const int64_t other = c.Total - c.SiliconOnly - c.Universal - c.IntelOnly;
            const std::string silicon = More(MoreText::kHtmlAppleSilicon, texts),
                              universal = More(MoreText::kHtmlUniversal, texts),
                              intel = More(MoreText::kHtmlIntelOnly, texts),
                              otherText = More(MoreText::kHtmlOther, texts);
            bars = {bar(silicon, c.SiliconOnly,
                        selectView(viewIndex(FilterView::Silicon), chartLabel(caption, silicon))),
                    bar(universal, c.Universal,
                        selectRows(
                            [](const AppRecord& r) { return r.Facts.Architecture == "Universal"; },
                            chartLabel(caption, universal))),
                    bar(intel, c.IntelOnly,
                        selectView(viewIndex(FilterView::Intel), chartLabel(caption, intel))),
                    bar(otherText, other,
                        selectRows(
                            [](const AppRecord& r) {
                                const std::string& a = r.Facts.Architecture;
                                return a != "Universal" && a != "Intel" && a != "Apple Silicon";
                            },
                            chartLabel(caption, otherText)))};
        }
        BarChart(out, "architecture", caption, bars, noApps);
    }
    if (!checked) {
        // The signing text's figures; once the check ran, its verdicts (below) say it better
        // and the two would contradict each other (an ad hoc app that verified is "unsigned").
        const std::string caption = More(MoreText::kHtmlSignature, texts);
        std::vector<Bar> bars;
        if (c.Total > 0) {
            const std::string signedText = More(MoreText::kHtmlSigned, texts),
                              unsignedText = More(MoreText::kHtmlUnsigned, texts),
                              valid = More(MoreText::kHtmlValidCertificate, texts),
                              expired = More(MoreText::kHtmlExpiredCertificate, texts);
            bars = {
                bar(signedText, c.Signed,
                    selectRows(
                        [](const AppRecord& r) {
                            return !IsUnsignedSignature(r.Facts.SignatureInfo);
                        },
                        chartLabel(caption, signedText))),
                bar(unsignedText, c.Unsigned,
                    selectView(viewIndex(FilterView::Unsigned), chartLabel(caption, unsignedText))),
                bar(valid, c.ValidCertificates,
                    selectRows(
                        [](const AppRecord& r) {
                            return !IsUnsignedSignature(r.Facts.SignatureInfo) &&
                                   r.Facts.IsCertificateExpired == 0;
                        },
                        chartLabel(caption, valid))),
                bar(expired, c.ExpiredCertificates,
                    selectRows([](const AppRecord& r) { return r.Facts.IsCertificateExpired != 0; },
                               chartLabel(caption, expired)))};
        }
        BarChart(out, "signature", caption, bars, noApps);
    }
    {
        std::vector<std::size_t> order(rows.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        const std::size_t top = std::min<std::size_t>(15, order.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top),
                          order.end(), [&](std::size_t a, std::size_t b) {
                              if (rows[a].Facts.Size != rows[b].Facts.Size)
                                  return rows[a].Facts.Size > rows[b].Facts.Size;
                              return a < b;
                          });
        std::vector<Bar> bars;
        for (std::size_t i = 0; i < top; ++i) {
            const AppRecord& r = rows[order[i]];
            Bar b;
            b.label = Shortened(r.Facts.DisplayName, 28);
            if (b.label != SanitizeUtf8(r.Facts.DisplayName)) b.fullLabel = r.Facts.DisplayName;
            b.value = std::max<int64_t>(0, r.Facts.Size);
            b.valueText = SizeText(r.Facts.Size, german) + " (" +
                          PercentText(b.value, totalSize, german) + ")";
            selections.push_back({-1, {order[i]}, r.Facts.DisplayName});
            b.selection = static_cast<int>(selections.size() - 1);
            bars.push_back(std::move(b));
        }
        BarChart(out, "largest", More(MoreText::kHtmlLargest, texts), bars, noApps);
    }
    {
        const std::string caption = More(MoreText::kHtmlYears, texts);
        std::map<int, std::vector<std::size_t>> years;
        std::vector<std::size_t> unknown;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string& date = rows[i].Facts.InstallDate;
            if (ParseRecordDate(date) == -1) {
                unknown.push_back(i);
            } else {
                years[std::stoi(date.substr(0, 4))].push_back(i);
            }
        }
        std::vector<Bar> bars;
        auto yearBar = [&](std::string label, std::vector<std::size_t> members) {
            const auto n = static_cast<int64_t>(members.size());
            selections.push_back({-1, std::move(members), chartLabel(caption, label)});
            bars.push_back(bar(std::move(label), n, static_cast<int>(selections.size() - 1)));
        };
        for (auto& entry : years) yearBar(std::to_string(entry.first), std::move(entry.second));
        if (!unknown.empty()) yearBar(More(MoreText::kHtmlUnknown, texts), std::move(unknown));
        BarChart(out, "years", caption, bars, noApps);
    }
    {
        const std::string caption = More(MoreText::kHtmlPrivacy, texts);
        std::vector<Bar> bars;
        if (c.Total > 0) {
            const std::string camera = More(MoreText::kHtmlCamera, texts),
                              microphone = More(MoreText::kHtmlMicrophone, texts),
                              location = More(MoreText::kHtmlLocation, texts);
            bars = {
                bar(camera, c.Camera,
                    selectView(viewIndex(FilterView::CameraPerms), chartLabel(caption, camera))),
                bar(microphone, c.Microphone,
                    selectView(viewIndex(FilterView::MicrophonePerms),
                               chartLabel(caption, microphone))),
                bar(location, c.Location,
                    selectView(viewIndex(FilterView::LocationPerms),
                               chartLabel(caption, location)))};
        }
        BarChart(out, "privacy", caption, bars, noApps);
    }
    if (checked) {
        // The verdicts in words, the worst first, each coloured by its severity and explained.
        static constexpr std::array<SignatureCheck, 7> kOrder = {
            SignatureCheck::Modified,  SignatureCheck::Broken,     SignatureCheck::Untrusted,
            SignatureCheck::NotSigned, SignatureCheck::ValidAdhoc, SignatureCheck::Valid,
            SignatureCheck::NotChecked};
        const std::string caption = More(MoreText::kHtmlSignatureVerdicts, texts);
        std::vector<Bar> bars;
        std::vector<SignatureCheck> shown;
        for (const SignatureCheck verdict : kOrder) {
            const int64_t n = added.Verdicts[static_cast<std::size_t>(verdict)];
            if (n == 0) continue;
            const std::string word = VerdictWord(verdict, german);
            Bar b = bar(word, n,
                        selectRows(
                            [verdict](const AppRecord& r) {
                                const auto v = RecordVerdict(r);
                                return v && *v == verdict;
                            },
                            chartLabel(caption, word)),
                        SeverityClass(VerdictSeverity(verdict)));
            b.fullLabel = VerdictExplanation(verdict, german);
            bars.push_back(std::move(b));
            shown.push_back(verdict);
        }
        BarChart(out, "verdicts", caption, bars, noApps);
        // Each verdict's one-line explanation, inside the chart's figure.
        if (!shown.empty()) {
            out.resize(out.size() - std::string_view("</div></figure>\n").size());
            out += "</div><dl class=\"legend\">";
            for (const SignatureCheck verdict : shown) {
                out += "<div><dt>";
                Text(out, VerdictWord(verdict, german));
                out += "</dt><dd>";
                Text(out, VerdictExplanation(verdict, german));
                out += "</dd></div>";
            }
            out += "</dl></figure>\n";
        }
    }
    if (updates) {
        // The statuses in words, the ones to act on first, coloured and explained.
        static constexpr std::array<UpdateState, 5> kOrder = {
            UpdateState::Available, UpdateState::Failed, UpdateState::NewerInstalled,
            UpdateState::Current, UpdateState::NoSource};
        const std::string caption = More(MoreText::kHtmlUpdateStatus, texts);
        std::vector<Bar> bars;
        std::vector<UpdateState> shown;
        for (const UpdateState state : kOrder) {
            const int64_t n = added.UpdateStates[static_cast<std::size_t>(state)];
            if (n == 0) continue;
            const std::string word = UpdateStateWord(state, german);
            Bar b = bar(
                word, n,
                state == UpdateState::Available
                    ? selectView(viewIndex(FilterView::UpdatesAvailable), chartLabel(caption, word))
                    : selectRows(
                          [state](const AppRecord& r) {
                              const auto s = RecordUpdateState(r);
                              return s && *s == state;
                          },
                          chartLabel(caption, word)),
                SeverityClass(UpdateStateSeverity(state)));
            b.fullLabel = UpdateStateExplanation(state, german);
            bars.push_back(std::move(b));
            shown.push_back(state);
        }
        BarChart(out, "updates", caption, bars, noApps);
        if (!shown.empty()) {
            out.resize(out.size() - std::string_view("</div></figure>\n").size());
            out += "</div><dl class=\"legend\">";
            for (const UpdateState state : shown) {
                out += "<div><dt>";
                Text(out, UpdateStateWord(state, german));
                out += "</dt><dd>";
                Text(out, UpdateStateExplanation(state, german));
                out += "</dd></div>";
            }
            out += "</dl></figure>\n";
        }
    }
    if (added.ComponentsScanned > 0 || facts.options.components) {
        // Electron releases, oldest first, so the ones to update stand at the top; each bar
        // names its apps.
        const std::string caption = More(MoreText::kHtmlElectronVersions, texts);
        std::map<std::string, std::pair<std::string, std::vector<std::size_t>>> versions;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string& v = rows[i].Facts.ElectronVersion;
            if (v.empty()) continue;
            auto& entry = versions[VersionSortKey(v)];
            if (entry.first.empty()) entry.first = v;
            entry.second.push_back(i);
        }
        std::vector<Bar> bars;
        std::vector<std::string> names;
        for (auto& entry : versions) {
            const std::string version = entry.second.first;
            std::vector<std::size_t>& members = entry.second.second;
            const bool outdated = IsOutdatedElectron(rows[members.front()]);
            const auto n = static_cast<int64_t>(members.size());
            std::string list;
            constexpr std::size_t kNamed = 6;
            for (std::size_t m = 0; m < members.size() && m < kNamed; ++m) {
                if (m > 0) list += ", ";
                list += rows[members[m]].Facts.DisplayName;
            }
            if (members.size() > kNamed) {
                std::string more = More(MoreText::kHtmlAndMore, texts);
                ReplaceAll(more, "{count}",
                           CountText(static_cast<int64_t>(members.size() - kNamed), german));
                list += more;
            }
            names.push_back(std::move(list));
            selections.push_back({-1, std::move(members), chartLabel(caption, version)});
            bars.push_back(bar(version, n, static_cast<int>(selections.size() - 1),
                               outdated ? "sev-problem" : ""));
        }
        BarChart(out, "electron", caption, bars, noApps, &names);
    }
    out += "</section>\n";

    // The table.
    out += "<section class=\"apps\">\n<h2>";
    Text(out, More(MoreText::kHtmlApps, texts));
    out += "</h2>\n<div class=\"controls\"><label>";
    Text(out, More(MoreText::kHtmlFilter, texts));
    out += " <input type=\"search\" id=\"filter\" autocomplete=\"off\" placeholder=\"";
    Attribute(out, More(MoreText::kHtmlFilterHint, texts));
    out += "\"></label><label>";
    Text(out, More(MoreText::kHtmlView, texts));
    out += " <select id=\"view\">";
    for (std::size_t i = 0; i < views.size(); ++i) {
        out += "<option value=\"" + std::to_string(i) + '"';
        if (!views[i].note.empty()) {
            out += " data-note=\"";
            Attribute(out, views[i].note);
            out += '"';
        }
        out += '>';
        Text(out, views[i].title);
        out += "</option>";
    }
    out +=
        "</select></label><button type=\"button\" class=\"chip\" id=\"selection\" hidden "
        "title=\"";
    Attribute(out, More(MoreText::kHtmlShowAll, texts));
    out +=
        "\"></button><output id=\"shown\" aria-live=\"polite\"></output></div>\n"
        "<p class=\"view-note\" id=\"view-note\"></p>\n<p class=\"hint\">";
    Text(out, More(MoreText::kHtmlSortHint, texts));
    out += "</p>\n<noscript><p>";
    Text(out, More(MoreText::kHtmlNoScript, texts));
    out += "</p></noscript>\n";
    out += "<div class=\"table-wrap\"><table id=\"apps\">\n<colgroup>";
    for (std::size_t k = 0; k < columns.size(); ++k) out += "<col>";
    out += "</colgroup>\n<thead><tr>";
    for (const Column& col : columns) {
        out += "<th scope=\"col\"";
        if (col.startsDescending) out += " data-first=\"desc\"";
        if (col.explains) out += " data-explains=\"1\"";
        out += "><button type=\"button\">";
        Text(out, col.title);
        out += "</button></th>";
    }
    out += "</tr></thead>\n<tbody>\n";

    std::vector<std::vector<int64_t>> keys;
    keys.reserve(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const Column& col = columns[k];
        switch (col.key) {
            case Key::Folded:
                keys.push_back(FoldedRanks(cells[k]));
                break;
            case Key::Version: {
                std::vector<std::string> versions;
                versions.reserve(rows.size());
                for (const std::string& t : cells[k]) versions.push_back(VersionSortKey(t));
                keys.push_back(DenseRanks(versions));
                break;
            }
            case Key::Given: {
                std::vector<std::string> given;
                given.reserve(rows.size());
                for (const AppRecord& r : rows) given.push_back(col.sortKey(r));
                keys.push_back(DenseRanks(given));
                break;
            }
            case Key::Number: {
                std::vector<int64_t> numbers;
                numbers.reserve(rows.size());
                for (const AppRecord& r : rows) numbers.push_back(col.number(r));
                keys.push_back(std::move(numbers));
                break;
            }
        }
    }

    std::string data;
    data.reserve(rows.size() * 400);
    data += "{\"texts\":{\"shown\":";
    ScriptString(data, More(MoreText::kHtmlShown, texts));
    data += ",\"locale\":";
    ScriptString(data, german ? "de" : "en");
    // What each verdict means, for the tooltips of the verdict cells.
    data += ",\"explain\":{";
    for (std::size_t v = 0; v < added.Verdicts.size(); ++v) {
        const auto verdict = static_cast<SignatureCheck>(v);
        if (v > 0) data += ',';
        ScriptString(data, VerdictWord(verdict, german));
        data += ':';
        ScriptString(data, VerdictExplanation(verdict, german));
    }
    if (updates) {
        for (std::size_t v = 0; v < added.UpdateStates.size(); ++v) {
            const auto state = static_cast<UpdateState>(v);
            data += ',';
            ScriptString(data, UpdateStateWord(state, german));
            data += ':';
            ScriptString(data, UpdateStateExplanation(state, german));
        }
    }
    data += "}},\"sets\":[";
    for (std::size_t s = 0; s < selections.size(); ++s) {
        if (s > 0) data += ',';
        data += "{\"label\":";
        ScriptString(data, selections[s].label);
        if (selections[s].view >= 0) {
            data += ",\"view\":" + std::to_string(selections[s].view);
        } else {
            data += ",\"rows\":[";
            for (std::size_t n = 0; n < selections[s].rows.size(); ++n) {
                if (n > 0) data += ',';
                data += std::to_string(selections[s].rows[n]);
            }
            data += ']';
        }
        data += '}';
    }
    data += "],\"rows\":[";
    std::string search;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AppRecord& r = rows[i];
        const AppFacts& f = r.Facts;
        std::string rowClass = RowClassFor(r);
        if (facts.changes && RowChanged(*facts.changes, r)) {
            rowClass += rowClass.empty() ? "changed" : " changed";
        }
        out += !rowClass.empty() ? "<tr class=\"" + rowClass + "\">" : std::string("<tr>");
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const Column& col = columns[k];
            const char* severity = col.cellSeverity ? col.cellSeverity(r) : "";
            out += "<td";
            if (*severity) {
                out += " class=\"";
                out += severity;
                out += '"';
            }
            if (k == 0) {
                out += " title=\"";
                Attribute(out, f.FullPath);
                out += '"';
            }
            out += '>';
            if (std::string_view(severity) == "sev-problem" && !cells[k][i].empty()) {
                // Joined to its value, so the sign never stands on a line of its own.
                out +=
                    "<span class=\"mark\" aria-hidden=\"true\">\xE2\x9A\xA0\xEF\xB8\x8E</span>"
                    "\xC2\xA0";
            }
            Text(out, cells[k][i]);
            out += "</td>";
        }
        out += "</tr>\n";

        // The views of the drop-down that include this app, one bit per entry.
        int64_t bits = 0;
        for (std::size_t v = 0; v < views.size(); ++v) {
            if (views[v].includes(r)) bits |= int64_t{1} << v;
        }
        if (i > 0) data += ',';
        data += '[' + std::to_string(bits) + ',';
        // The filter searches every shown column (the page reads those from the cells), the
        // bundle ID and the path.
        search = f.BundleID;
        search += '\n';
        search += f.FullPath;
        ScriptString(data, LowerText(search));
        for (const auto& column : keys) data += ',' + std::to_string(column[i]);
        data += ']';
        if (out.size() > (1u << 20)) {
            stream.write(out.data(), static_cast<std::streamsize>(out.size()));
            out.clear();
        }
    }
    data += "]}";
    out += "</tbody>\n</table></div>\n";
    if (rows.empty()) {
        out += "<p>";
        Text(out, noApps);
        out += "</p>\n";
    }
    out += "</section>\n<footer>";
    Text(out, std::string(More(MoreText::kHtmlWrittenBy, texts)) +
                  (facts.PivraVersion.empty() ? "" : " " + facts.PivraVersion));
    out += "</footer>\n<script type=\"application/json\" id=\"pivra-data\">";
    out += data;
    out += "</script>\n<script>";
    out += kReportJs;
    out += "</script>\n</body>\n</html>\n";
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(stream);
}

}  // namespace pivra
