/*
 * Turns the app records and the scan's facts into the data an HTML report page is built from:
 * views, table columns, cards, charts and fixed words. BuildHtmlReportModel sets up a
 * ModelBuilder, whose constructor takes the counts the later steps read, and Build then runs those
 * steps in page order. Views comes first because cards and charts look up a view's position in the
 * list it fills. Cards and bars point to what they select by a number in one shared, append-only
 * list. The free functions before the builder format numbers, rank texts for sorting and choose
 * severity classes.
 */
#include "reports/html_report_model.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <functional>
#include <map>
#include <numeric>
#include <unordered_map>

#include "reports/html_changes.h"
#include "reports/summary.h"
#include "text/format.h"
#include "text/more_text.h"
#include "text/name_order.h"
#include "text/utf16.h"
#include "text/version_sort.h"
#include "views/added_facts.h"
#include "views/list_logic.h"
#include "views/view_state.h"

namespace pivra {

namespace {

// ---- numbers in the report's language ---------------------------------------------------

// Digits grouped by three: "5,010" in English, "5.010" in German.
std::string CountText(int64_t n, bool german) {
    // Separators go in from the right, so 1234567 becomes "1234,567" and then "1,234,567". A minus
    // sign moves the stop one place on: "-123456" gives "-123,456" and not "-,123,456".
    std::string text = std::to_string(n);
    const std::size_t first = text[0] == '-' ? 1 : 0;
    for (std::size_t at = text.size(); at > first + 3;) {
        at -= 3;
        // The insertion shifts just the digits to the right of `at`, so `at` still marks the next
        // group's end on the following turn.
        text.insert(at, 1, german ? '.' : ',');
    }
    return text;
}

// U+00A0 as its two UTF-8 bytes; lengths are counted in bytes, so it adds two to a string's size.
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// "33.3%" in English; "33,3 %" in German, where the sign stands apart but on the same line.
std::string PercentText(int64_t count, int64_t total, bool german) {
    std::string text = ShareText(count, total);
    if (!german) return text;
    std::replace(text.begin(), text.end(), '.', ',');
    // The sign is the last byte of the text, so the space goes in just before it: "33.3%" is
    // "33,3%" by now and ends as "33,3 %".
    text.insert(text.size() - 1, kNoBreakSpace);
    return text;
}

// The search goes on behind the text just put in, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty text is found at every position and the loop
// would not end.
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
        // The plural has to go first. Were " byte" replaced before it, " bytes" would turn into "
        // Bytes", and this line would no longer find it.
        ReplaceAll(text, " bytes", " Byte");
        ReplaceAll(text, " byte", " Byte");
        std::replace(text.begin(), text.end(), '.', ',');
    }
    // This comes last because the unit replacements above look for a plain space.
    ReplaceAll(text, " ", kNoBreakSpace);
    return text;
}

std::string CountWithShare(int64_t count, int64_t total, bool german) {
    return CountText(count, german) + " (" + PercentText(count, total, german) + ")";
}

// At most `limit` code points; a longer text is cut and ends in an ellipsis.
std::string Shortened(std::string_view utf8, std::size_t limit) {
    // Cleaning comes first, so the walk below meets whole UTF-8 sequences and a cut cannot leave
    // half a character. The cleaned text is also what comes back when nothing is cut.
    const std::string text = SanitizeUtf8(utf8);
    std::size_t points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a code point. Skipping them means `i` stands on the
        // first byte of a code point from here on, which makes it a valid place to cut.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // With `limit` - 1 code points passed, the ellipsis can still be the last one allowed.
        // `limit` must be at least 1, since the subtraction is unsigned.
        if (points == limit - 1) {
            // Only cut when more than one code point is left.
            std::size_t rest = 0;
            for (std::size_t j = i; j < text.size(); ++j) {
                if ((static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) ++rest;
            }
            // With a limit of 3, "abcd" has two code points left here and becomes "ab…". "abc" has
            // one left, which takes no more room than the ellipsis, so it stays whole.
            if (rest > 1) return text.substr(0, i) + "\xE2\x80\xA6";
            return text;
        }
        ++points;
    }
    return text;
}

