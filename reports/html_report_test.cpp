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

struct EscapeCase {
    const char* input;
    const char* text;       // element text
    const char* attribute;  // double-quoted attribute value
    const char* script;     // inside a JSON string in a script data block
};

TEST(HtmlEscape, EachContext) {
    const EscapeCase cases[] = {
        {"plain", "plain", "plain", "plain"},
        {"a & b", "a &amp; b", "a &amp; b", "a \\u0026 b"},
        {"</script><script>alert(1)</script>", "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;",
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
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(HtmlEscapeText(c.input), c.text) << c.input;
        EXPECT_EQ(HtmlEscapeAttribute(c.input), c.attribute) << c.input;
        EXPECT_EQ(ScriptJsonString(c.input), c.script) << c.input;
    }
}

// Whatever the input, a JSON reader gets the text back and no byte can close the block.
TEST(HtmlEscape, ScriptStringsReadBackAsTheirText) {
    for (const std::string input : {"</script>", "a\"b\\c", "\x01\x1F", "x\xE2\x80\xA8y", "&<>"}) {
        const std::string quoted = '"' + ScriptJsonString(input) + '"';
        EXPECT_EQ(quoted.find_first_of("<>&"), std::string::npos);
        EXPECT_EQ(nlohmann::json::parse(quoted).get<std::string>(), input);
    }
}

TEST(HtmlReportPolicy, AllowsOnlyTheReportsOwnStyleAndScript) {
    // The embedded files must not end their own element early.
    EXPECT_EQ(std::string(kReportJs).find("</"), std::string::npos);
    EXPECT_EQ(std::string(kReportCss).find("</"), std::string::npos);
    const std::string policy = HtmlReportPolicy();
    EXPECT_EQ(policy.rfind("default-src 'none'; script-src 'sha256-", 0), 0u) << policy;
    EXPECT_NE(policy.find("'; style-src 'sha256-"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe"), std::string::npos);
    EXPECT_EQ(policy.find("http"), std::string::npos);
}

AppRecord App(std::string name, int64_t size, std::string signature, std::string arch,
              std::string date) {
    return testing::RecordOf(std::move(name))
        .Size(size)
        .Signature(std::move(signature))
        .Arch(std::move(arch))
        .Created(std::move(date))
        .Path("/Applications/x.app");
}

class HtmlReportTest : public ::testing::Test {
protected:
    std::string Write(const RecordList& rows, const UiText& texts, AppListOptions options = {}) {
        HtmlReportFacts facts;
        facts.HostName = "mac<1>";
        facts.ScanTime = "2026-03-14 15:42:10";
        facts.Roots = {"/Applications/", "/Users/a&b/Applications/"};
        facts.options = options;
        facts.localNow = ParseRecordDate("2026-03-14 15:42:10");
        facts.PivraVersion = "1.0.0";
        std::ostringstream out;
        EXPECT_TRUE(WriteHtmlReport(out, rows, facts, texts));
        return out.str();
    }
    static nlohmann::json Data(const std::string& html) {
        const std::string open = "<script type=\"application/json\" id=\"pivra-data\">";
        const auto from = html.find(open);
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
    rows[1].Facts.FullPath = "/Applications/\"><img src=x onerror=alert(3)>.app";
    const std::string html = Write(rows, UiText::English());
    // Two script elements: the data block and the report's own; no third.
    std::size_t scripts = 0;
    for (auto at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) {
        ++scripts;
    }
    EXPECT_EQ(scripts, 2u);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("<td class=\"name\" title=\"/Applications/&quot;&gt;&lt;img src=x onerror=alert(3)&gt;.app\">"
                        "&lt;img src=x onerror=alert(2)&gt;</td>"),
              std::string::npos);
    EXPECT_NE(html.find("mac&lt;1&gt;"), std::string::npos);
    EXPECT_NE(html.find("/Users/a&amp;b/Applications/"), std::string::npos);
    const nlohmann::json data = Data(html);
    ASSERT_EQ(data["rows"].size(), 2u);
    EXPECT_EQ(data["rows"][0][1].get<std::string>().rfind("</script><script>alert(1)</script>\n", 0), 0u);
}

TEST_F(HtmlReportTest, ViewBitsAreTheWindowsInclusionTests) {
    RecordList rows = {App("Intel", 1, "Not Signed", "Intel", "2026-03-10 00:00:00"),
                       App("Arm", 2, "Developer ID Application: Y", "Apple Silicon", "2020-01-01 00:00:00")};
    rows[1].Facts.uses_camera = 1;
    rows[1].Facts.IsElectronApp = 1;
    rows[1].Facts.LaunchCount = 9;
    rows[0].Facts.LaunchCount = 1;
    rows[0].Facts.LaunchAgent = 1;
    const nlohmann::json off = Data(Write(rows, UiText::English()));
    // Drop-down indices: 0 All, 1 Unsigned, 5 Intel, 6 Silicon, 8 Electron, 10 LowUsage,
    // 11 RecentAdds, 12 Camera, 15 LaunchAgents (only with the option on).
    const int64_t intel = off["rows"][0][0], arm = off["rows"][1][0];
    EXPECT_EQ(intel, (1 << 0) | (1 << 1) | (1 << 5) | (1 << 10) | (1 << 11));
    EXPECT_EQ(arm, (1 << 0) | (1 << 6) | (1 << 8) | (1 << 12));
    const nlohmann::json on = Data(Write(rows, UiText::English(), true));
    EXPECT_EQ(on["rows"][0][0].get<int64_t>(), intel | (1 << 15));
}

TEST_F(HtmlReportTest, SortKeysFollowTheListsComparison) {
    RecordList rows = {App("zoom", 300, "X", "Intel", "Unknown"),
                       App("Alpha", 100, "X", "Intel", "2021-05-01 10:00:00"),
                       App("Zoom", 200, "X", "Intel", "2019-05-01 10:00:00"),
                       App("\xC3\x84rger", 50, "X", "Intel", "2024-05-01 10:00:00")};
    const nlohmann::json data = Data(Write(rows, UiText::English()));
    auto key = [&](std::size_t row, std::size_t column) {
        return data["rows"][row][2 + column].get<int64_t>();
    };
    // Names: case folded (zoom and Zoom tie), code units after ASCII ("Ä" after "z").
    EXPECT_LT(key(1, 0), key(0, 0));
    EXPECT_EQ(key(0, 0), key(2, 0));
    EXPECT_GT(key(3, 0), key(0, 0));
    // Sizes by value; dates chronological with Unknown after every date.
    EXPECT_EQ(key(0, 4), 300);
    EXPECT_LT(key(2, 5), key(1, 5));
    EXPECT_LT(key(1, 5), key(3, 5));
    EXPECT_GT(key(0, 5), key(3, 5));
}

TEST_F(HtmlReportTest, FiguresAndChartsCarryTheSummaryCounts) {
    RecordList rows = {App("A", 1000, "Not Signed", "Intel", "2024-01-01 00:00:00"),
                       App("B", 3000, "Developer ID Application: Z", "Universal", "2024-06-01 00:00:00"),
                       App("C", 2000, "Developer ID Application: Z", "Apple Silicon", "Unknown")};
    rows[1].Facts.IsNotarized = 1;
    const std::string html = Write(rows, UiText::English());
    EXPECT_NE(html.find("data-metric=\"intel\"><span class=\"value\">1</span><span class=\"label\">"
                        "Intel-only</span><span class=\"share\">33.3%</span>"),
              std::string::npos);
    EXPECT_NE(html.find("data-metric=\"unsigned\"><span class=\"value\">1<"), std::string::npos);
    EXPECT_NE(html.find("data-metric=\"launchagents\"><span class=\"value\">\xE2\x80\x93<"),
              std::string::npos);
    EXPECT_NE(html.find(">Signed</text>"), std::string::npos);
    EXPECT_NE(html.find(">2 (66.7%)</text>"), std::string::npos);
    // Years: 2024 twice, one unknown date.
    EXPECT_NE(html.find(">2024</text>"), std::string::npos);
    EXPECT_NE(html.find(">Unknown</text>"), std::string::npos);
    // The largest app comes first with its share of the total size.
    const auto largest = html.find("data-chart=\"largest\"");
    ASSERT_NE(largest, std::string::npos);
    EXPECT_LT(html.find(">B</text>", largest), html.find(">C</text>", largest));
    EXPECT_NE(html.find("(50.0%)</text>", largest), std::string::npos);
    EXPECT_NE(html.find("<tr class=\"unsigned\"><td class=\"name\" title="), std::string::npos);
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
    EXPECT_EQ(Write(rows, UiText::English()).find("data-chart=\"verdicts\""), std::string::npos);
    AppListOptions options;
    options.signatureCheck = true;
    options.components = true;
    const std::string html = Write(rows, UiText::English(), options);
    const auto verdicts = html.find("data-chart=\"verdicts\"");
    ASSERT_NE(verdicts, std::string::npos);
    EXPECT_LT(html.find(">modified</text>", verdicts), html.find(">not-signed</text>", verdicts));
    EXPECT_NE(html.find(">2 (66.7%)</text>", verdicts), std::string::npos);
    const auto electron = html.find("data-chart=\"electron\"");
    ASSERT_NE(electron, std::string::npos);
    // Versions in version order: 9 before 10.
    EXPECT_LT(html.find(">9.4.4</text>", electron), html.find(">10.1.0</text>", electron));
}

// With --check-updates: a card, a chart and a column; the feed's text only as text.
TEST_F(HtmlReportTest, UpdatesCardChartAndColumnWhenTheCheckRan) {
    RecordList rows = {App("A", 1000, "Not Signed", "Intel", "Unknown"),
                       App("B", 3000, "Developer ID Application: Z", "Universal", "Unknown"),
                       App("C", 2000, "Developer ID Application: Z", "Universal", "Unknown")};
    rows[0].Facts.UpdateStatus = "no-source";
    rows[1].Facts.UpdateStatus = "available";
    rows[1].Facts.LatestVersion = "</script><script>alert(1)</script>";
    rows[2].Facts.UpdateStatus = "available";
    rows[2].Facts.LatestVersion = "2.4";
    const std::string without = Write(rows, UiText::English());
    EXPECT_EQ(without.find("data-metric=\"updates\""), std::string::npos);
    EXPECT_EQ(without.find("Latest version"), std::string::npos);
    AppListOptions options;
    options.updates = true;
    const std::string html = Write(rows, UiText::English(), options);
    EXPECT_NE(html.find("data-metric=\"updates\"><span class=\"value\">2<"), std::string::npos);
    EXPECT_NE(html.find("Updates available"), std::string::npos);
    EXPECT_NE(html.find("Updates checked"), std::string::npos);
    const auto chart = html.find("data-chart=\"updates\"");
    ASSERT_NE(chart, std::string::npos);
    EXPECT_LT(html.find(">available</text>", chart), html.find(">no-source</text>", chart));
    EXPECT_NE(html.find(">2 (66.7%)</text>", chart), std::string::npos);
    EXPECT_NE(html.find("<button type=\"button\">Latest version</button>"), std::string::npos);
    EXPECT_NE(html.find(">2.4</td>"), std::string::npos);
    EXPECT_EQ(html.find("<script>alert(1)"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)"), std::string::npos);
}

TEST_F(HtmlReportTest, GermanReport) {
    const std::string html = Write({App("A", 1, "X", "Intel", "Unknown")}, UiText::German());
    EXPECT_NE(html.find("<html lang=\"de\">"), std::string::npos);
    EXPECT_NE(html.find("<h1>Pivra App-Inventar</h1>"), std::string::npos);
    EXPECT_NE(html.find("<option value=\"1\">Nicht signierte Apps</option>"), std::string::npos);
    EXPECT_NE(html.find("Erweiterte App-Ordner scannen: Nein"), std::string::npos);
    EXPECT_NE(html.find("{shown} von {total} Apps angezeigt"), std::string::npos);
}

TEST_F(HtmlReportTest, NoAppsStillMakesAPage) {
    const std::string html = Write({}, UiText::English());
    EXPECT_NE(html.find("<tbody>\n</tbody>"), std::string::npos);
    EXPECT_NE(html.find("\"rows\":[]"), std::string::npos);
    EXPECT_NE(html.find("data-metric=\"apps\"><span class=\"value\">0<"), std::string::npos);
    EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");
}

}  // namespace
}  // namespace pivra
