/*
 * Checks the way from a bundle on disk to an update verdict. PlanUpdateSource runs on bundles
 * built in a temporary folder, and JudgeAnswer on hand-written plans and answers, so the two
 * halves are tested apart. UpdateJudge joins them: it plans for a list of apps, names the
 * addresses to fetch, takes each answer by the index of its address and returns results in the
 * order of the apps.
 */
#include "updates/update_source.h"

#include <gtest/gtest.h>

#include "tests/support/bundle_builder.h"
#include "updates/update_check.h"

namespace pivra {
namespace {

using testing::BundleBuilder;
using testing::TempDir;

// C.app carries a feed, an app-update.yml and the App Store flag at once and must come out as
// Sparkle; F.app has the last two and must come out as Electron. Together they pin the order of
// the sources.
TEST(PlanUpdateSource, FirstSourceThatApplies) {
    TempDir dir;
    const std::string plistDefaults =
        testing::PlistBuilder().String("SUFeedURL", "https://d.example/cast.xml").Xml();
    struct Case {
        const char* name;
        BundleBuilder bundle;
        bool fromAppStore;
        UpdateSource source;
        const char* url;
        const char* installed;
        bool insecure;
        const char* error;
    };
    // Because the two versions differ, an expected `installed` of 412 proves that CFBundleVersion
    // was read, and 4.1 that the short version was. The names must differ too, as the bundles
    // share one folder.
    auto app = [&](const char* name) {
        return BundleBuilder(dir.path(), name)
            .Info("CFBundleIdentifier", "com.example.app")
            .Info("CFBundleVersion", "412")
            .Info("CFBundleShortVersionString", "4.1");
    };
    // A plan with an error keeps its source and installed version but has an empty url (E.app,
    // G.app). K.app spells its scheme in capitals and still counts as insecure. J.app has no short
    // version, and its `installed` of 1 shows CFBundleVersion standing in.
    const Case cases[] = {
        {"sparkle", app("A.app").Info("SUFeedURL", "https://u.example/appcast.xml"), false,
         UpdateSource::Sparkle, "https://u.example/appcast.xml", "412", false, ""},
        {"sparkle over http", app("B.app").Info("SUFeedURL", "http://u.example/appcast.xml"), false,
         UpdateSource::Sparkle, "http://u.example/appcast.xml", "412", true, ""},
        {"sparkle wins over electron and the App Store",
         app("C.app")
             .Info("SUFeedURL", "https://u/c")
             .File("Contents/Resources/app-update.yml", "provider: generic\nurl: https://e\n"),
         true, UpdateSource::Sparkle, "https://u/c", "412", false, ""},
        {"feed from the bundled defaults",
         app("D.app").File("Contents/Resources/Defaults.plist", plistDefaults), false,
         UpdateSource::Sparkle, "https://d.example/cast.xml", "412", false, ""},
        {"feed that is not http", app("E.app").Info("SUFeedURL", "file:///etc/passwd"), false,
         UpdateSource::Sparkle, "", "412", false, "SUFeedURL is not an http or https address"},
        {"electron",
         app("F.app").File("Contents/Resources/app-update.yml",
                           "provider: github\nowner: o\nrepo: r\n"),
         true, UpdateSource::Electron,
         "https://github.com/o/r/releases/latest/download/latest-mac.yml", "4.1", false, ""},
        {"electron with a bad provider",
         app("G.app").File("Contents/Resources/app-update.yml", "provider: s3\n"), false,
         UpdateSource::Electron, "", "4.1", false,
         "app-update.yml: the provider 's3' is not supported"},
        {"app store", app("H.app"), true, UpdateSource::AppStore,
         "https://itunes.apple.com/lookup?bundleId=com.example.app&country=de&entity=macSoftware",
         "4.1", false, ""},
        {"electron over http",
         app("K.app").File("Contents/Resources/app-update.yml",
                           "provider: generic\nurl: HTTP://e.example/up\n"),
         false, UpdateSource::Electron, "HTTP://e.example/up/latest-mac.yml", "4.1", true, ""},
        {"nothing", app("I.app"), false, UpdateSource::None, "", "", false, ""},
        {"app store app without an identifier",
         BundleBuilder(dir.path(), "J.app").Info("CFBundleVersion", "1"), true,
         UpdateSource::AppStore, "", "1", false, "the app has no bundle identifier to look up"},
    };
    for (const Case& c : cases) {
        const SourcePlan plan = PlanUpdateSource(c.bundle.Build(), c.fromAppStore, "de");
        EXPECT_EQ(plan.source, c.source) << c.name;
        EXPECT_EQ(plan.url, c.url) << c.name;
        EXPECT_EQ(plan.installed, c.installed) << c.name;
        EXPECT_EQ(plan.insecure, c.insecure) << c.name;
        EXPECT_EQ(plan.error, c.error) << c.name;
    }
}

// Opening a FIFO for reading normally blocks until something opens it for writing, which nothing
// does here. A plain open of app-update.yml would make this test hang, not fail.
TEST(PlanUpdateSource, AFifoInPlaceOfAppUpdateYmlDoesNotHang) {
    TempDir dir;
    const std::string app = BundleBuilder(dir.path(), "F.app").Info("CFBundleVersion", "1").Build();
    testing::MakeDirs(app + "/Contents/Resources");
    testing::MakeFifo(app + "/Contents/Resources/app-update.yml");
    const SourcePlan plan = PlanUpdateSource(app, false, "us");
    // The entry's presence already decides for Electron; failing to read it is an error of that
    // source, not a plan without one.
    EXPECT_EQ(plan.source, UpdateSource::Electron);
    EXPECT_EQ(plan.error, "app-update.yml cannot be read");
}

TEST(IsFetchableUrl, OnlyPlainHttpAddresses) {
    EXPECT_TRUE(IsFetchableUrl("https://a.example/x?y=1"));
    EXPECT_TRUE(IsFetchableUrl("HTTP://a.example/"));
    for (const char* bad :
         {"ftp://a/", "file:///etc/passwd", "https:///x", "https://", "https://a b/",
          "https://a/\n", "gopher://a", "javascript:alert(1)", "https://a/\xC3\xA9"}) {
        EXPECT_FALSE(IsFetchableUrl(bad)) << bad;
    }
    // The prefix has 10 bytes, so this address has 3010 and is refused for its length alone.
    EXPECT_FALSE(IsFetchableUrl("https://a/" + std::string(3000, 'x')));
}

// A plan and an answer go in; status, latest version and reason are expected out. An answer starts
// with its success flag, body and error text.
struct JudgeCase {
    const char* name;
    SourcePlan plan;
    FetchAnswer answer;
    UpdateStatus status;
    const char* latest;
    const char* reason;
};

TEST(JudgeAnswer, ComparesTheFeedWithTheInstalledVersion) {
    // The build 500 and the display version 5.0 differ to tell two uses apart: the verdict
    // compares 500 with the installed build, while `latest` shows 5.0.
    const std::string cast =
        "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
        "<enclosure sparkle:version=\"500\" "
        "sparkle:shortVersionString=\"5.0\"/></item></channel></rss>";
    const SourcePlan sparkle{UpdateSource::Sparkle, "https://u", "412", false, "", ""};
    // Against the feed's 500, an installed 412, 500 and 501 give Available, Current and
    // NewerInstalled. Compared as text, 1.10.0 would wrongly fall below 1.2.0. An error in the
    // plan becomes the reason as it stands, and an app without a version fails yet still shows the
    // feed's 5.0.
    const JudgeCase cases[] = {
        {"available", sparkle, {true, cast, "", false}, UpdateStatus::Available, "5.0", ""},
        {"current",
         {UpdateSource::Sparkle, "https://u", "500", false, "", ""},
         {true, cast, "", false},
         UpdateStatus::Current,
         "5.0",
         ""},
        {"beta installed",
         {UpdateSource::Sparkle, "https://u", "501", false, "", ""},
         {true, cast, "", false},
         UpdateStatus::NewerInstalled,
         "5.0",
         ""},
        {"electron",
         {UpdateSource::Electron, "https://u", "1.2.0", true, "", ""},
         {true, "version: 1.10.0\n", "", false},
         UpdateStatus::Available,
         "1.10.0",
         ""},
        {"app store current",
         {UpdateSource::AppStore, "https://u", "15.4", false, "", "com.x"},
         {true, R"({"results":[{"kind":"mac-software","bundleId":"com.x","version":"15.4"}]})",
          "", false},
         UpdateStatus::Current,
         "15.4",
         ""},
        {"app store: an iOS entry first is not the Mac app's",
         {UpdateSource::AppStore, "https://u", "1.5", false, "", "com.x"},
         {true,
          R"({"results":[{"kind":"software","bundleId":"com.x","version":"9.9"},)"
          R"({"kind":"mac-software","bundleId":"com.x","version":"1.5"}]})",
          "", false},
         UpdateStatus::Current,
         "1.5",
         ""},
        // Electron orders by Semantic Versioning: pre-releases below their release, build
        // metadata ignored.
        {"electron: an installed beta of the release offered",
         {UpdateSource::Electron, "https://u", "3.1.0-beta.2", false, "", ""},
         {true, "version: 3.1.0\n", "", false},
         UpdateStatus::Available,
         "3.1.0",
         ""},
        {"electron: a release candidate offered for the installed release",
         {UpdateSource::Electron, "https://u", "3.1.0", false, "", ""},
         {true, "version: 3.1.0-rc.1\n", "", false},
         UpdateStatus::NewerInstalled,
         "3.1.0-rc.1",
         ""},
        {"electron: build metadata",
         {UpdateSource::Electron, "https://u", "3.1.0", false, "", ""},
         {true, "version: 3.1.0+20240101\n", "", false},
         UpdateStatus::Current,
         "3.1.0+20240101",
         ""},
        {"sparkle: a build after a dash is the same version",
         {UpdateSource::Sparkle, "https://u", "1.0", false, "", ""},
         {true,
          "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
          "<item><enclosure sparkle:version=\"1.0-2\"/></item></channel></rss>",
          "", false},
         UpdateStatus::Current,
         "1.0-2",
         ""},
        {"sparkle: every item in a beta channel offers nothing",
         {UpdateSource::Sparkle, "https://u", "1.0", false, "", ""},
         {true,
          "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
          "<item><sparkle:channel>beta</sparkle:channel><enclosure sparkle:version=\"2.0\"/>"
          "</item></channel></rss>",
          "", false},
         UpdateStatus::Current,
         "",
         ""},
        {"no source", {}, {}, UpdateStatus::NoSource, "", ""},
        {"fetch failed",
         sparkle,
         {false, "", "timed out", false},
         UpdateStatus::Failed,
         "",
         "timed out"},
        {"plan failed",
         {UpdateSource::Electron, "", "1", false, "app-update.yml: no provider", ""},
         {},
         UpdateStatus::Failed,
         "",
         "app-update.yml: no provider"},
        {"unparseable",
         sparkle,
         {true, "<html>", "", false},
         UpdateStatus::Failed,
         "",
         "the feed is not XML: Start-end tags mismatch"},
        {"app without a version",
         {UpdateSource::Sparkle, "https://u", "", false, "", ""},
         {true, cast, "", false},
         UpdateStatus::Failed,
         "5.0",
         "the app names no version to compare"},
    };
    for (const JudgeCase& c : cases) {
        const UpdateResult r = JudgeAnswer(c.plan, c.answer, "14.0");
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.reason;
        EXPECT_EQ(r.latest, c.latest) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
        EXPECT_EQ(r.source, c.plan.source) << c.name;
        EXPECT_EQ(r.insecure, c.plan.insecure) << c.name;
        // The feed column shows the Sparkle or Electron feed, never the App Store's lookup.
        EXPECT_EQ(r.feedUrl, c.plan.source == UpdateSource::AppStore ? "" : c.plan.url) << c.name;
    }
}

// Four apps: one without a source, two sharing a feed (read once, judged each against its own
// version), one with a feed of its own.
TEST(UpdateJudge, CountsAppsAndReadsEachAddressOnce) {
    TempDir dir;
    auto app = [&](const char* name, const char* version, const char* feed) {
        BundleBuilder b(dir.path(), name);
        b.Info("CFBundleVersion", version);
        // An empty feed leaves the key out, which is what gives None.app no source.
        if (*feed != 0) b.Info("SUFeedURL", feed);
        return UpdateInput{b.Build(), false, {}};
    };
    // Results keep these positions, while addresses have indexes of their own: positions 1 and 3
    // share address 0, position 2 has address 1.
    const std::vector<UpdateInput> apps = {
        app("None.app", "1", ""),
        app("A.app", "1.0", "https://a.example/cast.xml"),
        app("B.app", "2.0", "https://b.example/cast.xml"),
        app("A2.app", "2.0", "https://a.example/cast.xml"),
    };
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    UpdateJudge judge(apps, {}, [&](std::size_t done, std::size_t all) {
        seen.emplace_back(done, all);
    });
    // Addresses stand in order of first use. This is an ASSERT because the Answer calls below rely
    // on index 0 being the feed of A.app and A2.app.
    ASSERT_EQ(judge.Urls(), (std::vector<std::string>{"https://a.example/cast.xml",
                                                      "https://b.example/cast.xml"}));
    // 2.0 is above A.app's 1.0 and equal to A2.app's 2.0, so one body must lead to two verdicts.
    const std::string cast =
        "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
        "<enclosure sparkle:version=\"2.0\"/></item></channel></rss>";
    judge.Answer(0, {true, cast, "", false});
    judge.Answer(0, {false, "", "timed out", false});  // a second answer changes nothing
    // Address 1 has had no answer, so Finish settles B.app as Failed with the reason "cancelled".
    const std::vector<UpdateResult> results = judge.Finish();
    // Progress counts apps, not addresses: None.app makes 1, the one answer for the shared feed
    // adds two and makes 3, B.app makes 4. The repeated answer adds no entry.
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 4}, {3, 4}, {4, 4}}));
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].status, UpdateStatus::NoSource);
    EXPECT_EQ(results[1].status, UpdateStatus::Available);
    EXPECT_EQ(results[3].status, UpdateStatus::Current);
    EXPECT_EQ(results[2].status, UpdateStatus::Failed);
    EXPECT_EQ(results[2].reason, "cancelled");
}