// Dense ranks of `keys` in byte order; equal keys tie.
std::vector<int64_t> DenseRanks(const std::vector<std::string>& keys) {
    // Positions are sorted instead of the keys, so each rank can be written back to the place its
    // key came from. The keys "b", "a", "b" give the order 1, 0, 2 and the ranks 1, 0, 1.
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<int64_t> ranks(keys.size());
    int64_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The rank rises only where the key differs from its neighbour in sorted order, so ranks
        // have no gaps and repeated keys share one.
        if (i > 0 && keys[order[i]] != keys[order[i - 1]]) ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

// Dense ranks of the column's text under the list's own comparison (lower-cased UTF-16 units),
// so the page sorts names exactly as the window does and equal texts stay ties. Each distinct
// text is folded once, its units written big-endian so a plain byte comparison orders them.
// A name's Finder-order key as bytes whose plain order is the key's order.
std::string NameKeyBytes(const std::string& name) {
    std::string bytes;
    for (const char32_t c : NameSortKey(name)) {
        // Each unit becomes four bytes, highest first, so U+0061 is 00 00 00 61. The fixed width
        // and the order make a byte comparison agree with a comparison of the units, and
        // std::string compares its bytes as unsigned values.
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((c >> shift) & 0xFF);
    }
    return bytes;
}

// Distinct texts get a slot in `keys`, and `keyOf` notes the slot of each row. "Foo", "bar", "foo"
// fill three slots, but the first and last fold to the same bytes, so DenseRanks ties them and the
// ranks are 1, 0, 1. The map's views point into `texts`, which must stay unchanged while the map
// is in use.
std::vector<int64_t> FoldedRanks(const std::vector<std::string>& texts) {
    std::unordered_map<std::string_view, std::size_t> index;
    std::vector<std::size_t> keyOf(texts.size());
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // For a new text, keys.size() is the slot that the push_back below fills. For a known one,
        // try_emplace leaves the stored slot alone and reports false.
        const auto found = index.try_emplace(texts[i], keys.size());
        if (found.second) {
            std::string key;
            for (const char16_t u : LowerUnits(ToUtf16(texts[i]))) {
                // High byte first: the unit for "a" is written as 00 61. Written the other way
                // round, the low byte would decide the order of units from different ranges.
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
    // Only a whole match with the same case is translated. "Universal" becomes "Universell", while
    // "Intel" and "Apple Silicon" are not in the table and pass through unchanged.
    for (const auto& entry : kWords) {
        if (word == entry.first) return std::string(entry.second);
    }
    return word;
}

// The results are string literals, so the pointers stay valid for the whole run and can be kept. A
// severity of None ends in the empty class.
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

// Signed ad hoc or not at all: no certificate names the maker. Where the signature check gave
// a verdict, the verdict decides; otherwise the signing text, as in the window.
bool HasNoDeveloperId(const AppRecord& r) {
    // An app with a Modified, Broken or Untrusted verdict answers false here even if its signing
    // text says unsigned, so it is not counted as merely lacking a certificate.
    if (const auto verdict = RecordVerdict(r)) {
        return *verdict == SignatureCheck::ValidAdhoc || *verdict == SignatureCheck::NotSigned;
    }
    return IsUnsignedSignature(r.Facts.SignatureInfo);
}

// The update status's mark is quieter than a fault's: an update is news, not a danger.
const char* CellClass(AddedFact fact, const AppRecord& r) {
    // RowClassFor reads the class text returned here, so this renaming also keeps an available
    // update from turning a whole row into a problem row.
    const FactSeverity severity = AddedFactSeverity(fact, r);
    if (fact == AddedFact::UpdateStatus && severity == FactSeverity::Problem) return "sev-update";
    return SeverityClass(severity);
}

// A row's colour follows its most severe known fact: code that is modified, broken or
// untrusted (or another fault the added facts know, such as a plain-http feed) first; then
// an app without a signature whose verdict is not known yet; then an available update. Once
// the check calls an app ad hoc signed or not signed, that is a known, quiet fact. The update
// check's facts count only where the report shows them.
const char* RowClassFor(const AppRecord& r, bool updates) {
    bool update = false;
    for (const AddedFactInfo& info : AddedFacts()) {
        if (!updates && IsUpdateFact(info.fact)) continue;
        const char* cell = CellClass(info.fact, r);
        // A problem outranks everything else, so the loop can stop at the first one.
        if (std::string_view(cell) == "sev-problem") return "problem";
        // An update is only remembered, because a fact later in the list may still turn out to be
        // a problem.
        update = update || std::string_view(cell) == "sev-update";
    }
    // Tested before the update: an unsigned app without a verdict stays "unsigned" even when an
    // update is waiting. The same app with a ValidAdhoc verdict passes this line and becomes
    // "update", or "notice" if there is none.
    if (!RecordVerdict(r) && IsUnsignedSignature(r.Facts.SignatureInfo)) return "unsigned";
    if (update) return "update";
    // Here the answer can be true only through a verdict, since an app without one and with an
    // unsigned text has already returned above.
    return HasNoDeveloperId(r) ? "notice" : "";
}

// How a column's cells are ordered when its title is clicked.
enum class Key { Folded, Version, Number, Given };

// A column before its cells are filled: how to read each record.
struct ColumnSpec {
    // Title, fit and print settings are set here first; Columns moves this part into the model and
    // then adds the cells and keys.
    ReportColumn shown;
    // The kind decides which function must be set: Number needs `number` and Given needs
    // `sortKey`, as calling an empty std::function throws. Folded and Version work from the
    // finished cell texts. `text` is needed for every kind.
    Key key = Key::Folded;
    std::function<std::string(const AppRecord&)> text;
    std::function<int64_t(const AppRecord&)> number;            // Key::Number
    std::function<std::string(const AppRecord&)> sortKey;       // Key::Given: byte order
    std::function<const char*(const AppRecord&)> cellSeverity;  // a class, or ""
};

// Builds the model one part at a time; each part appends to the model in page order, so the
// selections' numbers follow the order the page shows them in.
class ModelBuilder {
  public:
    // The builder holds references to all three arguments, so they have to live until Build has
    // returned.
    ModelBuilder(const RecordList& rows, const HtmlReportFacts& facts, const UiText& texts)
        : rows_(rows), facts_(facts), texts_(texts), german_(texts.german()) {
        c_ = CountSummary(rows, facts.options.launchAgents);
        for (const AppRecord& r : rows) {
            notarized_ += r.Facts.IsNotarized != 0;
            // A negative size counts as nothing, so it cannot lower the total that the
            // largest-apps chart divides by. That chart clamps its values in the same way.
            totalSize_ += std::max<int64_t>(0, r.Facts.Size);
        }
        // These counts must stand before the next two lines, which read them: `checked_` needs the
        // number of checked apps and the Electron note needs the framework count.
        added_ = CountAddedFacts(rows);
        // One record with a verdict is enough, so verdicts the records already carry are shown
        // even when the scan option is off. The update check below differs: there the option alone
        // decides.
        checked_ = facts.options.signatureCheck || added_.SignatureChecked > 0;
        electronNote_ = ElectronCountsNote();
        updates_ = facts.options.updates;
        m_.german = german_;
        // The model keeps a pointer and no copy, so the caller's records must outlive the model
        // and keep their order.
        m_.records = &rows;
    }

    // Views must stay first, since ViewIndex finds nothing before it has run. The model is moved
    // out at the end, so a builder is good for one Build.
    HtmlReportModel Build() {
        Views();
        Columns();
        Header();
        Cards();
        Charts();
        Words();
        return std::move(m_);
    }

  private:
    const char* More(MoreText id) const { return MoreTextFor(id, german_); }
    std::string Count(int64_t n) const { return CountText(n, german_); }
    std::string Share(int64_t n) const { return PercentText(n, c_.Total, german_); }

    // The check ran on some apps only: stopped, or started on a selection.
    bool SignaturesPartly() const { return checked_ && added_.SignatureChecked < c_.Total; }
    // With no apps at all this is 0 < 0, so an empty report does not call its check partial.
    bool UpdatesPartly() const { return updates_ && added_.UpdatesChecked < c_.Total; }
    // "1,876 of 4,963 (stopped)"
    std::string CheckedOf(int64_t checked, bool stopped) const {
        std::string text = More(MoreText::kHtmlCheckedOf);
        ReplaceAll(text, "{checked}", Count(checked));
        ReplaceAll(text, "{total}", Count(c_.Total));
        // The text is appended as it is, so the space before the bracket has to be part of it.
        if (stopped) text += More(MoreText::kHtmlStopped);
        return text;
    }
    // "checked 1,876 of 4,963 (stopped)"
    std::string CheckedShare(const std::string& checked) const {
        std::string text = More(MoreText::kHtmlCheckedShare);
        ReplaceAll(text, "{checked}", checked);
        return text;
    }
    // The bar of the apps a partial check did not reach, so the chart adds up to every app.
    ReportBar NotReachedBar(std::string_view caption, bool stopped,
                            bool (*reached)(const AppRecord&),
                            std::vector<std::pair<std::string, std::string>>& legend) {
        const std::string word = More(MoreText::kHtmlNotReached);
        const std::string meaning =
            More(stopped ? MoreText::kHtmlNotReachedStopped : MoreText::kHtmlNotReachedNote);
        int64_t n = 0;
        // The count and the selection below use the same test on the same rows, so the number on
        // the bar equals the number of rows it selects.
        for (const AppRecord& r : rows_) n += reached(r) ? 0 : 1;
        ReportBar b = Bar(word, n,
                          SelectRows([reached](const AppRecord& r) { return !reached(r); },
                                     ChartLabel(caption, word)),
                          "sev-notice");
        b.fullLabel = meaning;
        // The entry goes into the caller's list, so the caller must move that list into its chart
        // only after this call.
        legend.emplace_back(word, meaning);
        return b;
    }

    // `view` is a position in the model's views. The returned number is a position in the
    // selections, and it stays valid because entries are only appended.
    int SelectView(int view, std::string label) {
        m_.selections.push_back({view, {}, std::move(label)});
        return static_cast<int>(m_.selections.size() - 1);
    }
    // Goes through all rows once per call and stores the matching positions in rising order. A
    // test that nothing passes still gets a selection, with no rows in it.
    int SelectRows(const std::function<bool(const AppRecord&)>& test, std::string label) {
        ReportSelection s;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (test(rows_[i])) s.rows.push_back(i);
        }
        s.label = std::move(label);
        m_.selections.push_back(std::move(s));
        return static_cast<int>(m_.selections.size() - 1);
    }
    // For callers that have already gathered the row positions. The view number -1 goes with such
    // an explicit list.
    int SelectMembers(std::vector<std::size_t> members, std::string label) {
        m_.selections.push_back({-1, std::move(members), std::move(label)});
        return static_cast<int>(m_.selections.size() - 1);
    }
    // A position here is also the position in the model's views, since Views adds to both lists
    // together. The result is -1 for a view that was left out, such as launch agents without their
    // option or an added view without data; Cards uses that to decide whether some figures appear.
    int ViewIndex(FilterView view) const {
        const auto at = std::find(viewIds_.begin(), viewIds_.end(), view);
        return at == viewIds_.end() ? -1 : static_cast<int>(at - viewIds_.begin());
    }

    // A selection of -1 leaves the card without one, as for the total size or launch agents that
    // were not scanned.
    void Card(std::string_view metric, std::string value, std::string label, std::string share,
              int selection = -1, const char* severity = "", std::string note = {}) {
        m_.cards.push_back({std::string(metric), std::move(value), std::move(label),
                            std::move(share), selection, severity, std::move(note)});
    }

    // The share is taken of all apps and not of the chart's own sum, so bars that overlap can add
    // up to more than 100%.
    ReportBar Bar(std::string label, int64_t n, int selection, const char* severity = "") const {
        ReportBar b;
        b.label = std::move(label);
        b.value = n;
        b.valueText = CountWithShare(n, c_.Total, german_);
        b.selection = selection;
        b.severity = severity;
        return b;
    }
    static std::string ChartLabel(std::string_view chart, std::string_view label) {
        return std::string(chart) + ": " + std::string(label);
    }
    ReportChart& Chart(std::string id, std::string caption) {
        ReportChart chart;
        chart.id = std::move(id);
        chart.caption = std::move(caption);
        chart.emptyText = More(MoreText::kHtmlNoApps);
        m_.charts.push_back(std::move(chart));
        // The reference points into a vector and may dangle once another chart is added, so the
        // caller has to fill the chart before the next call.
        return m_.charts.back();
    }

    // "Electron" counts two things where the stored IsElectronApp flag and the components
    // probe disagree: every place that counts it then says which; empty where they agree.
    std::string ElectronCountsNote() const {
        const int64_t flagged = std::count_if(rows_.begin(), rows_.end(), [](const AppRecord& r) {
            return r.Facts.IsElectronApp != 0;
        });
        // `c_.Electron` counts an app that either source names. With 40 flagged apps and 42 in
        // that count, the probe found two more and the note is written; with 40 and 40 there is
        // nothing to explain.
        if (flagged == c_.Electron) return {};
        std::string text = More(MoreText::kHtmlElectronCounts);
        ReplaceAll(text, "{framework}", Count(added_.Electron));
        ReplaceAll(text, "{flag}", Count(flagged));
        ReplaceAll(text, "{view}", texts_[kFilterEntrySlots[ElectronViewIndex()]]);
        ReplaceAll(text, "{either}", Count(c_.Electron));
        return text;
    }
    // The result is used as an index into the slots of the view names, so the Electron view has to
    // be present in kFilterByIndex; a failed search would give a position past the end.
    static std::size_t ElectronViewIndex() {
        return static_cast<std::size_t>(
            std::find(kFilterByIndex.begin(), kFilterByIndex.end(), FilterView::Electron) -
            kFilterByIndex.begin());
    }

    void Views();
    void Columns();
    void Header();
    void Cards();
    void Charts();
    void ArchitectureChart();
    void SignatureChart();
    void LargestChart();
    void YearsChart();
    void PrivacyChart();
    void VerdictChart();
    void UpdateChart();
    void ElectronChart();
    void Words();

    const RecordList& rows_;
    const HtmlReportFacts& facts_;
    const UiText& texts_;
    const bool german_;
    SummaryCounts c_;
    AddedFactCounts added_;
    int64_t notarized_ = 0, totalSize_ = 0;
    bool checked_ = false;  // the check ran (pivra-scan --verify, or the window's action)
    bool updates_ = false;
    // Runs parallel to the model's views: the same position means the same view.
    std::vector<FilterView> viewIds_;
    std::string electronNote_;
    HtmlReportModel m_;
};

// The views of the drop-down, in order: the window's, then those of the added facts whose
// data the scan carries.
void ModelBuilder::Views() {
    // The tests run parallel to the views and to `viewIds_`: each view adds one entry to all
    // three, and the position becomes its bit number below.
    std::vector<std::function<bool(const AppRecord&)>> includes;
    const bool agents = facts_.options.launchAgents;
    // Without the launch agents option the last table entry is dropped, so the launch agents view
    // has to remain the last one in kFilterByIndex.
    const std::size_t windowViews = agents ? kFilterByIndex.size() : kFilterByIndex.size() - 1;
    for (std::size_t i = 0; i < windowViews; ++i) {
        const FilterView view = kFilterByIndex[i];
        // The time is copied into the test, so all rows are measured against the same moment.
        const int64_t now = facts_.localNow;
        m_.views.push_back(
            {texts_[kFilterEntrySlots[i]], view == FilterView::Electron ? electronNote_ : ""});
        includes.push_back(
            [view, now](const AppRecord& r) { return FilterIncludes(view, r, now); });
        viewIds_.push_back(view);
    }
    // The update check's facts only when it ran: the same records from a baseline or a
    // scan without the option show none of it.
    for (const FilterView view : kAddedViews) {
        // Left out here, a view has no position, and the cards that ask ViewIndex for it disappear
        // as well.
        if (!AddedViewHasData(view, rows_)) continue;
        if (view == FilterView::UpdatesAvailable && !updates_) continue;
        m_.views.push_back({AddedViewTitle(view, german_), AddedViewExplanation(view, german_)});
        includes.push_back([view](const AppRecord& r) { return AddedViewIncludes(view, r); });
        viewIds_.push_back(view);
    }
    m_.viewBits.reserve(rows_.size());
    m_.rowClasses.reserve(rows_.size());
    for (const AppRecord& r : rows_) {
        int64_t bits = 0;
        for (std::size_t v = 0; v < includes.size(); ++v) {
            // Bit v stands for view v: a row in views 0 and 3 gets 1 + 8 = 9. The 1 is 64 bits
            // wide because shifting a plain int that far would be undefined from bit 31 or 32 on;
            // the list of views must fit into the 64-bit value.
            if (includes[v](r)) bits |= int64_t{1} << v;
        }
        m_.viewBits.push_back(bits);
        const char* rowClass = RowClassFor(r, updates_);
        // This takes the class just chosen, so it has to follow RowClassFor. Without a comparison
        // the class stays as it is.
        if (facts_.changes && RowChanged(*facts_.changes, r)) rowClass = WithChangedClass(rowClass);
        m_.rowClasses.push_back(rowClass);
    }
}

// The table's columns: the window's, then the added facts the scan carries.
void ModelBuilder::Columns() {
    const bool german = german_;
    std::vector<ColumnSpec> specs;
    // A column with Key::Given does not get its sort key here. The caller has to set it through
    // specs.back() before the next column is added, as the name column does.
    auto textColumn = [&](std::string title, ReportFit fit, Key key,
                          std::function<std::string(const AppRecord&)> text) {
        ColumnSpec col;
        col.shown.title = std::move(title);
        col.shown.fit = fit;
        col.key = key;
        col.text = std::move(text);
        specs.push_back(std::move(col));
    };
    // The cell shows a word while the key is the flag's number, so the column sorts the same way
    // in both languages.
    auto flagColumn = [&](std::string title, int64_t (*flag)(const AppFacts&)) {
        ColumnSpec col;
        col.shown.title = std::move(title);
        col.key = Key::Number;
        col.number = [flag](const AppRecord& r) { return flag(r.Facts); };
        col.text = [flag, german](const AppRecord& r) { return YesNoText(flag(r.Facts), german); };
        specs.push_back(std::move(col));
    };
    textColumn(texts_[3], ReportFit::Words, Key::Given,
               [](const AppRecord& r) { return r.Facts.DisplayName; });
    // Names in the window list's order: as the Finder lists them.
    specs.back().sortKey = [](const AppRecord& r) { return NameKeyBytes(r.Facts.DisplayName); };
    if (facts_.changes) {
        // The text function holds this reference, which is fine because the facts outlive the
        // builder and the function is used only within this method.
        const AppChanges& changes = *facts_.changes;
        textColumn(ChangeColumnTitle(german), ReportFit::Words, Key::Folded,
                   [&changes](const AppRecord& r) { return RowChangeWords(changes, r); });
    }
    textColumn(More(MoreText::kHtmlVersion), ReportFit::Whole, Key::Version,
               [](const AppRecord& r) { return r.Facts.Version; });
    textColumn(texts_[4], ReportFit::Whole, Key::Folded,
               [german](const AppRecord& r) { return RecordWord(r.AppType, german); });
    specs.back().shown.print = false;
    textColumn(texts_[5], ReportFit::Whole, Key::Folded,
               [german](const AppRecord& r) { return RecordWord(r.Facts.Architecture, german); });
    {
        ColumnSpec col;
        col.shown.title = texts_[7];
        col.shown.alignRight = true;
        col.shown.startsDescending = true;
        col.key = Key::Number;
        // Sorting uses the exact bytes, so two sizes that round to the same text still have an
        // order.
        col.number = [](const AppRecord& r) { return r.Facts.Size; };
        col.text = [german](const AppRecord& r) { return SizeText(r.Facts.Size, german); };
        specs.push_back(std::move(col));
    }
    // Dates are ranked as text, which puts the year first because a date begins with its four
    // digits. Letters rank after digits, so rows reading "Unknown" come behind all dates in rising
    // order.
    textColumn(texts_[6], ReportFit::Whole, Key::Folded,
               [german](const AppRecord& r) { return RecordWord(r.Facts.InstallDate, german); });
    specs.back().shown.startsDescending = true;
    textColumn(More(MoreText::kHtmlPublisher), ReportFit::Words, Key::Folded,
               [](const AppRecord& r) { return r.Facts.Vendor; });
    textColumn(More(MoreText::kHtmlSignature), ReportFit::Words, Key::Folded,
               [german](const AppRecord& r) { return RecordWord(r.Facts.SignatureInfo, german); });
    // On paper the verdict says it better, where there is one.
    specs.back().shown.print = !checked_;
    flagColumn(More(MoreText::kHtmlNotarized),
               [](const AppFacts& f) -> int64_t { return f.IsNotarized != 0; });
    flagColumn(More(MoreText::kHtmlSandboxed),
               [](const AppFacts& f) -> int64_t { return f.IsSandboxed != 0; });
    specs.back().shown.print = false;
    flagColumn(More(MoreText::kHtmlAppStore),
               [](const AppFacts& f) -> int64_t { return f.IsFromMacAppStore != 0; });
    specs.back().shown.print = false;
    if (facts_.options.launchAgents) {
        flagColumn(More(MoreText::kHtmlLaunchAgent),
                   [](const AppFacts& f) -> int64_t { return f.LaunchAgent != 0; });
        specs.back().shown.print = false;
    }

    // The added facts the scan carries, after the window's columns.
    for (const AddedFactInfo& info : AddedFacts()) {
        // A fact needs both: a place among the report's columns and data in at least some of the
        // records. An empty column would only take up width.
        if (!IsReportColumn(info.fact) || !AddedFactHasData(info.fact, rows_)) continue;
        if (IsUpdateFact(info.fact) && !updates_) continue;
        // A copy for the functions below, which are stored and run after this turn of the loop has
        // ended.
        const AddedFact fact = info.fact;
        ColumnSpec col;
        col.shown.title = AddedFactTitle(fact, german);
        // Verdicts, statuses and versions keep together; a link may break anywhere; any other
        // text (a reason in words) between words.
        col.shown.fit =
            fact == AddedFact::UpdateFeedURL ? ReportFit::Anywhere
            : info.isVersion || fact == AddedFact::SignatureCheck || fact == AddedFact::UpdateStatus
                ? ReportFit::Whole
                : ReportFit::Words;
        // The order comes from the fact's own sort key and not from its words, so it need not be
        // alphabetical and does not change with the language.
        col.key = Key::Given;
        col.text = [fact, german](const AppRecord& r) { return AddedFactText(fact, r, german); };
        col.sortKey = [fact](const AppRecord& r) { return AddedFactSortKey(fact, r); };
        // Set for all added facts, so these columns count as marked even where a cell's class is
        // empty.
        col.cellSeverity = [fact](const AppRecord& r) { return CellClass(fact, r); };
        col.shown.explains = fact == AddedFact::SignatureCheck || fact == AddedFact::UpdateStatus;
        specs.push_back(std::move(col));
    }

    // Every cell's text once: the table, the filter's search text and the column widths read it.
    for (ColumnSpec& spec : specs) {
        // Only the visible part is moved out; the functions in `spec` are still needed for the
        // cells and keys below.
        ReportColumn col = std::move(spec.shown);
        // A column without a severity function keeps an empty `severities` list, so this flag has
        // to be read before that list is indexed.
        col.marks = static_cast<bool>(spec.cellSeverity);
        col.cells.reserve(rows_.size());
        for (const AppRecord& r : rows_) col.cells.push_back(spec.text(r));
        if (spec.cellSeverity) {
            col.severities.reserve(rows_.size());
            for (const AppRecord& r : rows_) col.severities.push_back(spec.cellSeverity(r));
        }
        // Whatever the kind, each row ends up with one integer key in row order, where smaller
        // means earlier. Three kinds store dense ranks; Number stores the value itself.
        switch (spec.key) {
            case Key::Folded:
                // The ranks come from the finished cells, so translated words sort by the language
                // shown: "Hintergrund-App" comes after "Desktop-App" in German, as "Background
                // App" comes before "Desktop App" in English.
                col.keys = FoldedRanks(col.cells);
                break;
            case Key::Version: {
                std::vector<std::string> versions;
                versions.reserve(rows_.size());
                // The key is built from the cell text as shown, and versions with equal keys tie.
                for (const std::string& t : col.cells) versions.push_back(VersionSortKey(t));
                col.keys = DenseRanks(versions);
                break;
            }
            case Key::Given: {
                std::vector<std::string> given;
                given.reserve(rows_.size());
                for (const AppRecord& r : rows_) given.push_back(spec.sortKey(r));
                col.keys = DenseRanks(given);
                break;
            }
            case Key::Number:
                col.keys.reserve(rows_.size());
                for (const AppRecord& r : rows_) col.keys.push_back(spec.number(r));
                break;
        }
        m_.columns.push_back(std::move(col));
    }
}

// The title, the date and the facts about the scan.
void ModelBuilder::Header() {
    m_.title = std::string("Pivra ") + More(MoreText::kHtmlTitle);
    m_.fullTitle =
        facts_.HostName.empty() ? m_.title : m_.title + " \xE2\x80\x93 " + facts_.HostName;
    // The fallback is the offset at the moment the report is written. A report made later from a
    // stored scan needs ScanZone to show the zone of the scan itself.
    m_.date = facts_.ScanTime + ' ' +
              (facts_.ScanZone.empty() ? UtcOffsetText(std::time(nullptr)) : facts_.ScanZone);
    auto fact = [&](MoreText term, std::vector<std::string> values) {
        m_.facts.emplace_back(More(term), std::move(values));
    };
    if (!facts_.HostName.empty()) fact(MoreText::kHtmlMac, {facts_.HostName});
    fact(MoreText::kHtmlDate, {m_.date});
    // With no folders a lone dash stands in, so the line still has a value.
    fact(MoreText::kHtmlFolders,
         facts_.Roots.empty() ? std::vector<std::string>{"\xE2\x80\x93"} : facts_.Roots);
    // These two are listed with yes or no in all cases; the lines that follow appear only where
    // their check or option applies.
    std::vector<std::string> options = {
        texts_[32] + ": " + YesNoText(facts_.ScanExtendedFolders, german_),
        texts_[33] + ": " + YesNoText(facts_.options.launchAgents, german_)};
    // The options of pivra-scan that only exist there, named when they were used.
    auto partly = [&](MoreText line, int64_t checked, bool stopped) {
        std::string text = More(line);
        // The placeholder takes the whole phrase from CheckedOf, such as "1,876 of 4,963
        // (stopped)", and not just the number.
        ReplaceAll(text, "{checked}", CheckedOf(checked, stopped));
        options.push_back(std::move(text));
    };
    // The partial case is tested first, so a check that was requested but did not reach every app
    // is not reported as complete.
    if (SignaturesPartly()) {
        partly(MoreText::kHtmlSignaturesPartly, added_.SignatureChecked,
               facts_.SignatureCheckStopped);
    } else if (facts_.options.signatureCheck) {
        options.push_back(More(MoreText::kHtmlSignaturesChecked));
    }
    if (facts_.options.components) options.push_back(More(MoreText::kHtmlComponentsListed));
    if (UpdatesPartly()) {
        partly(MoreText::kHtmlUpdatesPartly, added_.UpdatesChecked, facts_.UpdateCheckStopped);
    } else if (updates_) {
        options.push_back(More(MoreText::kHtmlUpdatesChecked));
    }
    // The list is moved away here, so all options must have been added before this line.
    fact(MoreText::kHtmlOptions, std::move(options));
    if (!facts_.ViewName.empty()) fact(MoreText::kHtmlView, {facts_.ViewName});
}

// Key figures.
void ModelBuilder::Cards() {
    m_.keyFiguresLabel = More(MoreText::kHtmlKeyFigures);
    // View 0 is the first entry of the drop-down, whose name is also used as the label of this
    // selection.
    Card("apps", Count(c_.Total), More(MoreText::kHtmlApps), Share(c_.Total),
         SelectView(0, texts_[kFilterEntrySlots[0]]));
    Card("size", SizeText(totalSize_, german_), More(MoreText::kHtmlTotalSize), "");
    Card("intel", Count(c_.IntelOnly), More(MoreText::kHtmlIntelOnly), Share(c_.IntelOnly),
         SelectView(ViewIndex(FilterView::Intel), More(MoreText::kHtmlIntelOnly)));
    if (checked_) {
        // The check's verdict decides: apps without a certificate, and apps whose signature
        // proves something is wrong, as two figures.
        // No Developer ID is a known, quiet fact once the verdict says so; a share over every
        // app, since an unchecked app's signing text tells it too.
        const int64_t noDeveloperId = std::count_if(rows_.begin(), rows_.end(), HasNoDeveloperId);
        const std::string noIdText = More(MoreText::kHtmlNoDeveloperId);
        Card("nodeveloperid", Count(noDeveloperId), noIdText, Share(noDeveloperId),
             SelectRows(HasNoDeveloperId, noIdText), "", More(MoreText::kHtmlNoDeveloperIdNote));
        // Problems are only known of the apps the check reached: a partial check says how many
        // it reached instead of a share of every app.
        const int64_t problems = added_.SignatureProblems;
        Card("signatureproblems", Count(problems), More(MoreText::kHtmlSignatureProblems),
             SignaturesPartly()
                 ? CheckedShare(CheckedOf(added_.SignatureChecked, facts_.SignatureCheckStopped))
                 : Share(problems),
             SelectView(ViewIndex(FilterView::SignatureProblems),
                        AddedViewTitle(FilterView::SignatureProblems, german_)),
             problems > 0 ? "sev-problem" : "", More(MoreText::kHtmlSignatureProblemsNote));
    } else {
        Card("unsigned", Count(c_.Unsigned), More(MoreText::kHtmlUnsigned), Share(c_.Unsigned),
             SelectView(ViewIndex(FilterView::Unsigned), More(MoreText::kHtmlUnsigned)),
             c_.Unsigned > 0 ? "sev-unsigned" : "");
    }
    Card("notarized", Count(notarized_), More(MoreText::kHtmlNotarized), Share(notarized_),
         SelectView(ViewIndex(FilterView::Notarized), More(MoreText::kHtmlNotarized)));
    Card("sandboxed", Count(c_.Sandboxed), More(MoreText::kHtmlSandboxed), Share(c_.Sandboxed),
         SelectView(ViewIndex(FilterView::Sandboxed), More(MoreText::kHtmlSandboxed)));
    Card("appstore", Count(c_.MacAppStore), More(MoreText::kHtmlAppStore), Share(c_.MacAppStore),
         SelectView(ViewIndex(FilterView::AppStore), More(MoreText::kHtmlAppStore)));
    if (facts_.options.launchAgents) {
        Card(
            "launchagents", Count(c_.LaunchAgents), More(MoreText::kHtmlWithLaunchAgents),
            Share(c_.LaunchAgents),
            SelectView(ViewIndex(FilterView::LaunchAgents), More(MoreText::kHtmlWithLaunchAgents)));
    } else {
        // A dash and "not scanned" take the place of a number, because a zero would say that no
        // launch agents were found.
        Card("launchagents", "\xE2\x80\x93", More(MoreText::kHtmlWithLaunchAgents),
             More(MoreText::kHtmlNotScanned));
    }
    // The card depends on the view: Views adds it only when the records carry its data, so a scan
    // without that data shows no card instead of a zero.
    if (ViewIndex(FilterView::OutdatedElectron) >= 0) {
        const char* label = AddedViewTitle(FilterView::OutdatedElectron, german_);
        Card("outdatedelectron", Count(added_.OutdatedElectron), label,
             Share(added_.OutdatedElectron),
             SelectView(ViewIndex(FilterView::OutdatedElectron), label),
             added_.OutdatedElectron > 0 ? "sev-problem" : "",
             AddedViewExplanation(FilterView::OutdatedElectron, german_));
    }
    if (ViewIndex(FilterView::InsecureFeeds) >= 0) {
        Card("insecurefeeds", Count(added_.InsecureFeeds), More(MoreText::kHtmlInsecureFeeds),
             Share(added_.InsecureFeeds),
             SelectView(ViewIndex(FilterView::InsecureFeeds),
                        AddedViewTitle(FilterView::InsecureFeeds, german_)),
             added_.InsecureFeeds > 0 ? "sev-problem" : "",
             AddedViewExplanation(FilterView::InsecureFeeds, german_));
    }
    if (ViewIndex(FilterView::UpdatesAvailable) >= 0) {
        const std::string label = More(MoreText::kHtmlUpdatesAvailable);
        // Here, as with the signature problems, a partial check replaces the share with how far it
        // got, because the apps it missed might have updates too.
        Card("updates", Count(added_.UpdatesAvailable), label,
             UpdatesPartly()
                 ? CheckedShare(CheckedOf(added_.UpdatesChecked, facts_.UpdateCheckStopped))
                 : Share(added_.UpdatesAvailable),
             SelectView(ViewIndex(FilterView::UpdatesAvailable),
                        AddedViewTitle(FilterView::UpdatesAvailable, german_)),
             added_.UpdatesAvailable > 0 ? "sev-update" : "",
             AddedViewExplanation(FilterView::UpdatesAvailable, german_));
    }
}

void ModelBuilder::Charts() {
    m_.chartsHeading = More(MoreText::kHtmlCharts);
    ArchitectureChart();
    // The signing text's figures; once the check ran, its verdicts say it better and the two
    // would contradict each other (an ad hoc app that verified is "unsigned").
    if (!checked_) SignatureChart();
    LargestChart();
    YearsChart();
    PrivacyChart();
    if (checked_) VerdictChart();
    if (updates_) UpdateChart();
    // With the option on but no Electron app found, the chart is still added; it then has no bars
    // and carries the text for no apps.
    if (added_.ComponentsScanned > 0 || facts_.options.components) ElectronChart();
}

void ModelBuilder::ArchitectureChart() {
    const std::string caption = More(MoreText::kHtmlArchitecture);
    std::vector<ReportBar> bars;
    // With no apps the bars stay empty and the chart is still added, so the page can show its text
    // for an empty chart.
    if (c_.Total > 0) {
        // The remainder, so the four bars add up to the total: 100 apps with 40, 30 and 20 in the
        // named groups leave 10.
        const int64_t other = c_.Total - c_.SiliconOnly - c_.Universal - c_.IntelOnly;
        const std::string silicon = More(MoreText::kHtmlAppleSilicon),
                          universal = More(MoreText::kHtmlUniversal),
                          intel = More(MoreText::kHtmlIntelOnly),
                          otherText = More(MoreText::kHtmlOther);
        bars.push_back(
            Bar(silicon, c_.SiliconOnly,
                SelectView(ViewIndex(FilterView::Silicon), ChartLabel(caption, silicon))));
        bars.push_back(
            Bar(universal, c_.Universal,
                SelectRows([](const AppRecord& r) { return r.Facts.Architecture == "Universal"; },
                           ChartLabel(caption, universal))));
        bars.push_back(Bar(intel, c_.IntelOnly,
                           SelectView(ViewIndex(FilterView::Intel), ChartLabel(caption, intel))));
        bars.push_back(Bar(otherText, other,
                           SelectRows(
                               [](const AppRecord& r) {
                                   const std::string& a = r.Facts.Architecture;
                                   // Must name the same three architectures that CountSummary
                                   // counts. Otherwise the bar's number, which is a remainder,
                                   // would differ from the rows selected here. An empty
                                   // architecture falls into this group too.
                                   return a != "Universal" && a != "Intel" && a != "Apple Silicon";
                               },
                               ChartLabel(caption, otherText))));
    }
    Chart("architecture", caption).bars = std::move(bars);
}

void ModelBuilder::SignatureChart() {
    const std::string caption = More(MoreText::kHtmlSignature);
    std::vector<ReportBar> bars;
    // The bars overlap: signed and unsigned split the apps, while valid and expired look at
    // certificates within them. Ten apps with 8 signed, 2 unsigned, 6 valid and 2 expired give
    // bars that sum to 18.
    if (c_.Total > 0) {
        const std::string signedText = More(MoreText::kHtmlSigned),
                          unsignedText = More(MoreText::kHtmlUnsigned),
                          valid = More(MoreText::kHtmlValidCertificate),
                          expired = More(MoreText::kHtmlExpiredCertificate);
        bars.push_back(
            Bar(signedText, c_.Signed,
                SelectRows(
                    [](const AppRecord& r) { return !IsUnsignedSignature(r.Facts.SignatureInfo); },
                    ChartLabel(caption, signedText))));
        bars.push_back(
            Bar(unsignedText, c_.Unsigned,
                SelectView(ViewIndex(FilterView::Unsigned), ChartLabel(caption, unsignedText))));
        bars.push_back(Bar(valid, c_.ValidCertificates,
                           SelectRows(
                               [](const AppRecord& r) {
                                   // The first half is needed because an unsigned app whose
                                   // expired flag is 0 would otherwise pass as having a valid
                                   // certificate.
                                   return !IsUnsignedSignature(r.Facts.SignatureInfo) &&
                                          r.Facts.IsCertificateExpired == 0;
                               },
                               ChartLabel(caption, valid))));
        bars.push_back(
            Bar(expired, c_.ExpiredCertificates,
                SelectRows([](const AppRecord& r) { return r.Facts.IsCertificateExpired != 0; },
                           ChartLabel(caption, expired))));
    }
    Chart("signature", caption).bars = std::move(bars);
}

void ModelBuilder::LargestChart() {
    std::vector<std::size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Only the first 15 places need sorting, or all of them when there are fewer rows;
    // partial_sort leaves the rest in no particular order.
    const std::size_t top = std::min<std::size_t>(15, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top), order.end(),
                      [&](std::size_t a, std::size_t b) {
                          if (rows_[a].Facts.Size != rows_[b].Facts.Size)
                              return rows_[a].Facts.Size > rows_[b].Facts.Size;
                          // partial_sort does not keep equal elements in order, so the row
                          // position breaks ties and the same input gives the same chart.
                          return a < b;
                      });
    std::vector<ReportBar> bars;
    for (std::size_t i = 0; i < top; ++i) {
        const AppRecord& r = rows_[order[i]];
        ReportBar b;
        b.label = Shortened(r.Facts.DisplayName, 28);
        // Compared with the cleaned name and not the raw one, so the full label is set when the
        // name was cut, and not just because invalid bytes were replaced.
        if (b.label != SanitizeUtf8(r.Facts.DisplayName)) b.fullLabel = r.Facts.DisplayName;
        b.value = std::max<int64_t>(0, r.Facts.Size);
        // This share is of the total bytes, not of the number of apps, which is why the bar is
        // filled in by hand and not through Bar.
        b.valueText = SizeText(r.Facts.Size, german_) + " (" +
                      PercentText(b.value, totalSize_, german_) + ")";
        b.selection = SelectMembers({order[i]}, r.Facts.DisplayName);
        bars.push_back(std::move(b));
    }
    Chart("largest", More(MoreText::kHtmlLargest)).bars = std::move(bars);
}

void ModelBuilder::YearsChart() {
    const std::string caption = More(MoreText::kHtmlYears);
    // The map keeps the years in rising order, and rows are gathered in one pass, so no second
    // search through all records per year is needed.
    std::map<int, std::vector<std::size_t>> years;
    std::vector<std::size_t> unknown;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const std::string& date = rows_[i].Facts.InstallDate;
        if (ParseRecordDate(date) == -1) {
            unknown.push_back(i);
        } else {
            // std::stoi throws on text that is not a number, so this may be reached only after
            // ParseRecordDate has accepted the date.
            years[std::stoi(date.substr(0, 4))].push_back(i);
        }
    }
    std::vector<ReportBar> bars;
    auto yearBar = [&](std::string label, std::vector<std::size_t> members) {
        const auto n = static_cast<int64_t>(members.size());
        // The size is read before `members` is moved away, and the chart label is built before
        // `label` is moved on the next line.
        const int selection = SelectMembers(std::move(members), ChartLabel(caption, label));
        bars.push_back(Bar(std::move(label), n, selection));
    };
    for (auto& entry : years) yearBar(std::to_string(entry.first), std::move(entry.second));
    // Apps without a readable date come after all years, and the bar is left out when there are
    // none.
    if (!unknown.empty()) yearBar(More(MoreText::kHtmlUnknown), std::move(unknown));
    Chart("years", caption).bars = std::move(bars);
}

