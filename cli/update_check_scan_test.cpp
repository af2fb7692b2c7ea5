// pivra-scan --check-updates end to end against the local feed server: every source and
// layout, hostile and failing feeds, the outputs, the cache and the change against a baseline.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/scan_command.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/env_guard.h"
#include "tests/support/fakes.h"
#include "tests/support/feed_server.h"
#include "tests/support/sqlite_rows.h"

namespace pivra {
namespace {

using testing::BundleBuilder;
using testing::FeedServer;
using testing::TempDir;

// The items go in as raw markup, unescaped. The root declares the sparkle namespace, without which
// the prefixed names inside the items would not be well-formed for a namespace-aware parser.
std::string Cast(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>" +
           items + "</channel></rss>\n";
}

// Gives the build and the readable version as attributes of the enclosure. What is passed as extra
// becomes child elements of the item, placed before the enclosure, such as a channel or a minimum
// system version. The download address uses the reserved .invalid domain, which never resolves.
std::string Item(const std::string& version, const std::string& shortVersion,
                 const std::string& extra = "") {
    return "<item>" + extra +
           "<enclosure url=\"https://example.invalid/a.zip\" sparkle:version=\"" + version +
           "\" sparkle:shortVersionString=\"" + shortVersion + "\" length=\"1\"/></item>";
}

// Takes the JSON text itself and skips its three-byte order mark. A shorter text gives an empty
// map, since substr(3) would throw on it. With two records of one name the later wins, so
// comparing the map's size with the expected count also shows a name that was lost.
std::map<std::string, nlohmann::json> ByName(const std::string& text) {
    std::map<std::string, nlohmann::json> out;
    if (text.size() < 3) return out;
    for (const auto& r : nlohmann::json::parse(text.substr(3))) out[r["DisplayName"]] = r;
    return out;
}

// The folder, environment and streams of a test are its own, but the server and its feed folder
// are static. Request counts therefore run on from one test to the next, and tests compare them
// with a count taken at their start.
class UpdateCheckScanTest : public ::testing::Test {
  protected:
    // One server for the suite (it makes a CA at start); each test writes the feeds afresh.
    static void SetUpTestSuite() {
        // The folder has to exist first because the server is given its path; the teardown goes
        // the other way round, so the server is gone before its files are.
        feedFolder = std::make_unique<TempDir>();
        server = std::make_unique<FeedServer>(feedFolder->path());
    }
    static void TearDownTestSuite() {
        server.reset();
        feedFolder.reset();
    }

