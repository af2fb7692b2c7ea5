/*
 * Checks folder walking on real trees built in temporary folders, and path building on plain
 * strings. The walking tests create their folders first, then hand a ScanData to WalkFolder or
 * DiscoverBundles and compare its queue, counter and problem list with what was created. Each walk
 * gets a fresh ScanData, because a walk appends to the queue and raises the counter rather than
 * resetting them.
 */
#include "scanner/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "scanner/scan_data.h"
#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

using testing::MakeDirs;

// The copy keeps queue order, so a test can compare it with a plain vector and check order as well
// as content.
std::vector<std::string> Queued(const ScanData& data) {
    return {data.BundleQueue.begin(), data.BundleQueue.end()};
}

bool Has(const std::vector<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

TEST(Discovery, NamesThatAreAndAreNotBundles) {
    testing::TempDir dir;
    // WalkFolder expects the closing slash; the lookups below rely on queued paths being root +
    // relative name.
    const std::string root = dir.path() + "/";
    struct Case {
        std::string relative;  // created as a folder unless marked
        bool queued;
    };
    const std::vector<Case> cases = {
        {"Foo.app", true},
        {"Bar.APP", true},
        {"Baz.App", true},
        {"My Tool.app", true},
        {".Hidden.app", true},
        {"Foo.app copy", false},
        {".app", false},
        {"Sub/Inner.app", true},            // a plain folder is walked
        {"Foo.app copy/Walked.app", true},  // no extension: walked as a folder
        {".app/InsideDotApp.app", true},
        {"Foo.app/Contents/Nested.app", false},  // bundles are not entered
        {"Name.app.bak/X.app", true},
        {"Odd\\.app", false},  // a dot after a backslash starts no extension
    };
    for (const auto& c : cases) MakeDirs(root + c.relative);
    testing::WriteFile(root + "File.app", "not a folder");
    // This folder lies under the root too, so the real Linked.app is queued under its own path and
    // only the paths through links must be absent. That is why the counter is compared with the
    // queue size and not with the table.
    MakeDirs(dir / "elsewhere/Linked.app");
    testing::MakeSymlink(dir / "elsewhere/Linked.app", root + "Link.app");
    testing::MakeSymlink(dir / "elsewhere", root + "LinkedFolder");

    ScanData data;
    WalkFolder(data, root, 0);
    const auto queued = Queued(data);
    for (const auto& c : cases) {
        EXPECT_EQ(Has(queued, root + c.relative), c.queued) << c.relative;
    }
    EXPECT_FALSE(Has(queued, root + "File.app"));
    EXPECT_FALSE(Has(queued, root + "Link.app"));
    EXPECT_FALSE(Has(queued, root + "LinkedFolder/Linked.app"));
    EXPECT_EQ(data.BundlesFound, static_cast<int64_t>(queued.size()));
}

TEST(Discovery, DepthLimitIsTenLevelsBelowTheRoot) {
    testing::TempDir dir;
    std::string ten = dir.path();
    // d0 is at depth 1 and d9 at depth 10, the last folder still listed, so Deep10.app inside it
    // is queued. d10 would be at depth 11 and is not entered, so Deep11.app stays unseen.
    for (int k = 0; k < 10; ++k) ten += "/d" + std::to_string(k);
    MakeDirs(ten + "/Deep10.app");
    MakeDirs(ten + "/d10/Deep11.app");
    ScanData data;
    WalkFolder(data, dir.path() + "/", 0);
    ASSERT_EQ(Queued(data), std::vector<std::string>{ten + "/Deep10.app"});
    EXPECT_EQ(data.BundlesFound, 1);
}

TEST(Discovery, RootOrderAndMissingRoots) {
    testing::TempDir dir;
    MakeDirs(dir / "a/One.app");
    MakeDirs(dir / "b/Two.app");
    ScanData data;
    // b is given before a, so a queue sorted by name would fail; the missing root between them
    // must not stop the walk of a.
    DiscoverBundles(data, {dir.path() + "/b/", dir.path() + "/missing/", dir.path() + "/a/"});
    EXPECT_EQ(Queued(data), (std::vector<std::string>{dir / "b/Two.app", dir / "a/One.app"}));
    // The missing root is named with the system's reason.
    ASSERT_EQ(data.ScanProblems.size(), 1u);
    EXPECT_EQ(data.ScanProblems[0].kind, ScanProblem::kRoot);
    EXPECT_EQ(data.ScanProblems[0].path, dir / "missing/");
    EXPECT_EQ(data.ScanProblems[0].reason, "No such file or directory");

    ScanData empty;
    DiscoverBundles(empty, {dir.path() + "/missing/"});
    EXPECT_TRUE(empty.BundleQueue.empty());
    EXPECT_EQ(empty.BundlesFound, 0);
}

TEST(Discovery, RootsSpelledAnyWayAreOneFolder) {
    struct Case {
        const char* typed;
        const char* current;
        const char* want;
    };
    const Case cases[] = {
        {"/Applications", "/x", "/Applications/"},
        {"Apps", "/x", "/x/Apps/"},
        {"./Apps/", "/x", "/x/Apps/"},
        {"/x//Apps/../Apps", "/", "/x/Apps/"},
        {"../y/./Apps//", "/x/z", "/x/y/Apps/"},
        {"/..", "/", "/"},
        {"../../..", "/a", "/"},
        {".", "/x/y/", "/x/y/"},
        {"/Volumes/Mac HD/Applications", "/", "/Volumes/Mac HD/Applications/"},
    };
    // For "../y/./Apps//" typed in /x/z, ".." takes back z, and "." and the empty parts drop out,
    // which leaves /x/y/Apps/. At the top ".." has nothing to take back.
    for (const Case& c : cases) EXPECT_EQ(AbsoluteFolder(c.typed, c.current), c.want) << c.typed;
}

TEST(Discovery, DeepTreesDoNotExhaustAWorkerStack) {
    testing::TempDir dir;
    testing::MakeFolderChain(dir.path(), 10000);
    ScanData data;
    ASSERT_TRUE(testing::RunOnWorkerStack([&] { WalkFolder(data, dir.path() + "/", 0); }));
    EXPECT_EQ(data.BundlesFound, 0);
}

TEST(Discovery, Roots) {
    EXPECT_EQ(ScanRoots(false, "/home/u/"), std::vector<std::string>{"/Applications/"});
    EXPECT_EQ(ScanRoots(true, "/home/u/"),
              (std::vector<std::string>{"/Applications/", "/System/Applications/",
                                        "/home/u/Applications/"}));
}

}  // namespace
}  // namespace pivra
