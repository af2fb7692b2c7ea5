/*
 * Runs AnswerCommandLine on a table of argument lists, catching its output in a string stream to
 * compare both the status and the text.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace pivra {
namespace {

struct ArgsCase {
    std::vector<std::string> args;
    std::optional<int> status;
    const char* startOfOutput;
};

TEST(CommandLine, HelpAndVersionAnswerWithoutAWindow) {
    const ArgsCase cases[] = {
        {{}, std::nullopt, ""},
        {{"--help"}, 0, "Usage: pivra [--help] [--version]\n"},
        {{"-h"}, 0, "Usage: pivra"},
        {{"--version"}, 0, "pivra " PIVRA_VERSION "\n"},
        // The first answered option wins; anything else is the toolkit's or the system's.
        {{"--version", "--help"}, 0, "pivra "},
        {{"--display=:1"}, std::nullopt, ""},
        {{"-psn_0_12345"}, std::nullopt, ""},
    };
    for (const ArgsCase& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(AnswerCommandLine(c.args, out), c.status) << ::testing::PrintToString(c.args);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // An empty prefix matches any output, which is why the unanswered cases are checked for
        // silence separately below.
        EXPECT_EQ(out.str().rfind(c.startOfOutput, 0), 0u) << out.str();
        if (!c.status) {
            EXPECT_EQ(out.str(), "");
        }
    }
}

}  // namespace
}  // namespace pivra