    void SetUp() override {
        // A skip in SetUp returns at once and keeps the test body from running, so nothing below
        // needs to cope with a server that failed to start.
        if (!server->problem().empty()) GTEST_SKIP() << server->problem();
        const std::string f = feedFolder->path();
        // The highest build is 120, so an app with build 120 is current and its latest version
        // reads 1.2, not the 1.1 of the item that comes first.
        testing::WriteFile(f + "/cast-attr.xml", Cast(Item("110", "1.1") + Item("120", "1.2")));
        // The versions are child elements here and there is no enclosure at all. Build 100 against
        // 200 must still give 2.0 as available.
        testing::WriteFile(f + "/cast-element.xml",
                           Cast("<item><sparkle:version>200</sparkle:version><sparkle:"
                                "shortVersionString>2.0</sparkle:shortVersionString></item>"));
        // The installed build is 300. Without the beta item the newest is 200, which gives
        // "newer-installed" with 2.0; if the beta counted, 400 would win and the app would show
        // 4.0b1 as available.
        testing::WriteFile(f + "/cast-channels.xml",
                           Cast(Item("200", "2.0") +
                                Item("400", "4.0b1", "<sparkle:channel>beta</sparkle:channel>")));
        // Build 20 asks for system 99.0 while the scanned disk says 14.0, so it drops out. That
        // leaves build 10, the installed one, and the app is current at 1.0.
        testing::WriteFile(
            f + "/cast-minos.xml",
            Cast(Item("10", "1.0") +
                 Item("20", "2.0",
                      "<sparkle:minimumSystemVersion>99.0</sparkle:minimumSystemVersion>")));
        // The enclosure inside sparkle:deltas carries the higher build 51 but is a patch from 50,
        // not a release. The app with build 40 must be offered 5.0, the version of build 50.
        testing::WriteFile(f + "/cast-delta.xml",
                           Cast("<item><enclosure url=\"u\" sparkle:version=\"50\" "
                                "sparkle:shortVersionString=\"5.0\"/><sparkle:deltas><enclosure "
                                "url=\"d\" sparkle:version=\"51\" sparkle:deltaFrom=\"50\"/>"
                                "</sparkle:deltas></item>"));
        // Expanded, the entities would make only 16 letters (four times "aaaa"). The feed is
        // refused for declaring entities at all, not for the size they reach.
        testing::WriteFile(f + "/cast-bomb.xml",
                           "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaa\"><!ENTITY b "
                           "\"&a;&a;&a;&a;\">]><rss><channel><item/></channel></rss>");
        testing::WriteFile(f + "/el/latest-mac.yml", "version: 3.0.0\npath: App-3.0.0-mac.zip\n");
        // The path a GitHub release download has for owner acme and repository rocket. The app
        // names only those two, so the address must be put together from them to hit this file.
        testing::WriteFile(f + "/acme/rocket/releases/latest/download/latest-mac.yml",
                           "version: 1.0.0\n");
        // Both results have the right bundle identifier, but the first is of kind "software" with
        // 9.9. The expected 5.1 comes from the "mac-software" entry, so picking the first match or
        // the highest version would fail.
        testing::WriteFile(
            f + "/lookup/com.example.store.json",
            R"({"resultCount":2,"results":[{"kind":"software","bundleId":"com.example.store",)"
            R"("version":"9.9"},{"kind":"mac-software","bundleId":"com.example.store",)"
            R"("version":"5.1","trackName":"Store"}]})");
        // The scanned disk's own macOS release is what items are judged against.
        testing::WriteFile(tmp / "System/Library/CoreServices/SystemVersion.plist",
                           testing::PlistBuilder().String("ProductVersion", "14.0").Xml());

        // The App Store and GitHub are reached through the server as a proxy; 127.0.0.1 directly.
        env.Language("en_US.UTF-8")
            .Set("XDG_CACHE_HOME", tmp / "cache")
            .Set("https_proxy", server->Http(""))
            .Set("HTTPS_PROXY", std::nullopt)
            .Set("ALL_PROXY", std::nullopt)
            .Set("all_proxy", std::nullopt)
            .Set("http_proxy", std::nullopt)
            .Set("NO_PROXY", "127.0.0.1,localhost")
            .Set("no_proxy", "127.0.0.1,localhost");

        // The second argument is the installed build, chosen against the feed's builds to bring
        // about one particular status; the expected table in the first test depends on these
        // pairs.
        Sparkle("Attr", "120", server->Https("/files/cast-attr.xml"));
        Sparkle("Element", "100", server->Https("/files/cast-element.xml"));
        Sparkle("Beta", "300", server->Https("/files/cast-channels.xml"));
        Sparkle("MinOS", "10", server->Https("/files/cast-minos.xml"));
        Sparkle("Delta", "40", server->Https("/files/cast-delta.xml"));
        // Reads the same feed as Attr, but over plain HTTP: same status and version, with the
        // insecure flag set to 1. A test that rewrites cast-attr.xml changes the result of both
        // apps.
        Sparkle("Plain", "120", server->Http("/files/cast-attr.xml"));
        Sparkle("Bomb", "1", server->Https("/files/cast-bomb.xml"));
        // No such file is written, so the server answers 404.
        Sparkle("Gone", "1", server->Https("/files/missing.xml"));
        // The feed behind this address is readable, but getting there means a redirect from https
        // to http, which has to end the check as failed.
        Sparkle("Downgrade", "1", server->Https("/to-http/files/cast-attr.xml"));
        // The url is only a folder; latest-mac.yml is looked for inside it. Version 2.9.9 against
        // 3.0.0 makes an update, and it is the short version that counts here, not a build number.
        App("Generic", "2.9.9")
            .File("Contents/Resources/app-update.yml",
                  "provider: generic\nurl: " + server->Https("/files/el/") + "\n")
            .Build();
        App("Github", "1.0.0")
            .File("Contents/Resources/app-update.yml",
                  "provider: github\nowner: acme\nrepo: rocket\n")
            .Build();
        // The receipt marks the app as bought in the App Store, and the identifier is what the
        // lookup answer is matched by. With 5.0 installed, 5.1 is available.
        App("Store", "5.0").Info("CFBundleIdentifier", "com.example.store").Receipt().Build();
        App("Nothing", "1.0").Build();
    }

