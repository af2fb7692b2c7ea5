// The README's synopsis and option list against `pivra-scan --help` and the man page made from
// it: one source of truth, so the docs cannot fall behind the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/help_pages.h"
#include "cli/scan_command.h"

namespace pivra {
namespace {

std::string ReadReadme() {
    std::ifstream in(std::string(PIVRA_SOURCE_DIR) + "/README.md", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string OneLine(const std::string& text) {
    return std::regex_replace(std::regex_replace(text, std::regex("\\s+"), " "),
                              std::regex("^ | $"), "");
}

// "--root DIR" for each option entry of the help, in order: an option at the entry indent,
// and its argument one blank after it.
std::vector<std::string> HelpOptions(const std::string& help) {
    std::vector<std::string> options;
    std::istringstream lines(help);
    const std::regex entry("^    (--[a-z-]+)( [A-Z][^ ]*)?( .*)?$");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, entry)) options.push_back(m[1].str() + m[2].str());
    }
    return options;
}

// The same from the man page's entries (.TP, bold option, italic argument).
std::vector<std::string> ManOptions(const std::string& man) {
    std::vector<std::string> options;
    std::istringstream lines(man);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("\\fB\\-\\-", 0) != 0) continue;
        for (const char* roff : {"\\fB", "\\fR", "\\fI"}) {
            for (std::size_t at; (at = line.find(roff)) != std::string::npos;) line.erase(at, 3);
        }
        for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
        options.push_back(line);
    }
    return options;
}

// The README's option table: the first code span of each row that starts with an option.
std::vector<std::string> ReadmeOptions(const std::string& readme) {
    std::vector<std::string> options;
    std::istringstream lines(readme);
    const std::regex row("^\\| `(--[^`]+)` \\|.*");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) options.push_back(m[1].str());
    }
    return options;
}

TEST(ReadmeOptions, SynopsisIsTheHelps) {
    const std::string readme = ReadReadme();
    ASSERT_FALSE(readme.empty()) << "README.md cannot be read";
    // The fenced block that starts with the command's name and an option.
    const std::regex block("```\\n(pivra-scan \\[--[^`]*)```");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(readme, m, block)) << "README.md has no synopsis block";
    std::string usage = ScanCommandUsage();
    ASSERT_EQ(usage.rfind("usage: ", 0), 0u);
    EXPECT_EQ(OneLine(m[1].str()), OneLine(usage.substr(7)));
}

TEST(ReadmeOptions, OptionListIsTheHelpsAndTheManPages) {
    const std::vector<std::string> help = HelpOptions(ScanCommandHelp());
    ASSERT_GT(help.size(), 10u);
    EXPECT_EQ(ReadmeOptions(ReadReadme()), help) << "the README's option table, in help order";
    EXPECT_EQ(ManOptions(ManPageFromHelp(ScanCommandHelp(), "1.0", "2026-01-01")), help);
    // Every option of the synopsis has an entry, and every entry is in the synopsis.
    std::vector<std::string> synopsis;
    const std::string usage = ScanCommandUsage();
    const std::regex option("--[a-z-]+");
    for (std::sregex_iterator it(usage.begin(), usage.end(), option), end; it != end; ++it) {
        if (std::find(synopsis.begin(), synopsis.end(), it->str()) == synopsis.end()) {
            synopsis.push_back(it->str());
        }
    }
    std::vector<std::string> names;
    for (const std::string& option : help) names.push_back(option.substr(0, option.find(' ')));
    std::sort(synopsis.begin(), synopsis.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(synopsis, names);
}

}  // namespace
}  // namespace pivra