// Each address is fetched under the cap of its source; one that two sources share, under the
// larger.
TEST(UpdateJudge, CapsByTheSourcesOfEachAddress) {
    TempDir dir;
    auto app = [&](const char* name) {
        BundleBuilder b(dir.path(), name);
        // Store.app's lookup needs the identifier: without it the plan would have an error and no
        // address, and the indexes below would shift.
        b.Info("CFBundleVersion", "1").Info("CFBundleIdentifier", "com.example.store");
        return b;
    };
    const std::string shared = "https://h.example/latest-mac.yml";
    const std::vector<UpdateInput> apps = {
        {app("Electron.app")
             .File("Contents/Resources/app-update.yml", "provider: generic\nurl: https://e.example\n")
             .Build(),
         false,
         {}},
        {app("Store.app").Build(), true, {}},
        {app("Both1.app")
             .File("Contents/Resources/app-update.yml", "provider: generic\nurl: https://h.example\n")
             .Build(),
         false,
         {}},
        {app("Both2.app").Info("SUFeedURL", shared).Build(), false, {}},
    };
    UpdateJudge judge(apps, {});
    ASSERT_EQ(judge.Urls().size(), 3u);
    EXPECT_EQ(judge.Urls()[2], shared);
    // 256 KiB is the Electron cap and 1 MiB the App Store's. Address 2 would get 256 KiB from
    // Both1.app and 8 MiB from Both2.app; the larger must hold although the Electron app comes
    // first, or a long Sparkle feed would exceed the cap.
    EXPECT_EQ(judge.CapOf(0), 256u * 1024);
    EXPECT_EQ(judge.CapOf(1), 1024u * 1024);
    EXPECT_EQ(judge.CapOf(2), 8u * 1024 * 1024);
}

}  // namespace
}  // namespace pivra