    // Hands back the builder before Build, so each caller can add its own keys and files; nothing
    // is on disk until the caller calls Build itself.
    BundleBuilder App(const std::string& name, const std::string& shortVersion) {
        BundleBuilder b(apps(), name + ".app");
        b.Info("CFBundleName", name).Info("CFBundleShortVersionString", shortVersion);
        return b;
    }
    // The short version "x" is no number, so the expected statuses can come only from comparing
    // CFBundleVersion with the feed's builds.
    void Sparkle(const std::string& name, const std::string& build, const std::string& feed) {
        App(name, "x").Info("CFBundleVersion", build).Info("SUFeedURL", feed).Build();
    }

    std::string apps() const { return tmp / "Applications"; }

    // Runs the command inside this process, with a fake in place of the system tools. Both streams
    // are emptied first, so after a call err holds the messages of that run alone. The fixed
    // options go in front of the given ones.
    int Run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        ScanCommandIo io;
        io.out = &out;
        io.err = &err;
        io.tools = std::make_shared<testing::FakeToolRunner>();
        args.insert(args.begin(), {"--quiet", "--root", apps()});
        return RunScanCommand(args, io);
    }

    static std::unique_ptr<TempDir> feedFolder;
    static std::unique_ptr<FeedServer> server;
    TempDir tmp;
    testing::EnvGuard env;
    std::ostringstream out, err;
};
std::unique_ptr<TempDir> UpdateCheckScanTest::feedFolder;
std::unique_ptr<FeedServer> UpdateCheckScanTest::server;

TEST_F(UpdateCheckScanTest, EverySourceAndFailureReachesTheOutputs) {
    // Taken before the run because earlier tests may have asked the same paths; below, only the
    // difference counts.
    const int lookups = server->RequestCount("/lookup");
    const int tunnels = server->RequestCount("/CONNECT itunes.apple.com:443");
    const int element = server->RequestCount("/files/cast-element.xml");
    const int github = server->RequestCount("/acme/rocket/releases/latest/download/latest-mac.yml");
    const int gone = server->RequestCount("/files/missing.xml");
    // The exit code is 0 although three of the apps fail their check: a failed feed is a result
    // for that app, not an error of the scan.
    ASSERT_EQ(Run({"--check-updates", "--allow-private-feeds", "--ca-file", server->caFile(), "--json", tmp / "a.json",
                   "--csv", tmp / "a.csv", "--sqlite", tmp / "a.sqlite"}),
              0)
        << err.str();
    struct Expected {
        const char* status;
        const char* latest;
        const char* source;
        int insecure;
    };
    // A failed check still names its source but has an empty version; an app with no source has
    // both empty.
    const std::map<std::string, Expected> expected = {
        {"Attr", {"current", "1.2", "sparkle", 0}},
        {"Element", {"available", "2.0", "sparkle", 0}},
        {"Beta", {"newer-installed", "2.0", "sparkle", 0}},
        {"MinOS", {"current", "1.0", "sparkle", 0}},
        {"Delta", {"available", "5.0", "sparkle", 0}},
        {"Plain", {"current", "1.2", "sparkle", 1}},
        {"Bomb", {"failed", "", "sparkle", 0}},
        {"Gone", {"failed", "", "sparkle", 0}},
        {"Downgrade", {"failed", "", "sparkle", 0}},
        {"Generic", {"available", "3.0.0", "electron", 0}},
        {"Github", {"current", "1.0.0", "electron", 0}},
        {"Store", {"available", "5.1", "app-store", 0}},
        {"Nothing", {"no-source", "", "", 0}},
    };
    const auto records = ByName(testing::ReadFile(tmp / "a.json"));
    // Equal sizes together with at() for each expected name mean that the apps are exactly these,
    // none missing and none extra.
    ASSERT_EQ(records.size(), expected.size());
    for (const auto& [name, e] : expected) {
        SCOPED_TRACE(name);
        const nlohmann::json& r = records.at(name);
        EXPECT_EQ(r["UpdateStatus"], e.status);
        EXPECT_EQ(r["LatestVersion"], e.latest);
        EXPECT_EQ(r["UpdateSource"], e.source);
        EXPECT_EQ(r["UpdateFeedInsecure"], e.insecure);
    }
    // The keys come after all others.
    EXPECT_NE(
        testing::ReadFile(tmp / "a.json")
            .find(
                "/Attr.app\",\n    \"UpdateStatus\": \"current\",\n    \"LatestVersion\": "
                "\"1.2\",\n    \"UpdateSource\": \"sparkle\",\n    \"UpdateFeedInsecure\": 0,\n    "
                "\"UpdateFailure\": \"\"\n  }"),
        std::string::npos);
    // Each failure named with its reason, in the list's order.
    const std::string https = server->Https("");
    // The whole error output is compared, so any further message, for example about an app that
    // passed, would fail the test.
    EXPECT_EQ(err.str(),
              "pivra-scan: update check of " + apps() +
                  "/Bomb.app (sparkle): the feed declares entities or an external DTD\n"
                  "pivra-scan: update check of " +
                  apps() +
                  "/Downgrade.app (sparkle): redirected to an address that is refused (https to "
                  "http, or not http)\n"
                  "pivra-scan: update check of " +
                  apps() + "/Gone.app (sparkle): HTTP status 404\n");

    const std::string csv = testing::ReadFile(tmp / "a.csv");
    // Unlike the JSON, the CSV starts straight with its header, with no byte order mark before it.
    EXPECT_TRUE(csv.starts_with("DisplayName,"));
    EXPECT_NE(csv.find(",BundleID,UpdateStatus,LatestVersion,UpdateSource,UpdateFeedInsecure,"
                       "UpdateFailure\n"),
              std::string::npos);
    EXPECT_NE(csv.find("\"Element\",\"x\","), std::string::npos);
    // Texts are quoted even when empty, while the insecure flag stands bare as a number.
    EXPECT_NE(csv.find(",\"available\",\"2.0\",\"sparkle\",0,\"\"\n"), std::string::npos);
    EXPECT_NE(csv.find(",\"failed\",\"\",\"sparkle\",0,\"HTTP status 404\"\n"), std::string::npos);

    const auto rows =
        testing::SqliteRows(tmp / "a.sqlite",
                            "SELECT DisplayName, UpdateStatus, LatestVersion, UpdateSource, "
                            "UpdateFeedInsecure, UpdateFailure FROM apps");
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& row : rows) {
        const Expected& e = expected.at(row["DisplayName"]);
        EXPECT_EQ(row["UpdateStatus"], e.status);
        EXPECT_EQ(row["LatestVersion"], e.latest);
        EXPECT_EQ(row["UpdateSource"], e.source);
        EXPECT_EQ(row["UpdateFeedInsecure"], e.insecure);
        // Two JSON flavours (the database rows keep their column order): compared as text.
        EXPECT_EQ(row["UpdateFailure"].dump(),
                  records.at(row["DisplayName"])["UpdateFailure"].dump());
    }
    // The record holds the bare reason; the app's path and source are added only in the error
    // output.
    EXPECT_EQ(records.at("Gone")["UpdateFailure"], "HTTP status 404");
    // The App Store and GitHub were asked through the proxy of the environment.
    EXPECT_EQ(server->RequestCount("/lookup"), lookups + 1);
    EXPECT_EQ(server->RequestCount("/acme/rocket/releases/latest/download/latest-mac.yml"),
              github + 1);
    // The proxy sees a CONNECT naming the host, and the lookup inside that tunnel lands on this
    // same server. Counting both shows that the request took the proxy and was answered here.
    EXPECT_EQ(server->RequestCount("/CONNECT itunes.apple.com:443"), tunnels + 1);
    // An answer is final: the 404 was asked once.
    EXPECT_EQ(server->RequestCount("/files/missing.xml"), gone + 1);