void ModelBuilder::PrivacyChart() {
    const std::string caption = More(MoreText::kHtmlPrivacy);
    std::vector<ReportBar> bars;
    // One app can ask for several of these, so it may count in more than one bar and the shares
    // need not add up to 100%.
    if (c_.Total > 0) {
        const std::string camera = More(MoreText::kHtmlCamera),
                          microphone = More(MoreText::kHtmlMicrophone),
                          location = More(MoreText::kHtmlLocation);
        bars.push_back(
            Bar(camera, c_.Camera,
                SelectView(ViewIndex(FilterView::CameraPerms), ChartLabel(caption, camera))));
        bars.push_back(Bar(
            microphone, c_.Microphone,
            SelectView(ViewIndex(FilterView::MicrophonePerms), ChartLabel(caption, microphone))));
        bars.push_back(
            Bar(location, c_.Location,
                SelectView(ViewIndex(FilterView::LocationPerms), ChartLabel(caption, location))));
    }
    Chart("privacy", caption).bars = std::move(bars);
}

// The verdicts in words, the worst first, each coloured by its severity and explained.
void ModelBuilder::VerdictChart() {
    // This order drives the loop, so a verdict missing from the list would get no bar even if apps
    // have it.
    static constexpr std::array<SignatureCheck, 7> kOrder = {
        SignatureCheck::Modified,  SignatureCheck::Broken,     SignatureCheck::Untrusted,
        SignatureCheck::NotSigned, SignatureCheck::ValidAdhoc, SignatureCheck::Valid,
        SignatureCheck::NotChecked};
    const std::string caption = More(MoreText::kHtmlSignatureVerdicts);
    std::vector<ReportBar> bars;
    std::vector<std::pair<std::string, std::string>> legend;
    for (const SignatureCheck verdict : kOrder) {
        // The enum's value is the index into the counts. A verdict no app has is skipped, together
        // with its legend entry.
        const int64_t n = added_.Verdicts[static_cast<std::size_t>(verdict)];
        if (n == 0) continue;
        const std::string word = VerdictWord(verdict, german_);
        ReportBar b = Bar(word, n,
                          SelectRows(
                              [verdict](const AppRecord& r) {
                                  const auto v = RecordVerdict(r);
                                  // Apps without any verdict must fail here: they belong to the
                                  // bar for apps not reached. NotChecked is a verdict of its own
                                  // and gets a separate bar.
                                  return v && *v == verdict;
                              },
                              ChartLabel(caption, word)),
                          SeverityClass(VerdictSeverity(verdict)));
        b.fullLabel = VerdictExplanation(verdict, german_);
        bars.push_back(std::move(b));
        legend.emplace_back(word, VerdictExplanation(verdict, german_));
    }
    if (SignaturesPartly()) {
        bars.push_back(NotReachedBar(
            caption, facts_.SignatureCheckStopped,
            [](const AppRecord& r) { return RecordVerdict(r).has_value(); }, legend));
    }
    ReportChart& chart = Chart("verdicts", caption);
    chart.bars = std::move(bars);
    chart.legend = std::move(legend);
}

