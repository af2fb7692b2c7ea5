/*
 * Checks the HTML report writer by feeding it hand-made app records and searching the finished
 * page for exact pieces of markup. The escaping functions and the page policy are tested on their
 * own first, then whole reports are written to a string through a small fixture. Two things are
 * read from such a page: the markup, by position and text, and the JSON data block, parsed back to
 * get view bits, sort keys and row selections. No test depends on another; the records and options
 * set at the start of a test decide which cards, charts, columns and views its page holds. Because
 * the expected pieces are literal markup, a change of attribute order, class name or wording in
 * the writer shows up here.
 */
#include "reports/html_report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

#include "reports/html/report_css.h"
#include "reports/html/report_js.h"
#include "tests/support/record_factory.h"
#include "text/format.h"

namespace pivra {
namespace {

// One input with its expected form in the three places a report puts text. They are kept apart
// because the same character can be plain in one context and significant in another: a double
// quote stays as it is in element text, becomes &quot; in an attribute and \" in the script block.
struct EscapeCase {
    const char* input;
    const char* text;       // element text
    const char* attribute;  // double-quoted attribute value
    const char* script;     // inside a JSON string in a script data block
};

// HTML contexts use entities, while the script context uses JSON escapes, since a browser does not
// decode entities inside a script element. The handling of control characters differs too: in HTML
// a carriage return, DEL, a C1 control or a direction override turns into U+FFFD, whereas the
// script form escapes the carriage return and keeps the other three unchanged. Malformed UTF-8
// becomes U+FFFD in all three.
TEST(HtmlEscape, EachContext) {
    const EscapeCase cases[] = {
        {"plain", "plain", "plain", "plain"},
        {"a & b", "a &amp; b", "a &amp; b", "a \\u0026 b"},
        {"</script><script>alert(1)</script>",
         "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;",
         "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;",
         "\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e"},
        {"<img src=x onerror=\"alert('x')\">", "&lt;img src=x onerror=\"alert('x')\"&gt;",
         "&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;",
         "\\u003cimg src=x onerror=\\\"alert('x')\\\"\\u003e"},
        {"<!-- x", "&lt;!-- x", "&lt;!-- x", "\\u003c!-- x"},
        {"back\\slash", "back\\slash", "back\\slash", "back\\\\slash"},
        {"tab\tline\nend", "tab\tline\nend", "tab\tline\nend", "tab\\u0009line\\u000aend"},
        {"cr\rnul", "cr\xEF\xBF\xBDnul", "cr\xEF\xBF\xBDnul", "cr\\u000dnul"},
        {"del\x7F", "del\xEF\xBF\xBD", "del\xEF\xBF\xBD", "del\x7F"},
        {"c1\xC2\x85", "c1\xEF\xBF\xBD", "c1\xEF\xBF\xBD", "c1\xC2\x85"},
        {"bad\xFF", "bad\xEF\xBF\xBD", "bad\xEF\xBF\xBD", "bad\xEF\xBF\xBD"},
        {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\xE2\x80\xA8para\xE2\x80\xA9",
         "line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u2028para\\u2029"},
        {"Caf\xC3\xA9 \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xF0\x9F\x8E\xB5",
         "Caf\xC3\xA9 \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
        // A right-to-left override would show "gnp.exe" as "exe.png"; shown as the window
        // shows it. Embeddings and isolates too; the marks LRM/RLM and Arabic letters stay.
        {"\xE2\x80\xAEgnp.exe", "\xEF\xBF\xBDgnp.exe", "\xEF\xBF\xBDgnp.exe",
         "\xE2\x80\xAEgnp.exe"},
        {"a\xE2\x80\xAA"
         "b\xE2\x81\xA6"
         "c\xE2\x81\xA9",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c\xEF\xBF\xBD",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c\xEF\xBF\xBD",
         "a\xE2\x80\xAA"
         "b\xE2\x81\xA6"
         "c\xE2\x81\xA9"},
        {"\xE2\x80\x8F\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A",
         "\xE2\x80\x8F\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A",
         "\xE2\x80\x8F\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A",
         "\xE2\x80\x8F\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(HtmlEscapeText(c.input), c.text) << c.input;
        EXPECT_EQ(HtmlEscapeAttribute(c.input), c.attribute) << c.input;
        EXPECT_EQ(ScriptJsonString(c.input), c.script) << c.input;
    }
}

// Whatever the input, a JSON reader gets the text back and no byte can close the block.
TEST(HtmlEscape, ScriptStringsReadBackAsTheirText) {
    // ScriptJsonString returns the content without its surrounding quotes, so they are added here
    // before parsing. The inputs cover a closing tag, JSON's own quote and backslash, the low
    // control characters and U+2028, which JSON permits raw but older JavaScript treats as a line
    // end.
    for (const std::string input : {"</script>", "a\"b\\c", "\x01\x1F", "x\xE2\x80\xA8y", "&<>"}) {
        const std::string quoted = '"' + ScriptJsonString(input) + '"';
        // With no angle bracket or ampersand left in the string, neither a closing script tag nor
        // a comment opener can form, whatever text follows it in the block.
        EXPECT_EQ(quoted.find_first_of("<>&"), std::string::npos);
        EXPECT_EQ(nlohmann::json::parse(quoted).get<std::string>(), input);
    }
}

TEST(HtmlReportPolicy, AllowsOnlyTheReportsOwnStyleAndScript) {
    // The embedded files must not end their own element early.
    EXPECT_EQ(std::string(kReportJs).find("</"), std::string::npos);
    EXPECT_EQ(std::string(kReportCss).find("</"), std::string::npos);
    // The policy denies everything by default and then admits inline code by hash. A hash fits one
    // exact text, so any script or style that gets into the page by another way does not run or
    // apply.
    const std::string policy = HtmlReportPolicy();
    // Searching backwards from position 0 can match at position 0 alone, which makes this a test
    // for the beginning of the string. The deny-all default therefore has to come first.
    EXPECT_EQ(policy.rfind("default-src 'none'; script-src 'sha256-", 0), 0u) << policy;
    EXPECT_NE(policy.find("'; style-src 'sha256-"), std::string::npos);
    // A keyword such as 'unsafe-inline' would open the page to inline code beyond the hashed
    // blocks, and an http or https source would let it load from elsewhere; neither may appear.
    EXPECT_EQ(policy.find("unsafe"), std::string::npos);
    EXPECT_EQ(policy.find("http"), std::string::npos);
}

// Builds a record from the five facts that the tests vary. The last three arguments are all
// strings in the order signature, architecture, date, so a swapped pair compiles without
// complaint. The path is the same for each record and reappears as the tooltip of the name cell,
// which is why expected rows contain /Applications/x.app.
AppRecord App(std::string name, int64_t size, std::string signature, std::string arch,
              std::string date) {
    return testing::RecordOf(std::move(name))
        .Size(size)
        .Signature(std::move(signature))
        .Arch(std::move(arch))
        .Created(std::move(date))
        .Path("/Applications/x.app");
}

// Shared helpers for whole-page tests. The fixture holds no data of its own, so a test can write
// several reports with different options or languages and compare them without one affecting the
// next.
class HtmlReportTest : public ::testing::Test {
  protected:
    // The host name and the second root contain markup characters on purpose, so a page written
    // with these facts also exercises the escaping of the heading facts.
    static HtmlReportFacts Facts(AppListOptions options = {}) {
        HtmlReportFacts facts;
        facts.HostName = "mac<1>";
        facts.ScanTime = "2026-03-14 15:42:10";
        facts.Roots = {"/Applications/", "/Users/a&b/Applications/"};
        facts.options = options;
        // The current time is pinned to the scan time instead of being read from the clock, so
        // that views depending on age give the same answer on whatever day the tests run. Against
        // this moment an app dated 2026-03-10 is four days old and counts as recently added.
        facts.localNow = ParseRecordDate("2026-03-14 15:42:10");
        facts.PivraVersion = "1.0.0";
        return facts;
    }
    std::string Write(const RecordList& rows, const UiText& texts, AppListOptions options = {}) {
        return Write(rows, texts, Facts(options));
    }
    // The variant for tests that must change more than the options, such as marking a check as
    // stopped. The shorter overload ends up here too. A failed write is reported but does not end
    // the test, and whatever text was written is still returned.
    std::string Write(const RecordList& rows, const UiText& texts, const HtmlReportFacts& facts) {
        std::ostringstream out;
        EXPECT_TRUE(WriteHtmlReport(out, rows, facts, texts));
        return out.str();
    }
    // Cuts the data block out of the page and parses it. An entry of "rows" holds the view bits at
    // 0, the search text at 1 and the sort keys of the table's columns from 2 on; "sets" holds the
    // selections, in the order of the data-set numbers in the markup. The block ends at the first
    // closing script tag, as it does for a browser, so a name that managed to write such a tag
    // would truncate the JSON and make the parse throw.
    static nlohmann::json Data(const std::string& html) {
        const std::string open = "<script type=\"application/json\" id=\"pivra-data\">";
        const auto from = html.find(open);
        // The fatal ASSERT form needs a function returning void, so a helper with a result has to
        // use EXPECT.
        EXPECT_NE(from, std::string::npos);
        const auto begin = from + open.size();
        const auto end = html.find("</script>", begin);
        return nlohmann::json::parse(html.substr(begin, end - begin));
    }
};

TEST_F(HtmlReportTest, HostileNamesStayText) {
    const std::string script = "</script><script>alert(1)</script>";
    const std::string img = "<img src=x onerror=alert(2)>";
    RecordList rows = {App(script, 10, "Not Signed", "Intel", "Unknown"),
                       App(img, 20, "Developer ID Application: X", "Universal", "Unknown")};
    // The path goes into a title attribute, so this one starts with a quote and a bracket, the
    // characters needed to leave the attribute and open an element of its own.
    rows[1].Facts.FullPath = "/Applications/\"><img src=x onerror=alert(3)>.app";
    const std::string html = Write(rows, UiText::English());
    // Two script elements: the data block and the report's own; no third.
    std::size_t scripts = 0;
    // Counting the opening tags catches an injected script wherever it lands in the page, without
    // having to know which cell, chart or tooltip let it through. Moving on by one character after
    // a hit is enough to reach the next one.
    for (auto at = html.find("<script"); at != std::string::npos;
         at = html.find("<script", at + 1)) {
        ++scripts;
    }
    EXPECT_EQ(scripts, 2u);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(
        html.find("<td title=\"/Applications/&quot;&gt;&lt;img src=x onerror=alert(3)&gt;.app\">"
                  "&lt;img src=x onerror=alert(2)&gt;</td>"),
        std::string::npos);
    EXPECT_NE(html.find("mac&lt;1&gt;"), std::string::npos);
    EXPECT_NE(html.find("/Users/a&amp;b/Applications/"), std::string::npos);
    const nlohmann::json data = Data(html);
    ASSERT_EQ(data["rows"].size(), 2u);
    // The search text is lower-cased and here consists of a line break and the path. Reading it
    // back through the JSON parser gives the raw brackets and quotes again, so escaping changed
    // only the notation and the filter still compares real characters.
    EXPECT_EQ(data["rows"][1][1].get<std::string>(),
              "\n/applications/\"><img src=x onerror=alert(3)>.app");
}

TEST_F(HtmlReportTest, ViewBitsAreTheWindowsInclusionTests) {
    RecordList rows = {
        App("Intel", 1, "Not Signed", "Intel", "2026-03-10 00:00:00"),
        App("Arm", 2, "Developer ID Application: Y", "Apple Silicon", "2020-01-01 00:00:00")};
    rows[1].Facts.uses_camera = 1;
    rows[1].Facts.IsElectronApp = 1;
    rows[1].Facts.LaunchCount = 9;
    rows[0].Facts.LaunchCount = 1;
    // Set before the first report, although that report must not show it: the fact alone does not
    // create the launch agents view, its option does.
    rows[0].Facts.LaunchAgent = 1;
    const nlohmann::json off = Data(Write(rows, UiText::English()));
    // Drop-down indices: 0 All, 1 Unsigned, 5 Intel, 6 Silicon, 8 Electron, 10 LowUsage,
    // 11 RecentAdds, 12 Camera, 15 LaunchAgents (only with the option on).
    const int64_t intel = off["rows"][0][0], arm = off["rows"][1][0];
    // Equality rather than a test of single bits also proves that no other view includes the app.
    // For the Intel app the sum is 1 + 2 + 32 + 1024 + 2048 = 3107. A launch count of 1 puts it in
    // the low usage view, while the other app's count of 9 does not.
    EXPECT_EQ(intel, (1 << 0) | (1 << 1) | (1 << 5) | (1 << 10) | (1 << 11));
    EXPECT_EQ(arm, (1 << 0) | (1 << 6) | (1 << 8) | (1 << 12));
    // The bare true converts implicitly to AppListOptions and here switches the launch agents on.
    // The new view takes the next free index, 15, so the existing bits keep their places and the
    // value grows by exactly 32768.
    const nlohmann::json on = Data(Write(rows, UiText::English(), true));
    EXPECT_EQ(on["rows"][0][0].get<int64_t>(), intel | (1 << 15));
}

TEST_F(HtmlReportTest, SortKeysFollowTheListsComparison) {
    RecordList rows = {App("zoom", 300, "X", "Intel", "Unknown"),
                       App("Alpha", 100, "X", "Intel", "2021-05-01 10:00:00"),
                       App("Zoom", 200, "X", "Intel", "2019-05-01 10:00:00"),
                       App("\xC3\x84rger", 50, "X", "Intel", "2024-05-01 10:00:00")};
    const nlohmann::json data = Data(Write(rows, UiText::English()));
    // Translates a table column, counted from 0, into its place in the row's data by skipping the
    // view bits and the search text. Column 0 is the name, 4 the size and 5 the date.
    auto key = [&](std::size_t row, std::size_t column) {
        return data["rows"][row][2 + column].get<int64_t>();
    };
    // Names as the window's list orders them, the Finder's way: case aside (zoom and Zoom
    // tie), "Ä" with the "A"s, after the plain "Alpha" and before "zoom".
    EXPECT_LT(key(1, 0), key(0, 0));
    // Equal keys, not merely neighbouring ones: if names differing in case got different numbers,
    // the page would order them where the window's list sees a tie.
    EXPECT_EQ(key(0, 0), key(2, 0));
    EXPECT_GT(key(3, 0), key(1, 0));
    EXPECT_LT(key(3, 0), key(0, 0));
    // Sizes by value; dates chronological with Unknown after every date.
    EXPECT_EQ(key(0, 4), 300);
    // The three known dates must rise from 2019 (row 2) over 2021 (row 1) to 2024 (row 3), and the
    // unknown date of row 0 lies above them all.
    EXPECT_LT(key(2, 5), key(1, 5));
    EXPECT_LT(key(1, 5), key(3, 5));
    EXPECT_GT(key(0, 5), key(3, 5));
}

TEST_F(HtmlReportTest, FiguresAndChartsCarryTheSummaryCounts) {
    RecordList rows = {
        App("A", 1000, "Not Signed", "Intel", "2024-01-01 00:00:00"),
        App("B", 3000, "Developer ID Application: Z", "Universal", "2024-06-01 00:00:00"),
        App("C", 2000, "Developer ID Application: Z", "Apple Silicon", "Unknown")};
    rows[1].Facts.IsNotarized = 1;
    const std::string html = Write(rows, UiText::English());
    // One app of three is Intel-only, hence 1 and 33.3%; the universal app does not count. The
    // data-set number points to the selection that a click on the card shows, with 1 for this card
    // and 2 for the unsigned one.
    EXPECT_NE(
        html.find("data-metric=\"intel\" data-set=\"1\"><span class=\"value\">1</span>"
                  "<span class=\"label\">Intel-only</span><span class=\"share\">33.3%</span>"),
        std::string::npos);
    EXPECT_NE(html.find("data-metric=\"unsigned\" data-set=\"2\"><span class=\"value\">1<"),
              std::string::npos);
    // Without the launch agents option there is no count to give, so the card shows an en dash
    // instead of a 0 that would claim a result. It also has no data-set attribute, as there are no
    // rows to select.
    EXPECT_NE(html.find("data-metric=\"launchagents\"><span class=\"value\">\xE2\x80\x93<"),
              std::string::npos);
    EXPECT_NE(html.find("<span class=\"label\">Signed</span>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"value\">2 (66.7%)</span>"), std::string::npos);
    // Years: 2024 twice, one unknown date.
    EXPECT_NE(html.find("<span class=\"label\">2024</span>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"label\">Unknown</span>"), std::string::npos);
    // The largest app comes first with its share of the total size.
    const auto largest = html.find("data-chart=\"largest\"");
    ASSERT_NE(largest, std::string::npos);
    // Starting both searches at the chart's own marker keeps earlier occurrences of the names from
    // deciding the order. The sizes add up to 6000, so B with 3000 has the 50.0% expected next.
    EXPECT_LT(html.find(">B</span>", largest), html.find(">C</span>", largest));
    EXPECT_NE(html.find("(50.0%)</span>", largest), std::string::npos);
    // Record A is the unsigned one and has no verdict, so its signing text decides the class of
    // its row.
    EXPECT_NE(html.find("<tr class=\"unsigned\"><td title="), std::string::npos);
}

// With --verify and --components the verdicts and the Electron releases get charts of their
// own; without them there are none.
TEST_F(HtmlReportTest, VerdictAndElectronChartsWhenTheScanCarriesThem) {
    RecordList rows = {App("A", 1000, "Not Signed", "Intel", "2024-01-01 00:00:00"),
                       App("B", 3000, "Developer ID Application: Z", "Universal", "Unknown"),
                       App("C", 2000, "Developer ID Application: Z", "Universal", "Unknown")};
    rows[0].Facts.SignatureCheck = "not-signed";
    rows[1].Facts.SignatureCheck = "modified";
    rows[2].Facts.SignatureCheck = "modified";
    rows[1].Facts.ElectronVersion = "10.1.0";
    rows[2].Facts.ElectronVersion = "9.4.4";
    // Without verdicts and without the option there is no verdict chart; verdicts alone (the
    // window checks the listed apps) bring it.
    RecordList plain = rows;
    // Only the copy loses its verdicts; the original records are needed for the reports that
    // follow. An empty string is what a record without a verdict carries.
    for (AppRecord& r : plain) r.Facts.SignatureCheck.clear();
    EXPECT_EQ(Write(plain, UiText::English()).find("data-chart=\"verdicts\""), std::string::npos);
    EXPECT_NE(Write(rows, UiText::English()).find("data-chart=\"verdicts\""), std::string::npos);
    AppListOptions options;
    options.signatureCheck = true;
    options.components = true;
    const std::string html = Write(rows, UiText::English(), options);
    const auto verdicts = html.find("data-chart=\"verdicts\"");
    ASSERT_NE(verdicts, std::string::npos);
    // In words, the worst first, coloured by severity.
    EXPECT_LT(html.find("class=\"row sev-problem\" data-count=\"2\"", verdicts),
              html.find(">Not signed</span>", verdicts));
    // The verdict chart is ordered by severity, so the two modified apps come before the unsigned
    // one. Two of three gives the 66.7% checked below.
    EXPECT_LT(html.find(">Modified</span>", verdicts), html.find(">Not signed</span>", verdicts));
    EXPECT_NE(html.find(">2 (66.7%)</span>", verdicts), std::string::npos);
    const auto electron = html.find("data-chart=\"electron\"");
    ASSERT_NE(electron, std::string::npos);
    // Versions in version order: 9 before 10; each bar names its apps.
    EXPECT_LT(html.find(">9.4.4</span>", electron), html.find(">10.1.0</span>", electron));
    // Release 9.4.4 belongs to C alone, so its bar names a single app. Compared as plain text,
    // 10.1.0 would have come before 9.4.4, because the character 1 sorts before 9.
    EXPECT_NE(html.find("<span class=\"detail\"><bdi>C</bdi></span>", electron), std::string::npos);
}

// Counts, shares and sizes in the report's language; a size never parts from its unit.
TEST_F(HtmlReportTest, NumbersInTheReportsLanguage) {
    RecordList rows;
    // More than a thousand apps are needed for the count to show a thousands separator. The sizes
    // add up to 1001 x 1,234,567 = 1,235,801,567 bytes, shown as 1.24 GB in decimal units, while a
    // single app shows 1.2 MB.
    for (int i = 0; i < 1001; ++i) rows.push_back(App("A", 1234567, "X", "Intel", "Unknown"));
    // The expected pieces for each language, differing in separator, decimal mark and the space
    // before the percent sign. The bytes C2 A0 are a no-break space, which keeps a number and its
    // unit on one line.
    const struct {
        bool german;
        const char* apps;
        const char* share;
        const char* total;
        const char* cell;
    } cases[] = {
        {false, ">1,001</span><span class=\"label\">Apps</span><span class=\"share\">100.0%<",
         "(100.0%)", ">1.24\xC2\xA0GB<", ">1.2\xC2\xA0MB</td>"},
        {true,
         ">1.001</span><span class=\"label\">Apps</span><span class=\"share\">100,0\xC2\xA0%<",
         "(100,0\xC2\xA0%)", ">1,24\xC2\xA0GB<", ">1,2\xC2\xA0MB</td>"},
    };
    for (const auto& c : cases) {
        const std::string html = Write(rows, c.german ? UiText::German() : UiText::English());
        EXPECT_NE(html.find(c.apps), std::string::npos) << c.german;
        EXPECT_NE(html.find(c.share), std::string::npos) << c.german;
        EXPECT_NE(html.find(c.total), std::string::npos) << c.german;
        EXPECT_NE(html.find(c.cell), std::string::npos) << c.german;
    }
}

// Where the check gave a verdict the verdict marks the row, not the signing text: a modified
// Developer ID app is a problem, an ad hoc one has no Developer ID.
TEST_F(HtmlReportTest, RowsAndFiguresFollowTheVerdict) {
    // Signing text, verdict and the row's expected opening tag. The same signing text appears with
    // several verdicts to show that it has a say only when the verdict is empty: "Not Signed"
    // gives unsigned without a verdict, but no class at all with "valid" or "not-checked".
    const struct {
        const char* signature;
        const char* verdict;
        const char* row;
    } cases[] = {
        {"Developer ID Application: X", "modified", "<tr class=\"problem\">"},
        {"Developer ID Application: X", "untrusted", "<tr class=\"problem\">"},
        {"Not Signed", "broken", "<tr class=\"problem\">"},
        // Once the verdict is known, ad hoc and unsigned are a quiet fact, not alarm red.
        {"Developer ID Application: X", "valid-adhoc", "<tr class=\"notice\">"},
        {"Not Signed", "not-signed", "<tr class=\"notice\">"},
        {"Not Signed", "valid", "<tr>"},
        {"Not Signed", "not-checked", "<tr>"},
        {"Not Signed", "", "<tr class=\"unsigned\">"},
        {"Developer ID Application: X", "", "<tr>"},
    };
    AppListOptions options;
    options.signatureCheck = true;
    for (const auto& c : cases) {
        RecordList rows = {App("A", 1, c.signature, "Intel", "Unknown")};
        rows[0].Facts.SignatureCheck = c.verdict;
        const std::string html = Write(rows, UiText::English(), options);
        // Including the start of the first cell ties the class to a row of the app table, whose
        // name cell carries the path as its tooltip. This matters most for the cases that expect a
        // bare row tag.
        EXPECT_NE(html.find(std::string(c.row) + "<td title="), std::string::npos)
            << c.signature << " / " << c.verdict;
    }
    // One app for each outcome: A is a signature problem, B has no Developer ID, and C has a
    // signing text that its valid verdict overrules. Each of the two cards must therefore count 1,
    // although two records say "Not Signed".
    RecordList rows = {App("A", 1, "Developer ID Application: X", "Intel", "Unknown"),
                       App("B", 1, "Not Signed", "Intel", "Unknown"),
                       App("C", 1, "Not Signed", "Intel", "Unknown")};
    rows[0].Facts.SignatureCheck = "modified";
    rows[1].Facts.SignatureCheck = "valid-adhoc";
    rows[2].Facts.SignatureCheck = "valid";
    const std::string html = Write(rows, UiText::English(), options);
    // Neither the card nor the chart of the signing text, which the verdicts contradict.
    EXPECT_EQ(html.find("data-metric=\"unsigned\""), std::string::npos);
    EXPECT_EQ(html.find("data-chart=\"signature\""), std::string::npos);
    // The card without alarm colour has the plain class "card", unlike the signature problems card
    // below it. Its data-set number is 2, the one the unsigned card has in a report without
    // verdicts: numbers follow the cards present and are not fixed to a metric.
    EXPECT_NE(
        html.find("<button type=\"button\" class=\"card\" data-metric=\"nodeveloperid\" "
                  "data-set=\"2\"><span class=\"value\">1</span>"
                  "<span class=\"label\">No Developer ID</span><span class=\"share\">33.3%</span>"
                  "<span class=\"note\">Signed ad hoc"),
        std::string::npos);
    EXPECT_NE(
        html.find("class=\"card sev-problem\" data-metric=\"signatureproblems\" data-set=\"3\">"
                  "<span class=\"value\">1<"),
        std::string::npos);
    // The problem cell is marked by a sign, not by colour alone.
    EXPECT_NE(html.find("<td class=\"sev-problem\"><span class=\"mark\" aria-hidden=\"true\">"
                        "\xE2\x9A\xA0\xEF\xB8\x8E</span>\xC2\xA0Modified</td>"),
              std::string::npos);
    const nlohmann::json data = Data(html);
    // The selection lists row indices counted from 0, so the 1 means app B and not a count of one.
    EXPECT_EQ(data["sets"][2]["rows"], nlohmann::json::array({1}));
    EXPECT_EQ(data["sets"][3]["label"], "Signature Problems");
}

// The added columns and views appear when the scan carries their data, after the window's.
TEST_F(HtmlReportTest, AddedColumnsAndViewsWhenTheirDataExists) {
    // Neither app carries a verdict or a components result yet, so this first page shows what the
    // report looks like before the added data exists. The same records are then filled in and
    // written again.
    RecordList rows = {App("A", 1, "X", "Intel", "Unknown"), App("B", 1, "X", "Intel", "Unknown")};
    std::string html = Write(rows, UiText::English());
    EXPECT_EQ(html.find("Signature Check</button>"), std::string::npos);
    EXPECT_EQ(html.find(">Signature Problems</option>"), std::string::npos);

    rows[0].Facts.SignatureCheck = "broken";
    rows[1].Facts.SignatureCheck = "valid";
    for (AppRecord& r : rows) r.Facts.ComponentsScanned = true;
    rows[0].Facts.ElectronVersion = "3.1.0";
    rows[1].Facts.UpdateFeedURL = "http://example.com/cast.xml";
    rows[1].Facts.UpdateFeedInsecure = 1;
    // Written with the default options: the data in the records is enough to bring these columns
    // and views, with no option set.
    html = Write(rows, UiText::German());
    // Column titles are searched from the table head on, so the same words in a card, chart or
    // fact above the table cannot stand in for a header.
    const auto head = html.find("<thead>");
    EXPECT_LT(html.find("Notarisiert</button>", head), html.find("Signaturprüfung</button>", head));
    EXPECT_LT(html.find("Signaturprüfung</button>", head),
              html.find("Electron-Version</button>", head));
    EXPECT_LT(html.find("Electron-Version</button>", head),
              html.find("Update-Feed</button>", head));
    // Verdicts in words, never the file's tokens.
    EXPECT_NE(html.find(">\xC2\xA0"
                        "Beschädigt</td>"),
              std::string::npos);
    EXPECT_NE(html.find(">Gültig (Zertifikat)</td>"), std::string::npos);
    EXPECT_EQ(html.find(">broken<"), std::string::npos);
    // Index 15 follows the window's own views 0 to 14. It goes to whichever added view comes
    // first, here the signature problems; with the launch agents option on, that view takes the
    // number instead. Code must not treat 15 as a fixed meaning.
    EXPECT_NE(html.find("<option value=\"15\" data-note=\"Apps, bei denen"), std::string::npos);
    EXPECT_NE(html.find(">Veraltetes Electron</option><option value=\"17\""), std::string::npos);
    const nlohmann::json data = Data(html);
    // Entries 15 to 17: signature problems, outdated Electron, insecure feeds.
    EXPECT_EQ(data["rows"][0][0].get<int64_t>() >> 15, 0b011);
    // The shift drops the window's own views. App A, broken and with an old Electron, has bits 15
    // and 16, which leaves 3; app B has a valid signature and an insecure feed, so bit 17 alone
    // remains and gives 4.
    EXPECT_EQ(data["rows"][1][0].get<int64_t>() >> 15, 0b100);
}

TEST_F(HtmlReportTest, VersionsSortAsVersions) {
    RecordList rows;
    // As text or as a decimal number, 1.10 would come before 1.2; as a version its second part is
    // ten and belongs after 1.9.1. The empty version stands for an app that states none and sorts
    // first.
    for (const char* v : {"1.10", "10.0", "1.2", "", "1.9.1"}) {
        rows.push_back(testing::RecordOf("A").Version(v));
    }
    const nlohmann::json data = Data(Write(rows, UiText::English()));
    std::vector<std::pair<int64_t, std::string>> keyed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Entry 3 is the version column: column 1 after the two leading entries. Sorting the pairs
        // then orders the texts by the keys the page itself compares.
        keyed.emplace_back(data["rows"][i][3].get<int64_t>(), rows[i].Facts.Version);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> order;
    for (const auto& k : keyed) order.push_back(k.second);
    EXPECT_EQ(order, (std::vector<std::string>{"", "1.2", "1.9.1", "1.10", "10.0"}));
}

// The report's own style block: allowed by the policy, one width per column, and the printed
// running title and date as CSS strings that no host name can end.
TEST_F(HtmlReportTest, PageStyleIsAllowedAndCarriesTheRunningTitle) {
    RecordList rows = {App("A", 1, "X", "Intel", "Unknown")};
    HtmlReportFacts facts;
    // The name tries to end the CSS string, the rule and the style element in turn, and then to
    // open a script.
    facts.HostName = "mac\"}</style><script>x";
    facts.ScanTime = "2026-03-14 15:42:10";
    facts.ScanZone = "UTC+01:00";
    std::ostringstream out;
    ASSERT_TRUE(WriteHtmlReport(out, rows, facts, UiText::German()));
    const std::string html = out.str();
    // The page has two style elements in a row, first the embedded style sheet and then the one
    // made for this report. The offset of 16 added below is the length of this search text and
    // leads to the first character of the second one's content.
    const auto open = html.find("</style>\n<style>");
    ASSERT_NE(open, std::string::npos);
    const auto begin = open + 16;
    const std::string style = html.substr(begin, html.find("</style>", begin) - begin);
    // The policy is computed again from the style cut out of the page, so this fails if even one
    // byte differs between what was hashed and what was written. The policy contains single quotes
    // and sits in an attribute, hence the escaping.
    EXPECT_NE(html.find("content=\"" + HtmlEscapeAttribute(HtmlReportPolicy(style)) + "\""),
              std::string::npos);
    EXPECT_EQ(style.find('<'), std::string::npos);
    // Quote, brace and angle brackets appear as CSS escapes of six hex digits. Six is the most
    // that CSS reads for one escape, so a following letter such as c or e cannot be taken as part
    // of the number.
    EXPECT_NE(style.find("@top-left{content:\"Pivra App-Inventar \xE2\x80\x93 mac\\000022\\00007D"
                         "\\00003C/style\\00003E\\00003Cscript\\00003Ex\"}"),
              std::string::npos)
        << style;
    EXPECT_NE(style.find("@top-right{content:\"2026-03-14 15:42:10 UTC+01:00\"}"),
              std::string::npos);
    EXPECT_NE(style.find("content:\"Seite \" counter(page) \" von \" counter(pages)"),
              std::string::npos);
    EXPECT_NE(html.find("<dd>2026-03-14 15:42:10 UTC+01:00</dd>"), std::string::npos);
    // As many tracks as columns, on screen and on paper.
    const auto grid = style.find("grid-template-columns:") + 22;
    const std::string tracks = style.substr(grid, style.find('}', grid) - grid);
    // The count starts at 1 because tracks are separated by spaces, one fewer than there are
    // tracks. Spaces inside parentheses belong to a function's arguments, so the depth keeps them
    // from being counted.
    std::size_t count = 1, depth = 0;
    for (const char ch : tracks) {
        if (ch == '(') ++depth;
        if (ch == ')') --depth;
        if (ch == ' ' && depth == 0) ++count;
    }
    EXPECT_EQ(count, 11u) << tracks;
    // Paper has room for fewer: type, sandbox and App Store stay off it.
    const auto print = style.find("@media print{");
    ASSERT_NE(print, std::string::npos);
    EXPECT_NE(style.find("#apps col:nth-child(3),#apps th:nth-child(3),#apps td:nth-child(3),"
                         "#apps col:nth-child(10),#apps th:nth-child(10),#apps td:nth-child(10),"
                         "#apps col:nth-child(11),#apps th:nth-child(11),#apps td:nth-child(11)"
                         "{display:none}",
                         print),
              std::string::npos)
        << style;
    EXPECT_NE(style.find("#apps col:nth-child(9){width:", print), std::string::npos);
    // With the opening brace directly after the selector, these texts match a width rule for that
    // one column but not the list that hides columns, where a comma or another selector follows.
    // Hidden columns must have no width, on screen styles included.
    for (const char* gone : {"#apps col:nth-child(3){", "#apps col:nth-child(11){"}) {
        EXPECT_EQ(style.find(gone), std::string::npos) << gone;
    }
    // Verdicts, dates, types and versions keep together on screen and on paper.
    EXPECT_NE(style.find("#apps td:nth-child(2),#apps td:nth-child(3),#apps td:nth-child(4),"
                         "#apps td:nth-child(5),#apps td:nth-child(6),#apps td:nth-child(9),"
                         "#apps td:nth-child(10),#apps td:nth-child(11){white-space:nowrap}"),
              std::string::npos)
        << style;
}

// With --check-updates: a card, a chart and a column; the feed's text only as text.
TEST_F(HtmlReportTest, UpdatesCardChartAndColumnWhenTheCheckRan) {
    RecordList rows = {App("A", 1000, "Not Signed", "Intel", "Unknown"),
                       App("B", 3000, "Developer ID Application: Z", "Universal", "Unknown"),
                       App("C", 2000, "Developer ID Application: Z", "Universal", "Unknown")};
    rows[0].Facts.UpdateStatus = "no-source";
    rows[1].Facts.UpdateStatus = "available";
    // The latest version comes from a feed, so it is outside text like an app's name and gets the
    // same treatment in its cell.
    rows[1].Facts.LatestVersion = "</script><script>alert(1)</script>";
    rows[2].Facts.UpdateStatus = "available";
    rows[2].Facts.LatestVersion = "2.4";
    // Unlike signature verdicts, update results in the records are not enough: without the option
    // there is no card, column or view.
    const std::string without = Write(rows, UiText::English());
    EXPECT_EQ(without.find("data-metric=\"updates\""), std::string::npos);
    EXPECT_EQ(without.find("Latest Version"), std::string::npos);
    EXPECT_EQ(without.find("Updates Available"), std::string::npos);
    AppListOptions options;
    options.updates = true;
    const std::string html = Write(rows, UiText::English(), options);
    const auto card = html.find("data-metric=\"updates\" data-set=");
    ASSERT_NE(card, std::string::npos);
    // Both searches start at the card, and equal positions mean that the first value found there
    // is the 2. Searching for the 2 alone could have matched a later card.
    EXPECT_EQ(html.find("<span class=\"value\">", card),
              html.find("<span class=\"value\">2<", card));
    EXPECT_NE(html.find("Updates available"), std::string::npos);
    EXPECT_NE(html.find("Updates checked"), std::string::npos);
    const auto chart = html.find("data-chart=\"updates\"");
    ASSERT_NE(chart, std::string::npos);
    // In words, the ones to act on first; an update marked more quietly than a fault.
    EXPECT_LT(html.find("class=\"row sev-update\" data-count=\"2\"", chart),
              html.find(">No update source</span>", chart));
    EXPECT_NE(html.find("class=\"card sev-update\" data-metric=\"updates\""), std::string::npos);
    EXPECT_NE(html.find("<tr class=\"update\"><td title=\"/Applications/x.app\">C</td>"),
              std::string::npos);
    EXPECT_NE(html.find("<td class=\"sev-update\">Update available</td>"), std::string::npos);
    EXPECT_LT(html.find(">Update available</span>", chart),
              html.find(">No update source</span>", chart));
    // The record's own token must not leak into the chart; the reader sees "Update available"
    // instead.
    EXPECT_EQ(html.find(">available</span>", chart), std::string::npos);
    EXPECT_NE(html.find(">2 (66.7%)</span>", chart), std::string::npos);
    EXPECT_NE(html.find("<button type=\"button\">Latest Version</button>"), std::string::npos);
    EXPECT_NE(html.find("<button type=\"button\">Update Status</button>"), std::string::npos);
    EXPECT_NE(html.find("<option value=\"15\" data-note="), std::string::npos);
    EXPECT_NE(html.find(">Updates Available</option>"), std::string::npos);
    EXPECT_NE(html.find(">2.4</td>"), std::string::npos);
    EXPECT_EQ(html.find("<script>alert(1)"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)"), std::string::npos);

    const std::string german = Write(rows, UiText::German(), options);
    EXPECT_NE(german.find("<button type=\"button\">Neueste Version</button>"), std::string::npos);
    EXPECT_NE(german.find(">Update verfügbar</span>"), std::string::npos);
    EXPECT_NE(german.find(">Updates verfügbar</option>"), std::string::npos);
    EXPECT_NE(german.find("Updates geprüft"), std::string::npos);
}

// Why a check failed has a column of its own, once some check failed.
TEST_F(HtmlReportTest, FailureReasonColumnWhenACheckFailed) {
    RecordList rows = {App("A", 1000, "Not Signed", "Intel", "Unknown"),
                       App("B", 3000, "Developer ID Application: Z", "Universal", "Unknown")};
    rows[0].Facts.UpdateStatus = "current";
    rows[1].Facts.UpdateStatus = "current";
    AppListOptions options;
    options.updates = true;
    EXPECT_EQ(Write(rows, UiText::English(), options).find("Check Failure"), std::string::npos);
    rows[1].Facts.UpdateStatus = "failed";
    rows[1].Facts.UpdateFailure = "HTTP status 404 <b>";
    const std::string html = Write(rows, UiText::English(), options);
    EXPECT_NE(html.find("<button type=\"button\">Check Failure</button>"), std::string::npos);
    EXPECT_NE(html.find(">HTTP status 404 &lt;b&gt;</td>"), std::string::npos);
    EXPECT_NE(Write(rows, UiText::German(), options)
                  .find("<button type=\"button\">Prüfungsfehler</button>"),
              std::string::npos);
    // Without the check's option the reason is not shown.
    EXPECT_EQ(Write(rows, UiText::English()).find("Check Failure"), std::string::npos);
}

// A row's colour follows its most severe known fact.
TEST_F(HtmlReportTest, RowColourFollowsTheMostSevereFact) {
    // The cases rank the row classes: problem, then unsigned, then update, then notice, then none.
    // An insecure feed counts as a problem even with a valid signature, while a failed update
    // check leaves the row unmarked.
    const struct {
        const char* signature;
        const char* verdict;
        const char* feed;
        const char* update;
        const char* row;
    } cases[] = {
        // A fault outranks everything, whichever fact it is.
        {"Developer ID Application: X", "modified", "", "available", "<tr class=\"problem\">"},
        {"Developer ID Application: X", "valid", "http://x.example/cast.xml", "",
         "<tr class=\"problem\">"},
        {"Not Signed", "", "http://x.example/cast.xml", "", "<tr class=\"problem\">"},
        // Unsigned before any check looked: red, above an update.
        {"Not Signed", "", "", "available", "<tr class=\"unsigned\">"},
        // An update is a quieter mark, above the known ad hoc signature.
        {"Developer ID Application: X", "valid-adhoc", "https://x.example/cast.xml", "available",
         "<tr class=\"update\">"},
        {"Developer ID Application: X", "", "", "current", "<tr>"},
        {"Developer ID Application: X", "valid", "https://x.example/cast.xml", "failed", "<tr>"},
    };
    AppListOptions options;
    options.updates = true;
    for (const auto& c : cases) {
        RecordList rows = {App("A", 1, c.signature, "Intel", "Unknown")};
        rows[0].Facts.SignatureCheck = c.verdict;
        rows[0].Facts.UpdateFeedURL = c.feed;
        // Hand-made records do not pass through the scan that would set this flag, so it is
        // derived from the address. The colon matters: "https:" also begins with "http", but has
        // an s where the colon would be.
        rows[0].Facts.UpdateFeedInsecure = std::string_view(c.feed).starts_with("http:");
        rows[0].Facts.UpdateStatus = c.update;
        const std::string html = Write(rows, UiText::English(), options);
        EXPECT_NE(html.find(std::string(c.row) + "<td title="), std::string::npos)
            << c.signature << " / " << c.verdict << " / " << c.feed << " / " << c.update;
    }
    // Records that carry an update status from elsewhere (a baseline) while this report shows
    // no update check: no update mark.
    RecordList rows = {App("A", 1, "Developer ID Application: X", "Intel", "Unknown")};
    rows[0].Facts.UpdateStatus = "available";
    EXPECT_NE(Write(rows, UiText::English()).find("<tr><td title="), std::string::npos);
}

// A check that did not reach every app says how many it checked, never a share of all apps,
// and its chart has a bar for the apps it left out, so the bars add up to every app.
TEST_F(HtmlReportTest, PartialCheckIsSaidAsPartial) {
    RecordList rows = {App("A", 1, "Developer ID Application: X", "Intel", "Unknown"),
                       App("B", 1, "Developer ID Application: X", "Intel", "Unknown"),
                       App("C", 1, "Not Signed", "Intel", "Unknown"),
                       App("D", 1, "Not Signed", "Intel", "Unknown")};
    // A and B have a verdict, C and D have none, and A alone has an update result. The signature
    // check thus reached 2 of 4 apps and the update check 1 of 4, so the two cannot be confused in
    // the page.
    rows[0].Facts.SignatureCheck = "modified";
    rows[1].Facts.SignatureCheck = "valid";
    rows[0].Facts.UpdateStatus = "available";
    AppListOptions options;
    options.signatureCheck = true;
    options.updates = true;
    HtmlReportFacts facts = Facts(options);
    // Only the signature check is marked as stopped. The update check is just as incomplete, but
    // its texts must not say so, and the tooltip of its extra bar gives a different reason.
    facts.SignatureCheckStopped = true;
    const std::string html = Write(rows, UiText::English(), facts);
    EXPECT_NE(html.find("<br>Signatures checked: 2 of 4 (stopped)<br>"), std::string::npos);
    EXPECT_NE(html.find("<br>Updates checked: 1 of 4</dd>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"label\">Signature problems</span><span class=\"share\">"
                        "checked 2 of 4 (stopped)</span>"),
              std::string::npos);
    EXPECT_NE(html.find("<span class=\"label\">Updates available</span><span class=\"share\">"
                        "checked 1 of 4</span>"),
              std::string::npos);
    const auto verdicts = html.find("data-chart=\"verdicts\"");
    ASSERT_NE(verdicts, std::string::npos);
    // The bar is located by its tooltip and the later searches start there. It comes after the
    // real verdicts and holds the two apps without one, 50.0% of four; in the updates chart the
    // same bar holds three, 75.0%.
    const auto bar =
        html.find("title=\"The check was stopped before it reached these apps", verdicts);
    ASSERT_NE(bar, std::string::npos);
    EXPECT_LT(html.find(">Valid (certificate)</span>", verdicts), bar);
    EXPECT_NE(html.find("<span class=\"label\">Not checked in this run</span>", bar),
              std::string::npos);
    EXPECT_NE(html.find(">2 (50.0%)</span>", bar), std::string::npos);
    EXPECT_NE(html.find("<dt>Not checked in this run</dt><dd>The check was stopped", verdicts),
              std::string::npos);
    const auto updates = html.find("data-chart=\"updates\"");
    ASSERT_NE(updates, std::string::npos);
    EXPECT_NE(html.find("title=\"The check did not run on these apps; they have no result.\">"
                        "<span class=\"label\">Not checked in this run</span>",
                        updates),
              std::string::npos);
    EXPECT_NE(html.find(">3 (75.0%)</span>", updates), std::string::npos);
    // The bar selects exactly the apps without a verdict.
    const nlohmann::json data = Data(html);
    // Without this flag the loop would pass in silence if no selection had the expected label.
    bool found = false;
    for (const auto& set : data["sets"]) {
        if (set["label"] == "Signature check: Not checked in this run") {
            EXPECT_EQ(set["rows"], nlohmann::json::array({2, 3}));
            found = true;
        }
    }
    EXPECT_TRUE(found);

    const std::string german = Write(rows, UiText::German(), facts);
    EXPECT_NE(german.find("Signaturen geprüft: 2 von 4 (abgebrochen)"), std::string::npos);
    EXPECT_NE(german.find("<span class=\"share\">geprüft: 2 von 4 (abgebrochen)</span>"),
              std::string::npos);
    EXPECT_NE(german.find(">In diesem Lauf nicht geprüft</span>"), std::string::npos);

    // Every app checked: as before, a share of all apps and no extra bar.
    for (AppRecord& r : rows) r.Facts.SignatureCheck = "valid";
    // The facts still say that the check was stopped, yet each app now has a verdict, so nothing
    // is partial and the remark disappears. The update results are unchanged and stay partial.
    const std::string whole = Write(rows, UiText::English(), facts);
    EXPECT_NE(whole.find("<br>Signatures checked<br>"), std::string::npos);
    EXPECT_NE(whole.find("<span class=\"label\">Signature problems</span><span class=\"share\">"
                         "0.0%</span>"),
              std::string::npos);
    // The updates chart still has its extra bar, so the page cannot simply be searched for the
    // words. Both searches must hit the same place: a bar left in the verdict chart, which comes
    // first, would give the first search an earlier hit.
    EXPECT_EQ(whole.find("Not checked in this run</span>", whole.find("data-chart=\"verdicts\"")),
              whole.find("Not checked in this run</span>", whole.find("data-chart=\"updates\"")));
}

// Where the stored flag and the components probe count Electron apps differently, the chart and
// the view say which counts what; where they agree, nothing is added.
TEST_F(HtmlReportTest, ElectronCountsSayWhichTheyCount) {
    RecordList rows = {App("A", 1, "X", "Intel", "Unknown"), App("B", 1, "X", "Intel", "Unknown"),
                       App("C", 1, "X", "Intel", "Unknown")};
    // All three apps were probed, but the two sources disagree: the probe found a framework in A
    // and B, the stored flag marks A alone, and C has neither. The view takes an app that has
    // either, hence 2.
    for (AppRecord& r : rows) r.Facts.ComponentsScanned = true;
    rows[0].Facts.IsElectronApp = 1;
    rows[0].Facts.ElectronVersion = "30.0.1";
    rows[1].Facts.ElectronVersion = "30.0.1";
    AppListOptions options;
    options.components = true;
    const std::string html = Write(rows, UiText::English(), options);
    // The literal is split after \x9C because a hex escape takes as many hex digits as follow it,
    // and the E of "Electron" is one. The same text is expected under the chart and as the note of
    // the view.
    const std::string note =
        "2 apps carry an Electron framework (found by the components probe); the stored "
        "IsElectronApp flag counts 1. The view \xE2\x80\x9C"
        "Electron Apps\xE2\x80\x9D counts "
        "either: 2.";
    EXPECT_NE(html.find("<p class=\"note\">" + note + "</p></figure>"), std::string::npos);
    EXPECT_NE(html.find(" data-note=\"" + note + "\">Electron Apps</option>"), std::string::npos);

    // Now both sources count the same two apps, and the explanation must disappear from the chart
    // and the view alike.
    rows[1].Facts.IsElectronApp = 1;
    const std::string agreed = Write(rows, UiText::English(), options);
    EXPECT_EQ(agreed.find("IsElectronApp"), std::string::npos);
}

// Bundle texts in the report: controls shown as the window shows them; names in a list of names
// each isolated.
TEST_F(HtmlReportTest, BidirectionalNamesCannotTurnTheirNeighbours) {
    RecordList rows = {App("\xE2\x80\xAEgnp.exe", 1, "X", "Intel", "Unknown"),
                       App("\xD8\xAA\xD8\xB7\xD8\xA8\xD9\x8A\xD9\x82", 2, "X", "Intel", "Unknown")};
    for (AppRecord& r : rows) {
        r.Facts.ComponentsScanned = true;
        r.Facts.ElectronVersion = "30.0.1";
        r.Facts.IsElectronApp = 1;
    }
    // The whole page is searched, data block included. ScriptJsonString by itself lets the
    // override through, so labels that go into the data must have it replaced before they get
    // there.
    const std::string html = Write(rows, UiText::English());
    // Nowhere, not even in the chip that names a selected bar.
    EXPECT_EQ(html.find("\xE2\x80\xAE"), std::string::npos);
    EXPECT_NE(html.find(">\xEF\xBF\xBDgnp.exe</td>"), std::string::npos);
    // Both apps have the same Electron release and so share one bar, which puts a name with a
    // replaced override beside an Arabic one. The bdi elements keep the direction of one name from
    // reordering the comma or the other name.
    EXPECT_NE(html.find("<span class=\"detail\"><bdi>\xEF\xBF\xBDgnp.exe</bdi>, <bdi>"
                        "\xD8\xAA\xD8\xB7\xD8\xA8\xD9\x8A\xD9\x82</bdi></span>"),
              std::string::npos);
}

TEST_F(HtmlReportTest, GermanReport) {
    const std::string html = Write({App("A", 1, "X", "Intel", "Unknown")}, UiText::German());
    EXPECT_NE(html.find("<html lang=\"de\">"), std::string::npos);
    EXPECT_NE(html.find("<h1>Pivra App-Inventar</h1>"), std::string::npos);
    EXPECT_NE(html.find("<option value=\"1\">Nicht signierte Apps</option>"), std::string::npos);
    EXPECT_NE(html.find("Erweiterte App-Ordner scannen: Nein"), std::string::npos);
    // The placeholders stay unfilled in the written page, since the numbers depend on the filter
    // and view the reader picks.
    EXPECT_NE(html.find("{shown} von {total} Apps angezeigt"), std::string::npos);
    // The scanner's fixed words in German too.
    const std::string table =
        Write({App("B", 1, "Unsigned or Unknown", "Universal", "Unknown")}, UiText::German());
    // Type and architecture are stored in English and translated for display. The test on the next
    // lines does the same for the date and the signing text, and expects an empty cell between
    // them.
    EXPECT_NE(table.find(">Desktop-App</td><td>Universell</td>"), std::string::npos);
    EXPECT_NE(table.find("<td>Unbekannt</td><td></td><td>Nicht signiert oder unbekannt</td>"),
              std::string::npos);
}

TEST_F(HtmlReportTest, NoAppsStillMakesAPage) {
    // An empty list must not lead to a division by zero in the shares or to missing parts: the
    // table body, the data array and the card with its selection 0 are still written.
    const std::string html = Write({}, UiText::English());
    EXPECT_NE(html.find("<tbody>\n</tbody>"), std::string::npos);
    EXPECT_NE(html.find("\"rows\":[]"), std::string::npos);
    EXPECT_NE(html.find("data-metric=\"apps\" data-set=\"0\"><span class=\"value\">0<"),
              std::string::npos);
    // The last 8 characters are the closing tag of 7 and a line break, which shows that the page
    // was written through to its end.
    EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");
}

}  // namespace
}  // namespace pivra