    // A second run within the hour asks nothing of the server.
    ASSERT_EQ(Run({"--check-updates", "--allow-private-feeds", "--ca-file", server->caFile(), "--json", tmp / "b.json"}), 0);
    // The one request is the first run's; the second has the same cache folder and adds none.
    EXPECT_EQ(server->RequestCount("/files/cast-element.xml"), element + 1);
    EXPECT_EQ(server->RequestCount("/lookup"), lookups + 1);
    // Equal bytes mean that failed apps, too, keep their status and reason on the second run.
    EXPECT_EQ(testing::ReadFile(tmp / "b.json"), testing::ReadFile(tmp / "a.json"));
}

TEST_F(UpdateCheckScanTest, WithoutTheOptionNothingChangesAndNothingIsAsked) {
    // This feed belongs to two apps, one over https and one over http, so its count would show a
    // request of either kind.
    const int asked = server->RequestCount("/files/cast-attr.xml");
    ASSERT_EQ(Run({"--json", tmp / "plain.json", "--csv", tmp / "plain.csv", "--sqlite",
                   tmp / "plain.sqlite"}),
              0);
    // The offline option is accepted without the check and must give the same bytes as leaving
    // both out.
    ASSERT_EQ(Run({"--offline", "--json", tmp / "offline.json", "--csv", tmp / "offline.csv"}), 0);
    EXPECT_EQ(testing::ReadFile(tmp / "plain.json"), testing::ReadFile(tmp / "offline.json"));
    EXPECT_EQ(testing::ReadFile(tmp / "plain.csv"), testing::ReadFile(tmp / "offline.csv"));
    // Four of the five added names contain "Update", so one search covers them; this works because
    // no app or path in the fixture contains that word.
    EXPECT_EQ(testing::ReadFile(tmp / "plain.json").find("Update"), std::string::npos);
    EXPECT_EQ(testing::ReadFile(tmp / "plain.csv").find("Update"), std::string::npos);
    // The columns exist even without the check, otherwise the query would fail. NULL means "not
    // checked", which differs from the empty text of a failed check.
    for (const auto& row : testing::SqliteRows(
             tmp / "plain.sqlite", "SELECT UpdateStatus, LatestVersion, UpdateSource FROM apps")) {
        EXPECT_TRUE(row["UpdateStatus"].is_null());
        EXPECT_TRUE(row["LatestVersion"].is_null());
        EXPECT_TRUE(row["UpdateSource"].is_null());
    }
    EXPECT_EQ(server->RequestCount("/files/cast-attr.xml"), asked);

    // With the check, the JSON is the same but for the added keys.
    ASSERT_EQ(Run({"--check-updates", "--allow-private-feeds", "--ca-file", server->caFile(), "--json", tmp / "c.json"}), 0);
    std::string checked = testing::ReadFile(tmp / "c.json");
    std::string stripped;
    std::istringstream lines(checked);
    // Works line by line, which relies on the JSON having one key per line.
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"UpdateStatus\"") != std::string::npos ||
            line.find("\"LatestVersion\"") != std::string::npos ||
            line.find("\"UpdateSource\"") != std::string::npos ||
            line.find("\"UpdateFeedInsecure\"") != std::string::npos) {
            continue;
        }
        // The last of the added keys. The four before it were skipped, so stripped still ends with
        // the FullPath line, a comma and a newline. Erasing one character at size - 2 takes the
        // comma and leaves the newline, as in the plain file.
        if (line.find("\"UpdateFailure\"") != std::string::npos) {
            // The line before loses its comma with the keys after it.
            stripped.erase(stripped.size() - 2, 1);
            continue;
        }
        // getline drops the newline and it is put back here, so the comparison also requires
        // plain.json to end with one.
        stripped += line + "\n";
    }
    EXPECT_EQ(stripped, testing::ReadFile(tmp / "plain.json"));
}

