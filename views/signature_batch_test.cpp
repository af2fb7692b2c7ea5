#include "views/signature_batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

namespace pivra {
namespace {

// Waits without cancelling, and returns the very snapshot that reported finished, so its counts
// are final. There is no time limit.
SignatureBatch::Progress WaitUntilFinished(SignatureBatch& batch) {
    for (;;) {
        const SignatureBatch::Progress p = batch.CurrentProgress();
        if (p.finished) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(SignatureBatch, ChecksEveryBundleOnceAndHandsOverEachVerdict) {
    // One path for each of five different results, so a verdict stored under the wrong path shows
    // up.
    const std::map<std::string, SignatureCheck> truth = {
        {"/A.app", SignatureCheck::Valid},     {"/B.app", SignatureCheck::Modified},
        {"/C.app", SignatureCheck::NotSigned}, {"/D.app", SignatureCheck::Untrusted},
        {"/E.app", SignatureCheck::Broken},
    };
    std::vector<std::string> bundles;
    for (const auto& t : truth) bundles.push_back(t.first);
    // Three workers for five bundles make them compete for the shared index.
    SignatureBatch batch(bundles, 3, [&truth](const std::string& b, const VerifyOptions& o) {
        EXPECT_NE(o.cancel, nullptr);  // a cancel reaches the check itself
        return SignatureVerdict{truth.at(b), b == "/B.app" ? "Info.plist" : ""};
    });
    const SignatureBatch::Progress p = WaitUntilFinished(batch);
    EXPECT_EQ(p.done, 5);
    EXPECT_EQ(p.total, 5);
    std::map<std::string, SignatureVerdict> got;
    // emplace reports false for a path already present, so a bundle checked twice fails here.
    for (auto& v : batch.TakeVerdicts()) EXPECT_TRUE(got.emplace(v.first, v.second).second);
    ASSERT_EQ(got.size(), truth.size());
    for (const auto& t : truth) EXPECT_EQ(got[t.first].check, t.second) << t.first;
    EXPECT_EQ(got["/B.app"].detail, "Info.plist");
    EXPECT_TRUE(batch.TakeVerdicts().empty());  // handed over once
}

TEST(SignatureBatch, CancelStopsTheWorkersAndDropsTheCutShortCheck) {
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    // With one worker and 50 entries, exactly one check is under way when the cancel comes and 49
    // are still waiting.
    std::vector<std::string> bundles(50, "/Same.app");
    SignatureBatch batch(bundles, 1, [&](const std::string&, const VerifyOptions& o) {
        {
            std::lock_guard lock(m);
            started = true;
        }
        cv.notify_all();
        while (!o.cancel->load()) std::this_thread::yield();
        return SignatureVerdict{SignatureCheck::NotChecked, "cancelled"};
    });
    {
        std::unique_lock lock(m);
        // Cancelling before the worker is inside its check could leave done at 0. The predicate
        // also covers a notify that came before this wait.
        cv.wait(lock, [&] { return started; });
    }
    batch.Cancel();
    const SignatureBatch::Progress p = WaitUntilFinished(batch);
    EXPECT_TRUE(batch.Cancelled());
    // The interrupted check still counts as done, while its verdict is dropped, as the next line
    // expects.
    EXPECT_EQ(p.done, 1);
    EXPECT_TRUE(batch.TakeVerdicts().empty());
}

TEST(SignatureBatch, NoBundlesFinishesAtOnce) {
    // Four workers are clamped to one, which draws index 0, finds it not below the size 0 and
    // leaves without calling verify.
    SignatureBatch batch({}, 4, [](const std::string&, const VerifyOptions&) {
        ADD_FAILURE() << "nothing to check";
        return SignatureVerdict{};
    });
    EXPECT_EQ(WaitUntilFinished(batch).total, 0);
}

TEST(ApplyVerdicts, WritesTokensByPathIntoEveryCopy) {
    RecordList records(3);
    records[0].Facts.FullPath = "/A.app";
    records[1].Facts.FullPath = "/B.app";
    records[2].Facts.FullPath = "/A.app";  // the same app listed twice
    // The result counts records, not verdicts: /A.app matches two and /Gone.app none, which gives
    // 2.
    EXPECT_EQ(ApplyVerdicts(records, {{"/A.app", {SignatureCheck::ValidAdhoc, {}}},
                                      {"/Gone.app", {SignatureCheck::Valid, {}}}}),
              2u);
    EXPECT_EQ(records[0].Facts.SignatureCheck, "valid-adhoc");
    // A record without a verdict keeps the token it had, here the empty one.
    EXPECT_EQ(records[1].Facts.SignatureCheck, "");
    EXPECT_EQ(records[2].Facts.SignatureCheck, "valid-adhoc");
}

// The status line at the end of a check: a stopped one says how far it got, both say how
// many problems were found, numbers grouped in the language's way.
TEST(SignatureCheckEndTextTest, WholeAndStoppedInBothLanguages) {
    EXPECT_EQ(SignatureCheckEndText(340, 340, false, 2, false),
              "Signatures checked: 340, problems found: 2");
    EXPECT_EQ(SignatureCheckEndText(1876, 4963, true, 278, false),
              "Signatures checked: 1,876 of 4,963 (stopped), problems found: 278");
    EXPECT_EQ(SignatureCheckEndText(4963, 4963, false, 0, true),
              "Signaturen geprüft: 4.963, Probleme gefunden: 0");
    EXPECT_EQ(SignatureCheckEndText(1876, 4963, true, 1278, true),
              "Signaturen geprüft: 1.876 von 4.963 (abgebrochen), Probleme gefunden: 1.278");
    // Nothing checked yet and not stopped: the total is still named, but there is no suffix.
    EXPECT_EQ(PartialCheckText(0, 12, false, false), "Signatures checked: 0 of 12");
}

}  // namespace
}  // namespace pivra