// The statuses in words, the ones to act on first, coloured and explained.
void ModelBuilder::UpdateChart() {
    static constexpr std::array<UpdateState, 5> kOrder = {
        UpdateState::Available, UpdateState::Failed, UpdateState::NewerInstalled,
        UpdateState::Current, UpdateState::NoSource};
    const std::string caption = More(MoreText::kHtmlUpdateStatus);
    std::vector<ReportBar> bars;
    std::vector<std::pair<std::string, std::string>> legend;
    for (const UpdateState state : kOrder) {
        const int64_t n = added_.UpdateStates[static_cast<std::size_t>(state)];
        if (n == 0) continue;
        const std::string word = UpdateStateWord(state, german_);
        // An available update has a view in the drop-down, so its bar points there; the other
        // states have no such view and list their rows.
        const int selection =
            state == UpdateState::Available
                ? SelectView(ViewIndex(FilterView::UpdatesAvailable), ChartLabel(caption, word))
                : SelectRows(
                      [state](const AppRecord& r) {
                          const auto s = RecordUpdateState(r);
                          return s && *s == state;
                      },
                      ChartLabel(caption, word));
        ReportBar b =
            Bar(word, n, selection,
                state == UpdateState::Available ? "sev-update"
                                                : SeverityClass(UpdateStateSeverity(state)));
        b.fullLabel = UpdateStateExplanation(state, german_);
        bars.push_back(std::move(b));
        legend.emplace_back(word, UpdateStateExplanation(state, german_));
    }
    if (UpdatesPartly()) {
        bars.push_back(NotReachedBar(
            caption, facts_.UpdateCheckStopped,
            [](const AppRecord& r) { return RecordUpdateState(r).has_value(); }, legend));
    }
    ReportChart& chart = Chart("updates", caption);
    chart.bars = std::move(bars);
    chart.legend = std::move(legend);
}