TEST_F(UpdateCheckScanTest, AnUpdateThatAppearedIsAChange) {
    ASSERT_EQ(
        Run({"--check-updates", "--allow-private-feeds", "--ca-file", server->caFile(), "--json", tmp / "before.json"}), 0);
    // Build 130 is new, so the installed build 120 goes from current to available. The folder is
    // shared by the suite, but SetUp writes the old feed again before the next test.
    testing::WriteFile(*feedFolder / "cast-attr.xml",
                       Cast(Item("120", "1.2") + Item("130", "1.3")));
    env.Set("XDG_CACHE_HOME", tmp / "cache2");  // a fresh cache, as an hour later
    ASSERT_EQ(Run({"--check-updates", "--allow-private-feeds", "--ca-file", server->caFile(), "--json", tmp / "after.json",
                   "--baseline", tmp / "before.json", "--changes", tmp / "changes.json"}),
              0);
    const auto changes = nlohmann::json::parse(testing::ReadFile(tmp / "changes.json"));
    ASSERT_EQ(changes.size(), 2u) << changes.dump();  // Attr, and Plain reading the same feed
    EXPECT_EQ(changes[0]["Change"], "UpdateAvailable");
    EXPECT_EQ(changes[0]["FullPath"], apps() + "/Attr.app");
    // Before and After hold the latest versions of the two scans, not their statuses and not the
    // installed version, which is "x".
    EXPECT_EQ(changes[0]["Before"], "1.2");
    EXPECT_EQ(changes[0]["After"], "1.3");
    EXPECT_EQ(changes[1]["FullPath"], apps() + "/Plain.app");

    // A baseline without the check gives no such change.
    ASSERT_EQ(Run({"--json", tmp / "unchecked.json"}), 0);
    // Several apps have an update available in this run, yet none is reported: with no earlier
    // answer in the baseline, there is nothing to say that the update is new.
    ASSERT_EQ(Run({"--check-updates", "--allow-private-feeds", "--ca-file", server->caFile(), "--json", tmp / "again.json",
                   "--baseline", tmp / "unchecked.json", "--changes", tmp / "changes2.json"}),
              0);
    EXPECT_EQ(nlohmann::json::parse(testing::ReadFile(tmp / "changes2.json")).size(), 0u);
}

