/*
 * Runs whole scans over bundles built in a temporary folder, with a fake tool runner, and checks
 * the records, counters and end state they leave. Further tests call ProgressPercent, TakeProgress
 * and ResetForScan directly on hand-filled data, without threads. Worker timing differs between
 * runs, so the scan tests compare sorted names and final counts, not the order of arrival.
 */
#include "scanner/scan_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/bundle_builder.h"
#include "tests/support/fakes.h"
#include "tests/support/record_factory.h"

namespace pivra {
namespace {

using testing::BundleBuilder;
using testing::TempDir;

// Each test gets a new folder, ScanData and environment. The data is in a shared_ptr because
// StartWorkers shares its ownership with detached threads.
class ScanEngineTest : public ::testing::Test {
protected:
    ScanEngineTest() {
        env.tools = std::make_shared<testing::FakeToolRunner>();
        env.texts = std::make_shared<UiText>(UiText::English());
        data->WorkerCount = 3;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& r : data->ScanResults) names.push_back(r.DisplayName);
        // Workers append in the order they finish, so the names are sorted for a stable
        // comparison.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> Roots() const { return {tmp.path() + "/"}; }

    TempDir tmp;
    std::shared_ptr<ScanData> data = std::make_shared<ScanData>();
    ProbeEnvironment env;
};

TEST_F(ScanEngineTest, OneRecordPerUsableBundle) {
    BundleBuilder(tmp.path(), "Zed.app").Info("CFBundleName", "Zed").Executable("z", "x").Build();
    BundleBuilder(tmp.path() + "/sub", "Alpha.app")
        .Info("CFBundleName", "Alpha")
        .Executable("a", "x")
        .Build();
    BundleBuilder(tmp.path(), "Mid.app").Info("CFBundleName", "Mid").Executable("m", "x").Build();
    // Unusable: no MacOS folder; an empty Info.plist.
    const std::string noMacOS =
        BundleBuilder(tmp.path(), "NoMacOS.app").Info("CFBundleName", "NoMacOS").Build();
    // Info.plist stays in place, so this bundle fails on the MacOS folder alone.
    std::filesystem::remove_all(noMacOS + "/Contents/MacOS");
    BundleBuilder(tmp.path(), "Empty.app").RawInfo("").Executable("e", "x").Build();

    const int64_t found = RunScanToCompletion(data, env, Roots());
    // Discovery counts the two unusable bundles as well; they drop out only in the workers, which
    // is why BundlesScanned is 3.
    EXPECT_EQ(found, 5);
    EXPECT_EQ(data->BundlesFound, 5);
    EXPECT_EQ(data->BundlesScanned, 3);
    EXPECT_EQ(data->ActiveWorkers, 0);
    EXPECT_FALSE(data->ScanInProgress);
    EXPECT_TRUE(data->BundleQueue.empty());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "Mid", "Zed"}));
    // Row parts equal the facts they copy.
    for (const auto& r : data->ScanResults) {
        EXPECT_EQ(r.DisplayName, r.Facts.DisplayName);
        EXPECT_EQ(r.AppType, "Desktop App");
        EXPECT_EQ(r.Size, r.Facts.Size);
        EXPECT_EQ(r.Facts.FullPath.back(), 'p');  // no trailing "/"
    }
}

TEST_F(ScanEngineTest, MoreWorkersThanBundles) {
    // Only one worker can take the single path; the others find the queue empty and must still
    // lower ActiveWorkers, or the scan would not return.
    data->WorkerCount = 16;
    BundleBuilder(tmp.path(), "Solo.app").Info("CFBundleName", "Solo").Executable("s", "x").Build();
    RunScanToCompletion(data, env, Roots());
    EXPECT_EQ(Names(), std::vector<std::string>{"Solo"});
    EXPECT_EQ(data->ActiveWorkers, 0);
}

