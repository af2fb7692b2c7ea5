/*
 * Checks the generated man page and completion script, first against small help texts with known
 * roff and then with the real help run through the tools that read the results. Capture runs
 * groff, mandoc or bash and hands back their output, with ShellQuote protecting paths and nested
 * scripts. Tests skip themselves when groff or bash is not installed.
 */
#include "cli/help_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "cli/scan_command.h"
#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

using testing::TempDir;

// Inside single quotes only the quote itself needs care: it's becomes 'it'\''s', which closes the
// string, adds an escaped quote and opens it again. The result can be quoted once more for a
// nested shell.
std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command; its standard output, or nullopt when it did not exit with 0.
std::optional<std::string> Capture(const std::string& command) {
    // popen reads standard output alone, so callers that want warnings add 2>&1 to the command.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (const size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // pclose gives the wait status, so an exit code other than 0, a signal or a failure of pclose
    // itself all end as nullopt.
    return pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

TEST(HelpPagesTest, EntriesParagraphsAndEscapes) {
    struct Case {
        std::string help, roffBody;
    };
    // The expected text is what follows the section's heading up to the end of the page, so a case
    // holds exactly one section.
    const Case cases[] = {
        {"OPTIONS\n    --sqlite FILE      Replace FILE with a database\n"
         "                       of the scan.\n",
         ".TP\n\\fB\\-\\-sqlite\\fR \\fIFILE\\fR\nReplace FILE with a database\nof the scan.\n"},
        // The argument may fill the column, leaving one blank before the text.
        {"OPTIONS\n    --summary-csv FILE Write the summary.\n",
         ".TP\n\\fB\\-\\-summary\\-csv\\fR \\fIFILE\\fR\nWrite the summary.\n"},
        // A capital word after the column is text, not an argument.
        {"OPTIONS\n    --quiet            JSON stays quiet.\n    --help\n",
         ".TP\n\\fB\\-\\-quiet\\fR\nJSON stays quiet.\n.TP\n\\fB\\-\\-help\\fR\n"},
        {"EXIT STATUS\n    0  written\n    3  failed\n",
         ".TP\n\\fB0\\fR\nwritten\n.TP\n\\fB3\\fR\nfailed\n"},
        // Arguments that are not one capital word.
        {"OPTIONS\n    --baseline OLD.json\n                       Compare.\n"
         "    --map OLD=NEW      Map.\n",
         ".TP\n\\fB\\-\\-baseline\\fR \\fIOLD.json\\fR\nCompare.\n"
         ".TP\n\\fB\\-\\-map\\fR \\fIOLD=NEW\\fR\nMap.\n"},
        {"DESCRIPTION\n    First paragraph,\n    still first.\n\n    .dots and C:\\dir 'quoted'\n",
         "First paragraph,\nstill first.\n.PP\n\\&.dots and C:\\edir 'quoted'\n"},
        {"OPTIONS\n    --x  Text.\n\n    The language decides.\n",
         ".TP\n\\fB\\-\\-x\\fR\nText.\n.PP\nThe language decides.\n"},
    };
    for (const auto& c : cases) {
        const std::string page = ManPageFromHelp(c.help, "9.9", "2026-01-02");
        // Skips the comment, .TH and layout requests, which are the same for all cases.
        const auto body = page.find(".SH ");
        ASSERT_NE(body, std::string::npos) << page;
        EXPECT_EQ(page.substr(page.find('\n', body) + 1), c.roffBody) << c.help;
    }
}

TEST(HelpPagesTest, TheManPageSaysWhatTheHelpSays) {
    if (!Capture("command -v groff >/dev/null")) GTEST_SKIP() << "no groff";
    TempDir tmp;
    testing::WriteFile(tmp / "pivra-scan.1",
                       ManPageFromHelp(ScanCommandHelp(), "1.2.3", "2026-01-02"));
    if (Capture("command -v mandoc >/dev/null")) {
        // mandoc's checker is stricter than groff: a missing date or a stray paragraph shows.
        EXPECT_EQ(Capture("mandoc -Tlint -W warning " + ShellQuote(tmp / "pivra-scan.1") + " 2>&1"),
                  "");
    }
    // -z drops the formatted page and -ww turns on all warnings, so whatever is captured is a
    // complaint. An empty string is the pass; nullopt would mean that groff itself failed.
    const auto warnings =
        Capture("groff -man -Tutf8 -ww -z " + ShellQuote(tmp / "pivra-scan.1") + " 2>&1");
    ASSERT_TRUE(warnings);
    EXPECT_EQ(*warnings, "");
    // The options passed through -P turn off colour, bold, underline and overstriking, so the
    // words come out as plain text that can be compared.
    const auto rendered = Capture("groff -man -Tascii -P-cbou " + ShellQuote(tmp / "pivra-scan.1"));
    ASSERT_TRUE(rendered);

    // Every word of the help, in order, apart from the "usage:" the synopsis drops.
    const std::vector<std::string> page = Words(*rendered);
    // The help must be a subsequence of the page: words the page adds, such as its header and
    // footer, are stepped over. Moving past a match keeps one page word from standing for two
    // words of the help.
    std::size_t at = 0;
    for (const std::string& word : Words(ScanCommandHelp())) {
        if (word == "usage:") continue;
        while (at < page.size() && page[at] != word) ++at;
        ASSERT_LT(at, page.size()) << "missing from the man page, in order: " << word;
        ++at;
    }
    EXPECT_NE(rendered->find("Pivra 1.2.3"), std::string::npos);
    EXPECT_NE(rendered->find("2026-01-02"), std::string::npos);
}

TEST(HelpPagesTest, BashCompletion) {
    if (!Capture("command -v bash >/dev/null")) GTEST_SKIP() << "no bash";
    TempDir tmp;
    // The script lies outside the work folder, so it does not show up among the file names being
    // completed.
    const std::string script = tmp / "pivra-scan";
    testing::WriteFile(script, BashCompletionFromHelp(ScanCommandHelp()));
    // The blank in the folder's name would break it into two candidates if the script split its
    // answers by word.
    testing::MakeDirs(tmp / "work/dir one");
    testing::WriteFile(tmp / "work/data.sqlite", "");

    struct Case {
        std::vector<std::string> words;  // the last one is being completed
        std::string want;                // COMPREPLY, one per line
    };
    const Case cases[] = {
        {{"pivra-scan", "--sq"}, "--sqlite\n"},
        {{"pivra-scan", "--quiet", "--ext"}, "--extended\n"},
        {{"pivra-scan", "--summary"}, "--summary-csv\n"},
        {{"pivra-scan", "--root", "d"}, "dir one\n"},
        {{"pivra-scan", "--agents-dir", ""}, "dir one\n"},
        {{"pivra-scan", "--sqlite", "d"}, "data.sqlite\ndir one\n"},
        {{"pivra-scan", "--json", "=", ""}, "data.sqlite\ndir one\n"},
        {{"pivra-scan", "--baseline", "da"}, "data.sqlite\n"},
        {{"pivra-scan", "--baseline-root", ""}, ""},
        {{"pivra-scan", "--extended", "d"}, ""},
    };
    for (const auto& c : cases) {
        std::string words;
        for (const auto& w : c.words) words += " " + ShellQuote(w);
        // The script runs in its own bash with COMP_WORDS and COMP_CWORD set by hand, as a Tab
        // press would set them. The inner words are quoted once for that bash and the whole once
        // more for popen's shell. An empty COMPREPLY makes printf write a blank line, which grep
        // removes; "true" then hides grep's status of 1.
        const std::string command =
            "cd " + ShellQuote(tmp / "work") + " && bash --norc --noprofile -c " +
            ShellQuote(
                "source " + ShellQuote(script) + "; COMP_WORDS=(" + words +
                "); COMP_CWORD=" + std::to_string(c.words.size() - 1) +
                "; _pivra_scan; printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | grep .; true");
        const auto got = Capture(command);
        ASSERT_TRUE(got) << command;
        EXPECT_EQ(*got, c.want) << words;
    }
    // "--" offers every option the help lists.
    std::vector<std::string> options;
    std::istringstream help(ScanCommandHelp());
    for (std::string line; std::getline(help, line);) {
        // For an option that ends its line find returns npos, the count becomes huge and substr
        // stops at the line's end.
        if (line.rfind("    --", 0) == 0) options.push_back(line.substr(4, line.find(' ', 4) - 4));
    }
    // Byte order, to match LC_ALL=C sort in the command below.
    std::sort(options.begin(), options.end());
    std::string all;
    for (const auto& o : options) all += o + "\n";
    const std::string command =
        "bash --norc --noprofile -c " +
        ShellQuote("source " + ShellQuote(script) +
                   "; COMP_WORDS=(pivra-scan --); COMP_CWORD=1; _pivra_scan; "
                   "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort");
    EXPECT_EQ(Capture(command), all);
}

}  // namespace
}  // namespace pivra