TEST_F(UpdateCheckScanTest, UsageErrors) {
    // Each case holds a single mistake, so the message is certain to be about that one. The CA
    // file in the first case exists; none.pem in the last is never written, and the proxy address
    // has a space where the colon belongs.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--ca-file", server->caFile()}, "pivra-scan: option --ca-file needs --check-updates\n"},
        {{"--check-updates", "--offline"},
         "pivra-scan: options --check-updates and --offline exclude each other\n"},
        {{"--proxy", "http://127.0.0.1:3128"}, "pivra-scan: option --proxy needs --check-updates\n"},
        {{"--allow-private-feeds"},
         "pivra-scan: option --allow-private-feeds needs --check-updates\n"},
        {{"--check-updates", "--proxy", "http://proxy 3128"},
         "pivra-scan: option --proxy needs a proxy address (http://host:port)\n"},
        {{"--check-updates", "--ca-file", tmp / "none.pem"},
         "pivra-scan: " + (tmp / "none.pem") + ": cannot be read or holds no PEM certificate\n"},
    };
    for (const auto& [args, message] : cases) {
        // Usage errors give exit code 2, apart from the 0 of a scan in which feeds failed. Only
        // the start of the output is compared, so more text may follow the message.
        EXPECT_EQ(Run(args), 2);
        EXPECT_TRUE(err.str().starts_with(message)) << err.str();
    }
    // Without the CA the server is not trusted: a TLS failure, and the scan still written.
    ASSERT_EQ(Run({"--check-updates", "--allow-private-feeds", "--json", tmp / "t.json"}), 0);
    // Just the "TLS: " label is matched, not the reason after it.
    EXPECT_NE(err.str().find("/Attr.app (sparkle): TLS: "), std::string::npos) << err.str();
    EXPECT_EQ(ByName(testing::ReadFile(tmp / "t.json")).at("Attr")["UpdateStatus"], "failed");
    // Plain uses HTTP and needs no certificate, so it is still current: the TLS failure stays with
    // the apps whose feeds use https.
    EXPECT_EQ(ByName(testing::ReadFile(tmp / "t.json")).at("Plain")["UpdateStatus"], "current");
}

