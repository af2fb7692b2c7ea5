#include "scanner/tool_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "scanner/process_tool_runner.h"
#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

TEST(ToolRunner, OutputText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"one", "one\n"},
        {"one\n", "one\n"},
        {"a\nb", "a\nb\n"},
        {"bad \xFF byte\n", "bad \xEF\xBF\xBD byte\n"},
    };
    for (const auto& [raw, text] : cases) EXPECT_EQ(ToolOutputText(raw), text) << raw;
}

TEST(ToolRunner, SystemRunnerOnLinuxStartsNothing) {
#ifndef __APPLE__
    testing::TempDir dir;
    const std::string file = dir / "a.plist";
    testing::WriteFile(file, testing::LaunchAgentPlist("com.example.agent", "/bin/true"));
    auto tools = MakeSystemToolRunner();
    EXPECT_EQ(tools->Run("mdls", {"-name", "kMDItemUseCount", dir.path()}), "");
    // codesign is answered in this process; a folder that is no bundle is refused as the
    // real tool refuses it.
    EXPECT_EQ(tools->Run("codesign", {"-dvvv", dir.path()}),
              dir.path() + ": bundle format unrecognized, invalid, or unsuitable\n");
    EXPECT_EQ(tools->Run("codesign", {"-dv", dir.path()}), "");
    const std::string xml = tools->Run("plutil", {"-convert", "xml1", "-o", "-", file});
    EXPECT_NE(xml.find("<string>com.example.agent</string>"), std::string::npos);
    EXPECT_EQ(xml.back(), '\n');
    EXPECT_EQ(tools->Run("plutil", {"-lint", file}), "");
#endif
}

TEST(ToolRunner, ProcessRunnerPassesArgumentsVerbatim) {
    // The tools that answer get all the time a loaded machine needs; only the hanging one
    // meets a small limit, and it prints before it hangs with time to spare.
    const std::map<std::string, std::string> paths = {
        {"echo", "/bin/echo"}, {"sh", "/bin/sh"}, {"missing", "/nonexistent/tool"}};
    auto tools = MakeProcessToolRunner(paths, std::chrono::seconds(60));
    EXPECT_EQ(tools->Run("echo", {"$HOME;", "`id`", "a b"}), "$HOME; `id` a b\n");
    EXPECT_EQ(tools->Run("sh", {"-c", "printf 'out\\n'; printf 'err\\377' >&2"}),
              "out\nerr\xEF\xBF\xBD\n");
    EXPECT_EQ(tools->Run("missing", {}), "");
    EXPECT_EQ(tools->Run("unlisted", {}), "");
    // A hanging tool is killed at the limit; what it printed is kept.
    auto limited = MakeProcessToolRunner(paths, std::chrono::seconds(3));
    EXPECT_EQ(limited->Run("sh", {"-c", "echo started; exec sleep 100000"}), "started\n");
}

}  // namespace
}  // namespace pivra
