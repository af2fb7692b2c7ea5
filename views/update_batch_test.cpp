/*
 * Tests the path from records to inputs, through the worker, and back into the records' facts. The
 * UpdateBatch tests run a real worker thread and wait for it by polling. The ApplyUpdateResults
 * tests leave the worker out and pass hand-made results keyed by path, and the UpdateInputsFor
 * test builds a small volume in a temporary folder.
 */
#include "views/update_batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/bundle_builder.h"
#include "tests/support/env_guard.h"
#include "views/added_facts.h"

namespace pivra {
namespace {

// Sleeps 1 ms between polls, up to 20000 times, so a stuck worker fails the test after at least 20
// seconds instead of hanging it. ADD_FAILURE is used because FAIL() returns without a value and
// would not compile here.
UpdateBatch::Progress WaitUntilFinished(const UpdateBatch& batch) {
    for (int i = 0; i < 20000; ++i) {
        const UpdateBatch::Progress p = batch.CurrentProgress();
        if (p.finished) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the check did not finish";
    return batch.CurrentProgress();
}

// Apps without any update source are judged without a single request.
TEST(UpdateBatch, AppsWithoutSourceAreAnsweredByPathWithoutTheNetwork) {
    testing::TempDir tmp;
    testing::EnvGuard env;
    // Keeps anything stored under this variable inside the temporary folder, away from the user's
    // own cache.
    env.Set("XDG_CACHE_HOME", tmp.path() + "/cache");
    const std::string a =
        testing::BundleBuilder(tmp.path(), "A.app").Info("CFBundleName", "A").Build();
    RecordList records(2);
    records[0].Facts.FullPath = a + "/";  // as the scan lists a folder
    // Never created on disk. It must still get an answer, which is why the total and the result
    // count are both 2.
    records[1].Facts.FullPath = tmp.path() + "/Gone.app";
    UpdateBatch batch(UpdateInputsFor(records), {});
    const UpdateBatch::Progress p = WaitUntilFinished(batch);
    EXPECT_FALSE(batch.Cancelled());
    EXPECT_EQ(p.total, 2);
    const auto results = batch.TakeResults();
    ASSERT_EQ(results.size(), 2u);
    // The key is the path without the slash that records[0] carries, and answers keep the order of
    // the records.
    EXPECT_EQ(results[0].first, a);
    EXPECT_EQ(results[0].second.status, UpdateStatus::NoSource);
    EXPECT_TRUE(batch.TakeResults().empty());  // handed over once

    // records[0] still ends in "/", so a count of 2 shows that the lookup strips it as well.
    EXPECT_EQ(ApplyUpdateResults(records, results), 2u);
    EXPECT_EQ(records[0].Facts.UpdateStatus, "no-source");
    EXPECT_EQ(records[1].Facts.UpdateStatus, "no-source");
}

TEST(UpdateBatch, CancelledCheckHandsOverNothing) {
    RecordList records(1);
    records[0].Facts.FullPath = "/nonexistent/A.app";
    UpdateBatch batch(UpdateInputsFor(records), {});
    // The outcome does not depend on timing. If the worker sees the flag it stores nothing, and if
    // it had already stored its answers, TakeResults drops them.
    batch.Cancel();
    // A cancelled worker must still report finished, or this wait would run out and fail.
    WaitUntilFinished(batch);
    EXPECT_TRUE(batch.Cancelled());
    EXPECT_TRUE(batch.TakeResults().empty());
}

TEST(ApplyUpdateResults, WritesEveryFactByPathAndKeepsTheFeedMarkOnceSet) {
    RecordList records(3);
    records[0].Facts.FullPath = "/A.app";
    records[1].Facts.FullPath = "/B.app";
    // The result for this path does not set insecure, so the 1 expected at the end checks that
    // applying it keeps the earlier mark.
    records[1].Facts.UpdateFeedInsecure = 1;  // the components probe saw a plain http feed
    records[2].Facts.FullPath = "/C.app";
    UpdateResult available;
    available.status = UpdateStatus::Available;
    available.source = UpdateSource::Sparkle;
    available.latest = "2.4";
    available.insecure = true;
    UpdateResult failed;
    failed.status = UpdateStatus::Failed;
    failed.source = UpdateSource::Electron;
    failed.reason = "HTTP 404";
    // Three results meet three records but only two pairs match: "/Gone.app" has no record and
    // "/C.app" has no result.
    EXPECT_EQ(ApplyUpdateResults(
                  records, {{"/A.app", available}, {"/B.app", failed}, {"/Gone.app", available}}),
              2u);
    const AppFacts& a = records[0].Facts;
    EXPECT_EQ(a.UpdateStatus, "available");
    EXPECT_EQ(a.LatestVersion, "2.4");
    EXPECT_EQ(a.UpdateSource, "sparkle");
    EXPECT_EQ(a.UpdateFeedInsecure, 1);
    const AppFacts& b = records[1].Facts;
    EXPECT_EQ(b.UpdateStatus, "failed");
    EXPECT_EQ(b.UpdateSource, "electron");
    EXPECT_EQ(b.UpdateFailure, "HTTP 404");
    EXPECT_EQ(b.UpdateFeedInsecure, 1);
    // A record without a result is left untouched.
    EXPECT_EQ(records[2].Facts.UpdateStatus, "");
}

// An Electron feed over http is shown and counted like a Sparkle one: the feed column, the
// insecure-feed view and its count all see it.
TEST(ApplyUpdateResults, RecordsTheFeedAskedWhereNoneIsKnown) {
    RecordList records(2);
    records[0].Facts.FullPath = "/E.app";
    records[1].Facts.FullPath = "/S.app";
    // The trailing space is the only difference from the feed in the result below, so the check at
    // the end can tell a kept value from an overwritten one.
    records[1].Facts.UpdateFeedURL = "http://s.example/cast.xml ";  // as the probe read it
    records[1].Facts.UpdateFeedInsecure = 1;
    UpdateResult electron;
    electron.status = UpdateStatus::Current;
    electron.source = UpdateSource::Electron;
    electron.feedUrl = "http://e.example/latest-mac.yml";
    electron.insecure = true;
    UpdateResult sparkle;
    sparkle.source = UpdateSource::Sparkle;
    sparkle.feedUrl = "http://s.example/cast.xml";
    sparkle.insecure = true;
    ApplyUpdateResults(records, {{"/E.app", electron}, {"/S.app", sparkle}});
    EXPECT_EQ(records[0].Facts.UpdateFeedURL, "http://e.example/latest-mac.yml");
    EXPECT_EQ(records[1].Facts.UpdateFeedURL, "http://s.example/cast.xml ");
    // The first record gets its mark from the result, the second had it before. Both must count,
    // hence 2.
    for (const AppRecord& r : records) EXPECT_TRUE(HasInsecureFeed(r)) << r.Facts.FullPath;
    EXPECT_EQ(CountAddedFacts(records).InsecureFeeds, 2);
}

// The volume's own macOS release goes with each app: a Mac disk mounted elsewhere says its
// release in System/Library/CoreServices/SystemVersion.plist beside Applications.
TEST(UpdateInputsFor, TakesTheReleaseOfTheAppsVolume) {
    testing::TempDir tmp;
    const std::string mac = tmp.path() + "/mnt/mac";
    testing::MakeDirs(mac + "/Applications/Utilities");
    testing::MakeDirs(mac + "/System/Library/CoreServices");
    // The release has to be found from above the scanned folders: this file hangs off the volume's
    // top, one level over Applications and two over Utilities.
    testing::WriteFile(mac + "/System/Library/CoreServices/SystemVersion.plist",
                       testing::PlistBuilder().String("ProductVersion", "13.6").Xml());
    testing::MakeDirs(tmp.path() + "/other");
    RecordList records(3);
    records[0].Facts.FullPath = mac + "/Applications/A.app/";
    records[1].Facts.FullPath = mac + "/Applications/Utilities/B.app";
    records[2].Facts.FullPath = tmp.path() + "/other/C.app";
    // The roots come with and without a closing slash, and the first two overlap: B.app lies under
    // both and takes the release of the longer one, Utilities. Both are on the same volume, so
    // either gives 13.6.
    const auto inputs = UpdateInputsFor(
        records, {mac + "/Applications/", mac + "/Applications/Utilities", tmp.path() + "/other/"});
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].bundlePath, mac + "/Applications/A.app");
    EXPECT_EQ(inputs[0].systemVersion, "13.6");
    EXPECT_EQ(inputs[1].systemVersion, "13.6");
    EXPECT_EQ(inputs[2].systemVersion, "");  // none found: the check's own, if any
}

}  // namespace
}  // namespace pivra