// Feeds on this machine or the local network are not asked unless allowed; the proxy the
// user chose is used wherever it is, and --proxy takes the place of the variables.
TEST_F(UpdateCheckScanTest, LocalFeedsNeedTheOptionAndTheProxyOptionIsUsed) {
    const int attr = server->RequestCount("/files/cast-attr.xml");
    const int tunnels = server->RequestCount("/CONNECT itunes.apple.com:443");
    // With the variable gone, the --proxy option is the only way left to reach the server as a
    // proxy.
    env.Set("https_proxy", std::nullopt);
    // The option for private feeds is left out on purpose; the proxy is itself on this machine and
    // must work all the same.
    ASSERT_EQ(Run({"--check-updates", "--ca-file", server->caFile(), "--proxy", server->Http(""),
                   "--json", tmp / "p.json"}),
              0);
    const auto records = ByName(testing::ReadFile(tmp / "p.json"));
    // Covers both schemes and both kinds of feed, Sparkle and Electron. The source is still in the
    // record of a refused app, so the expected message can be built from it.
    for (const char* name : {"Attr", "Plain", "Element", "Generic"}) {
        EXPECT_EQ(records.at(name)["UpdateStatus"], "failed") << name;
        EXPECT_NE(err.str().find("/" + std::string(name) + ".app (" +
                                 records.at(name)["UpdateSource"].get<std::string>() +
                                 "): private address\n"),
                  std::string::npos)
            << err.str();
    }
    // An unchanged count shows that the address is refused before a request is sent, not after the
    // answer.
    EXPECT_EQ(server->RequestCount("/files/cast-attr.xml"), attr);
    // The App Store and GitHub go by name through the proxy on 127.0.0.1.
    EXPECT_EQ(records.at("Store")["UpdateStatus"], "available");
    EXPECT_EQ(records.at("Github")["UpdateStatus"], "current");
    // One tunnel more, although https_proxy is unset, can only come from the option.
    EXPECT_EQ(server->RequestCount("/CONNECT itunes.apple.com:443"), tunnels + 1);
}

}  // namespace
}  // namespace pivra