// Electron releases, oldest first, so the ones to update stand at the top; each bar names its
// apps.
void ModelBuilder::ElectronChart() {
    const std::string caption = More(MoreText::kHtmlElectronVersions);
    // Keyed by the version's sort key, which puts the oldest release first. Each entry holds the
    // version as written and the positions of its apps.
    std::map<std::string, std::pair<std::string, std::vector<std::size_t>>> versions;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const std::string& v = rows_[i].Facts.ElectronVersion;
        if (v.empty()) continue;
        auto& entry = versions[VersionSortKey(v)];
        // If two spellings share a sort key, they share a bar, and the first one met becomes its
        // label.
        if (entry.first.empty()) entry.first = v;
        entry.second.push_back(i);
    }
    std::vector<ReportBar> bars;
    for (auto& entry : versions) {
        const std::string version = entry.second.first;
        std::vector<std::size_t>& members = entry.second.second;
        // One member speaks for the group, since all of them share a release. There is at least
        // one, because an entry is created only together with its first row.
        const bool outdated = IsOutdatedElectron(rows_[members.front()]);
        const auto n = static_cast<int64_t>(members.size());
        constexpr std::size_t kNamed = 6;
        std::vector<std::string> names;
        for (std::size_t m = 0; m < members.size() && m < kNamed; ++m) {
            names.push_back(rows_[members[m]].Facts.DisplayName);
        }
        std::string more;
        // Nine apps on one release give six names and a remark counting the other 3.
        if (members.size() > kNamed) {
            more = More(MoreText::kHtmlAndMore);
            ReplaceAll(more, "{count}",
                       CountText(static_cast<int64_t>(members.size() - kNamed), german_));
        }
        // This moves the list away, so the names, the count and the remainder above have to be
        // taken first.
        const int selection = SelectMembers(std::move(members), ChartLabel(caption, version));
        ReportBar b = Bar(version, n, selection, outdated ? "sev-problem" : "");
        b.detailNames = std::move(names);
        b.detailMore = std::move(more);
        bars.push_back(std::move(b));
    }
    ReportChart& chart = Chart("electron", caption);
    chart.bars = std::move(bars);
    chart.details = true;
    // Empty when both ways of counting Electron apps agree, as the constructor worked out.
    chart.note = electronNote_;
}

