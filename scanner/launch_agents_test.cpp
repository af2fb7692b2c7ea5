/*
 * Runs ProbeLaunchAgents on real files in a temporary folder that stands in for the system's agent
 * and daemon folders. The fixture builds one app and uses the in-process runner, so real list
 * contents are converted without plutil. Tests that must know which conversions were asked for use
 * a fake runner with a fixed answer instead. Within a test, files pile up from one expectation to
 * the next, so the order of the writes matters.
 */
#include "scanner/launch_agents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "scanner/process_tool_runner.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/fakes.h"
#include "text/utf16.h"

namespace pivra {
namespace {

using namespace pivra::testing;

class LaunchAgents : public ::testing::Test {
  protected:
    void SetUp() override {
        // The trailing "/" is needed: the probe joins folder and file name by plain concatenation.
        agents = dir / "LaunchAgents/";
        daemons = dir / "LaunchDaemons/";
        MakeDirs(agents);
        MakeDirs(daemons);
        app = BundleBuilder(dir.path(), "My App.app").Build();
        tools = MakeInProcessToolRunner();
    }
    // Without a cache each call converts the files again, so a file written between two probes is
    // seen.
    uint8_t Probe(const std::string& id, LaunchAgentCache* cache = nullptr) {
        return ProbeLaunchAgents(app, id, {agents, daemons}, *tools, cache);
    }

    TempDir dir;
    std::string agents, daemons, app;
    std::unique_ptr<ToolRunner> tools;
};

TEST_F(LaunchAgents, MatchesPathOrIdentifierInAnyCase) {
    EXPECT_EQ(Probe("com.example.app"), 0);
    // The path shares "My App" with the bundle but goes on with "x" where the bundle has ".app",
    // so the full bundle path is not found in it.
    WriteFile(agents + "a.plist", LaunchAgentPlist("x", dir / "My Appx.app/Contents/MacOS/x"));
    EXPECT_EQ(Probe("com.example.app"), 0);
    // The label only begins with the id, which is enough for a substring match.
    WriteFile(agents + "b.plist", LaunchAgentPlist("COM.EXAMPLE.APP.helper", "/bin/true"));
    EXPECT_EQ(Probe("com.example.app"), 1);
    EXPECT_EQ(Probe("Com.Example.App"), 1);  // the identifier is lower-cased as well
    EXPECT_EQ(Probe(""), 0);  // an empty id matches only through the path
    // The app's folder has capitals and this text has none, so the match depends on the probe
    // lowercasing the bundle path.
    WriteFile(agents + "c.plist", LaunchAgentPlist("x", LowerText(app) + "/Contents/MacOS/x"));
    EXPECT_EQ(Probe(""), 1);
}

TEST_F(LaunchAgents, NameRulesAndFolders) {
    const std::string plist = LaunchAgentPlist("com.example.app", "/bin/true");
    // Daemons only count when their path says helper, agent or priv.
    WriteFile(daemons + "com.example.daemon.plist", plist);
    EXPECT_EQ(Probe("com.example.app"), 0);
    WriteFile(daemons + "com.example.PrivilegedTool.plist", plist);
    EXPECT_EQ(Probe("com.example.app"), 1);
}

TEST_F(LaunchAgents, PatternIsCaseSensitiveAndOwnFolderIsSearched) {
    const std::string plist = LaunchAgentPlist("com.example.app", "/bin/true");
    // The first name fails on the case of its suffix and the second on what follows it; both
    // contents would match if they were read.
    WriteFile(agents + "Agent.PLIST", plist);
    WriteFile(agents + "agent.plist.bak", plist);
    EXPECT_EQ(Probe("com.example.app"), 0);
    WriteFile(app + "/Contents/Library/LaunchAgents/com.example.app.plist", plist);
    EXPECT_EQ(Probe("com.example.app"), 1);
}

TEST_F(LaunchAgents, HiddenFilesAndUnconvertibleFiles) {
    // A leading dot does not exclude a file here, unlike the user folders of a mounted volume.
    WriteFile(agents + ".hidden.plist", LaunchAgentPlist("com.example.app", "/bin/true"));
    EXPECT_EQ(Probe("com.example.app"), 1);
    // Removed because it would go on matching and hide the result for the files below.
    std::remove((agents + ".hidden.plist").c_str());
    MakeFifo(agents + "fifo.plist");
    MakeDirs(agents + "folder.plist");
    // The id stands in the broken file, but a failed conversion gives an error message that names
    // only the file, so nothing matches.
    WriteFile(agents + "broken.plist", "<plist><dict><key>com.example.app");
    EXPECT_EQ(Probe("com.example.app"), 0);
}

TEST_F(LaunchAgents, CacheConvertsAFileOnceAndKeepsResults) {
    FakeToolRunner fake;
    const std::string file = agents + "x.plist";
    // The file must exist to pass the listing and type checks; its content is irrelevant because
    // the fake supplies the converted text.
    WriteFile(file, "");
    // The answer is in capitals, so the lower-case id matches only if the text is lowercased
    // before it is stored.
    fake.Answer("plutil", {"-convert", "xml1", "-o", "-", file}, "<string>COM.EXAMPLE.B</string>");
    LaunchAgentCache cache;
    std::atomic<int> matches{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&] {
            for (int n = 0; n < 10; ++n) {
                // Both ids read the same cached text, and only this one occurs in it.
                matches += ProbeLaunchAgents(app, "com.example.b", {agents}, fake, &cache);
                matches += ProbeLaunchAgents(app, "com.example.c", {agents}, fake, &cache);
            }
        });
    }
    for (auto& t : threads) t.join();
    // 4 threads times 10 rounds give 40 matches for "com.example.b", and "com.example.c" adds
    // none.
    EXPECT_EQ(matches.load(), 40);
    // Entries are keyed by file path, so two ids and four threads still leave one.
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_LE(fake.Calls().size(), 4u);  // at most one conversion per racing worker
}

TEST_F(LaunchAgents, OnlyPlainFilesAreConverted) {
    // A FIFO or a folder named like a list would hold the tool up: neither is handed to it,
    // while a link to a plain file is.
    FakeToolRunner fake;
    MakeFifo(agents + "fifo.plist");
    MakeDirs(agents + "folder.plist");
    WriteFile(dir / "real.plist", "x");
    MakeSymlink(dir / "real.plist", agents + "link.plist");
    fake.Answer("plutil", {"-convert", "xml1", "-o", "-", agents + "link.plist"},
                "<string>com.example.app</string>");
    EXPECT_EQ(ProbeLaunchAgents(app, "com.example.app", {agents}, fake, nullptr), 1);
    // Comparing the whole call list shows that the FIFO and the folder were not passed to the tool
    // either.
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{FakeToolRunner::Key(
                                "plutil", {"-convert", "xml1", "-o", "-", agents + "link.plist"})});
}

TEST(LaunchAgentFolders, SystemThenHome) {
    EXPECT_EQ(LaunchAgentFolders("/Users/me/"),
              (std::vector<std::string>{"/Library/LaunchAgents/", "/Library/LaunchDaemons/",
                                        "/Users/me/Library/LaunchAgents/",
                                        "/Users/me/Library/LaunchDaemons/"}));
}

}  // namespace
}  // namespace pivra
