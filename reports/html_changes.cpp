/*
 * Turns the differences between two scans into HTML: cards that count each kind of change, a list
 * of removed apps, and the words and class that mark a changed table row. Changes are matched to
 * rows by the app's full path, so a row whose path has no entry counts as unchanged. Everything is
 * appended to one string, with headings, labels and app data passing through the escaping helpers.
 */
#include "reports/html_changes.h"

#include "reports/html_report.h"
#include "text/format.h"

#include <string_view>
#include <utility>

namespace pivra {

namespace {

// For text between tags only: quotes stay as they are, so a quoted attribute value needs
// `Attribute`.
void Text(std::string& out, std::string_view text) { out += HtmlEscapeText(text); }
void Attribute(std::string& out, std::string_view text) { out += HtmlEscapeAttribute(text); }

std::string Count(int64_t n, bool german) {
    // Thousands grouped as the rest of the report does: "1,234" / "1.234".
    std::string digits = std::to_string(n), out;
    // A separator goes in wherever the digits still to come are a multiple of three: in "1234"
    // that is before the 2. The test on i keeps "123" from starting with one.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += german ? '.' : ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

const char* ChangeColumnTitle(bool german) { return german ? "\u00c4nderung" : "Change"; }

// Joins all changes of the row in their stored order, as "first; second".
std::string RowChangeWords(const AppChanges& changes, const AppRecord& r) {
    const auto row = changes.rows.find(r.Facts.FullPath);
    if (row == changes.rows.end()) return {};
    std::string words;
    for (const ScanChange& c : row->second.changes) {
        if (!words.empty()) words += "; ";
        words += ChangeWords(c, changes.german, false);
    }
    return words;
}

bool RowChanged(const AppChanges& changes, const AppRecord& r) {
    return changes.rows.contains(r.Facts.FullPath);
}

// Returns string literals, so the caller owns nothing. The class is compared by content and must
// not be null; one that is not in the table comes back without the mark.
const char* WithChangedClass(const char* rowClass) {
    static const std::pair<std::string_view, const char*> kClasses[] = {
        {"", "changed"},
        {"problem", "problem changed"},
        {"unsigned", "unsigned changed"},
        {"update", "update changed"},
        {"notice", "notice changed"},
    };
    for (const auto& [plain, changed] : kClasses) {
        if (plain == rowClass) return changed;
    }
    return rowClass;
}

// The page's security policy allows a style block by its hash, so this text must be in the block
// before `HtmlReportPolicy` hashes it.
const char* ChangesPageStyle() {
    // A bar at the row's start; the Change column says the same in words.
    return "#apps tr.changed td:first-child{box-shadow:inset 4px 0 0 #1f5fbf}"
           "@media print{#apps tr.changed td:first-child{border-left:3px solid #000}}";
}

std::string ChangesSectionHtml(const AppChanges& changes, const RecordList& rows, bool german,
                               const SelectRows& select) {
    std::string out;
    const std::string heading = std::string(german ? "\u00c4nderungen seit " : "Changes since ") +
                                ChangesSinceText(changes.sinceTime);
    out += "<h2>";
    Text(out, heading);
    out += "</h2>\n<section class=\"cards changes\" aria-label=\"";
    Attribute(out, heading);
    out += "\">\n";
    const auto counts = CountChangeKinds(changes.changes);
    if (counts.empty()) {
        out += "<p>";
        Text(out, german ? "Keine \u00c4nderungen." : "No changes.");
        out += "</p>\n";
    }
    for (const auto& [kind, count] : counts) {
        // The rows of the table that have a change of this kind.
        std::vector<std::size_t> chosen;
        // Collects positions in `rows`, so the caller must pass the rows in the same order as the
        // table shows them.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto row = changes.rows.find(rows[i].Facts.FullPath);
            if (row == changes.rows.end()) continue;
            for (const ScanChange& c : row->second.changes) {
                if (c.Change == kind) {
                    chosen.push_back(i);
                    // A row with two changes of this kind is selected once.
                    break;
                }
            }
        }
        const std::string title = ChangeKindTitle(kind, german);
        // A kind may have a count but no row, as with removed apps; its card is then a plain box
        // with nothing to select. The result is kept here because `chosen` is moved away below,
        // while the closing tag still depends on it.
        const bool button = !chosen.empty();
        out += button ? "<button type=\"button\" class=\"card" : "<div class=\"card";
        if (IsSecurityChange(kind)) out += " sev-problem";
        out += "\" data-metric=\"change-";
        out += ChangeKindName(kind);
        out += '"';
        if (button) {
            out += " data-set=\"" +
                   std::to_string(select(std::move(chosen), heading + ": " + title)) + '"';
        }
        out += "><span class=\"value\">";
        Text(out, Count(count, german));
        out += "</span><span class=\"label\">";
        Text(out, title);
        out += "</span><span class=\"share\"></span>";
        out += button ? "</button>\n" : "</div>\n";
    }
    out += "</section>\n";
    // Removed apps are in no row of the table: named here, with what was known of them.
    if (!changes.removed.empty()) {
        out += "<section class=\"removed\"><h3>";
        Text(out, german ? "Entfernte Apps" : "Removed apps");
        out += "</h3>\n<ul>\n";
        // The path appears as a tooltip, and `bdi` keeps a right-to-left name from reordering the
        // text around it.
        for (const AppRecord& r : changes.removed) {
            out += "<li title=\"";
            Attribute(out, r.Facts.FullPath);
            out += "\"><bdi>";
            Text(out, AppLabel(r.Facts.DisplayName, r.Facts.Version));
            out += "</bdi></li>\n";
        }
        out += "</ul></section>\n";
    }
    return out;
}

}  // namespace pivra