// The words around the table, and what each verdict and status means for the cells' tooltips.
void ModelBuilder::Words() {
    m_.appsHeading = More(MoreText::kHtmlApps);
    m_.filterLabel = More(MoreText::kHtmlFilter);
    m_.filterHint = More(MoreText::kHtmlFilterHint);
    m_.viewLabel = More(MoreText::kHtmlView);
    m_.showAll = More(MoreText::kHtmlShowAll);
    m_.sortHint = More(MoreText::kHtmlSortHint);
    m_.noScript = More(MoreText::kHtmlNoScript);
    m_.noApps = More(MoreText::kHtmlNoApps);
    m_.shownTemplate = More(MoreText::kHtmlShown);
    m_.footer = std::string(More(MoreText::kHtmlWrittenBy)) +
                (facts_.PivraVersion.empty() ? "" : " " + facts_.PivraVersion);
    m_.pageWord = More(MoreText::kHtmlPage);
    m_.pageOfWord = More(MoreText::kHtmlPageOf);
    if (!facts_.ViewName.empty()) {
        m_.viewFooter = std::string(More(MoreText::kHtmlView)) + ": " + facts_.ViewName;
    }
    // Covers all verdicts, including those that no app has. The position is cast back to the enum,
    // which relies on its values running from 0 without gaps.
    for (std::size_t v = 0; v < added_.Verdicts.size(); ++v) {
        const auto verdict = static_cast<SignatureCheck>(v);
        m_.explain.emplace_back(VerdictWord(verdict, german_),
                                VerdictExplanation(verdict, german_));
    }
    // Statuses are explained only when the update check's facts are shown, in line with the
    // columns and rows that leave them out otherwise.
    if (updates_) {
        for (std::size_t v = 0; v < added_.UpdateStates.size(); ++v) {
            const auto state = static_cast<UpdateState>(v);
            m_.explain.emplace_back(UpdateStateWord(state, german_),
                                    UpdateStateExplanation(state, german_));
        }
    }
}

}  // namespace

// Cells, keys, view bits, row classes and selections all refer to a row by its position in `rows`,
// in the order the caller passes it.
HtmlReportModel BuildHtmlReportModel(const RecordList& rows, const HtmlReportFacts& facts,
                                     const UiText& texts) {
    return ModelBuilder(rows, facts, texts).Build();
}

}  // namespace pivra