TEST_F(ScanEngineTest, EveryPathDropped) {
    BundleBuilder(tmp.path(), "A.app").NoInfo().Executable("a", "x").Build();
    const std::string b = BundleBuilder(tmp.path(), "B.app").Info("CFBundleName", "B").Build();
    std::filesystem::remove_all(b + "/Contents/MacOS");
    // The return value counts what was found, so it is 2 although no record results.
    EXPECT_EQ(RunScanToCompletion(data, env, Roots()), 2);
    EXPECT_TRUE(data->ScanResults.empty());
    EXPECT_EQ(data->BundlesScanned, 0);
    EXPECT_EQ(ProgressPercent(data->BundlesScanned, data->BundlesFound), 0);
}

TEST_F(ScanEngineTest, NothingFound) {
    EXPECT_EQ(RunScanToCompletion(data, env, Roots()), 0);
    // The scan returns before starting workers here, so that path has to clear the flag itself.
    EXPECT_FALSE(data->ScanInProgress);
    EXPECT_TRUE(data->ScanResults.empty());
    EXPECT_TRUE(data->PendingResults.empty());
    EXPECT_TRUE(data->BundleQueue.empty());
    EXPECT_EQ(data->ActiveWorkers, 0);
    EXPECT_EQ(data->BundlesScanned, 0);
}

TEST(ProgressTest, IntegerPercentages) {
    EXPECT_EQ(ProgressPercent(1, 3), 33);
    EXPECT_EQ(ProgressPercent(2, 3), 66);
    EXPECT_EQ(ProgressPercent(3, 3), 100);
    EXPECT_EQ(ProgressPercent(0, 0), 0);
}

TEST(ProgressTest, TickDrainsPendingRecordsOnce) {
    ScanData data;
    data.BundlesFound = 4;
    data.ScanResults.push_back(testing::RecordOf("One"));
    data.PendingResults.push_back(testing::RecordOf("One"));
    data.BundlesScanned = 1;
    data.ActiveWorkers = 2;
    int calls = 0;
    auto seen = [&](const RecordList& results) {
        ++calls;
        EXPECT_EQ(results.size(), 1u);
    };
    ProgressSnapshot first = TakeProgress(data, seen);
    EXPECT_TRUE(first.newRecords);
    EXPECT_EQ(first.found, 4);
    EXPECT_EQ(first.scanned, 1);
    EXPECT_EQ(first.active, 2);
    // PendingResults is now empty, so the callback is not run although ScanResults still holds the
    // record.
    ProgressSnapshot second = TakeProgress(data, seen);
    EXPECT_FALSE(second.newRecords);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(data.PendingResults.empty());
}

TEST(ResetTest, ReleasesEveryIconOfThePreviousScan) {
    ScanData data;
    auto shared = std::make_shared<IconImage>();
    auto cacheOnly = std::make_shared<IconImage>();
    // Weak pointers watch the images without keeping them alive: they expire only once the last
    // owner lets go.
    std::weak_ptr<IconImage> watchShared = shared, watchCacheOnly = cacheOnly;
    data.ScanResults.push_back(testing::RecordOf().Icon(shared));
    data.ShownResults.push_back(testing::RecordOf().Icon(shared));
    data.IconCache["/A.app"] = shared;
    // This image is held by the cache alone, so it shows that clearing the records is not enough.
    data.IconCache["/B.app"] = cacheOnly;
    // The test's own references must go first, or the images would outlive the reset.
    shared.reset();
    cacheOnly.reset();
    data.BundleQueue.push_back("/C.app");
    data.BundlesFound = data.BundlesScanned = 7;

    ResetForScan(data);
    EXPECT_TRUE(watchShared.expired());
    EXPECT_TRUE(watchCacheOnly.expired());
    EXPECT_TRUE(data.ScanResults.empty());
    EXPECT_TRUE(data.ShownResults.empty());
    EXPECT_TRUE(data.IconCache.empty());
    EXPECT_TRUE(data.BundleQueue.empty());
    EXPECT_EQ(data.BundlesFound, 0);
    EXPECT_EQ(data.BundlesScanned, 0);
    EXPECT_TRUE(data.ScanInProgress);
}

}  // namespace
}  // namespace pivra
