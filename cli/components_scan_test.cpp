// pivra-scan --components end to end: the probe's findings in the JSON, in the database and in
// the changes against a baseline.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/scan_command.h"
#include "reports/app_list_components.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/env_guard.h"
#include "tests/support/fakes.h"
#include "tests/support/sqlite_rows.h"

namespace pivra {
namespace {

using nlohmann::ordered_json;
using testing::BundleBuilder;
using testing::PlistBuilder;
using testing::TempDir;

// Each test gets a fresh folder with two apps, one with components and one without, and scans it
// through the command's own entry point.
class ComponentsScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env.Language("en_US.UTF-8");
        MakeChat("9.4.0", "https://chat.example/cast.xml");
        BundleBuilder(apps(), "Plain.app").Info("CFBundleName", "Plain").Build();
    }

    // An Electron app in Electron's own layout (tests/fixtures/electron), with a Sparkle feed.
    void MakeChat(const std::string& electron, const std::string& feed) {
        std::string framework =
            testing::ReadFile(testing::FixturePath("electron/framework-Info.plist"));
        const std::string fixtureVersion = "<string>28.0.0</string>";
        // The fixture must contain this exact version string: if `find` misses, `replace` throws
        // for a position past the end.
        framework.replace(framework.find(fixtureVersion), fixtureVersion.size(),
                          "<string>" + electron + "</string>");
        const std::string fw = "Contents/Frameworks/Electron Framework.framework/";
        BundleBuilder(apps(), "Chat.app")
            .Info("CFBundleName", "Chat")
            .Info("CFBundleExecutable", "Chat")
            .Info("SUFeedURL", feed)
            .Info("SUPublicEDKey", "pfIShU4dEXqPd5ObYNfDBiQWcXozk7estwzTnF9BamQ=")
            .File(fw + "Versions/A/Resources/Info.plist", framework)
            .File("Contents/Frameworks/Chat Helper (Renderer).app/Contents/Info.plist",
                  testing::ReadFile(testing::FixturePath("electron/helper-Info.plist")))
            .Build();
        const std::string root = apps() + "/Chat.app/" + fw;
        // The test calls this function twice on the same bundle, so the links are made only when
        // Versions/Current doesn't open yet.
        if (!std::ifstream(root + "Versions/Current").good()) {
            testing::MakeSymlink("A", root + "Versions/Current");
            testing::MakeSymlink("Versions/Current/Resources", root + "Resources");
        }
    }

    std::string apps() const { return tmp / "Applications"; }

    int Run(std::vector<std::string> args) {
        // Both streams are emptied first, so a check after a run sees that run's output alone.
        out.str("");
        err.str("");
        ScanCommandIo io;
        io.out = &out;
        io.err = &err;
        io.tools = std::make_shared<testing::FakeToolRunner>();
        args.insert(args.begin(), {"--root", apps(), "--quiet"});
        return RunScanCommand(args, io);
    }

    // Skips the three bytes in front of the JSON array; a file shorter than that makes `substr`
    // throw. The ordered type keeps the keys as written, which the key order checks below depend
    // on.
    static std::vector<ordered_json> Parse(const std::string& file) {
        return ordered_json::parse(file.substr(3)).get<std::vector<ordered_json>>();
    }

    testing::EnvGuard env;
    TempDir tmp;
    std::ostringstream out, err;
};

// One scenario in sequence: the first two reports serve as baselines for the later runs, so the
// order of the steps matters.
TEST_F(ComponentsScanTest, JsonDatabaseAndChanges) {
    const std::string plain = tmp / "plain.json", json = tmp / "apps.json", db = tmp / "apps.db";
    ASSERT_EQ(Run({"--json", plain}), 0) << err.str();
    ASSERT_EQ(Run({"--components", "--json", json, "--sqlite", db}), 0) << err.str();

    // The same objects, with the components keys at the end.
    auto with = Parse(testing::ReadFile(json));
    const auto without = Parse(testing::ReadFile(plain));
    // Stops the test on a wrong count, since the checks below index both entries.
    ASSERT_EQ(with.size(), 2u);
    const ordered_json& chat = with[0];
    EXPECT_EQ(chat["ElectronVersion"], "9.4.0");
    EXPECT_EQ(chat["ChromiumVersion"], "83.0.4103.122");
    EXPECT_EQ(chat["UpdateFeedURL"], "https://chat.example/cast.xml");
    EXPECT_EQ(chat["UpdateFeedInsecure"], 0);
    EXPECT_EQ(chat["UpdateSigned"], 1);
    // Arrays compare in order, so this also fixes the helper ahead of the framework. The version
    // is the one MakeChat put into the framework's plist.
    EXPECT_EQ(chat["Components"], ordered_json::parse(R"j([
        {"Kind": "HelperApp", "Name": "Chat Helper (Renderer)",
         "Identifier": "com.github.Electron.helper", "Version": "",
         "Path": "Contents/Frameworks/Chat Helper (Renderer).app", "ExtensionPoint": ""},
        {"Kind": "Framework", "Name": "Electron Framework",
         "Identifier": "com.github.Electron.framework", "Version": "9.4.0",
         "Path": "Contents/Frameworks/Electron Framework.framework", "ExtensionPoint": ""}])j"));
    // An app without components still gets the key, with an empty list.
    EXPECT_EQ(with[1]["Components"], ordered_json::array());
    std::vector<std::string> keys;
    for (const auto& [key, value] : chat.items()) keys.push_back(key);
    // The first 28 keys are the ordinary ones and end with FullPath; the six added by the option
    // must follow in this order.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 28).back(), "FullPath");
    EXPECT_EQ(std::vector<std::string>(keys.begin() + 28, keys.end()),
              (std::vector<std::string>{"ElectronVersion", "ChromiumVersion", "UpdateFeedURL",
                                        "UpdateFeedInsecure", "UpdateSigned", "Components"}));
    // `chat` refers into `with`, so its component values have to be checked before this loop
    // removes them.
    for (auto& object : with) {
        for (const char* key : {"ElectronVersion", "ChromiumVersion", "UpdateFeedURL",
                                "UpdateFeedInsecure", "UpdateSigned", "Components"}) {
            object.erase(key);
        }
    }
    // With the six keys gone, both scans must agree in every value and in key order.
    EXPECT_EQ(with, without);

    // Both tables of the database.
    const auto rows = testing::SqliteRows(
        db,
        "SELECT a.DisplayName, c.Name, c.VersionKey, a.ElectronVersionKey FROM components "
        "AS c JOIN apps AS a ON a.FullPath = c.AppPath ORDER BY c.rowid");
    // Each version part is padded to six digits so that text order matches number order: 9.4.0
    // becomes 000009.000004.000000, which sorts before 28.0.0. A missing version gives an empty
    // key. Plain has no row because the join starts from components.
    EXPECT_EQ(rows, ordered_json::parse(R"j([
        {"DisplayName": "Chat", "Name": "Chat Helper (Renderer)", "VersionKey": "",
         "ElectronVersionKey": "000009.000004.000000"},
        {"DisplayName": "Chat", "Name": "Electron Framework", "VersionKey": "000009.000004.000000",
         "ElectronVersionKey": "000009.000004.000000"}])j"));

    // Electron updated, the feed moved to http and a login item came: against the baseline.
    MakeChat("28.0.0", "http://chat.example/cast.xml");
    BundleBuilder(apps() + "/Chat.app/Contents/Library/LoginItems", "Chat Login.app")
        .Info("CFBundleIdentifier", "com.chat.login")
        .Build();
    ASSERT_EQ(
        Run({"--components", "--baseline", json, "--changes", "-", "--json", tmp / "new.json"}), 0)
        << err.str();
    const std::string path = apps() + "/Chat.app";
    // The new login item has no version, so only its name appears, while the framework is shown
    // with both versions. The feed still reads as signed because the public key stayed. The
    // unchanged helper and Plain give no entry.
    EXPECT_EQ(out.str(),
              "[\n"
              "  {\"Change\": \"ComponentAdded\", \"FullPath\": \"" +
                  path +
                  "\", \"DisplayName\": \"Chat\", \"Before\": \"\", \"After\": \"Chat Login\"},\n"
                  "  {\"Change\": \"ComponentVersionChanged\", \"FullPath\": \"" +
                  path +
                  "\", \"DisplayName\": \"Chat\", \"Before\": \"Electron Framework 9.4.0\", "
                  "\"After\": \"Electron Framework 28.0.0\"},\n"
                  "  {\"Change\": \"UpdateFeedChanged\", \"FullPath\": \"" +
                  path +
                  "\", \"DisplayName\": \"Chat\", \"Before\": \"https://chat.example/cast.xml, "
                  "signed\", \"After\": \"http://chat.example/cast.xml, signed\"}\n"
                  "]\n");

    // A baseline without components, or a scan without them: nothing to compare.
    ASSERT_EQ(Run({"--components", "--baseline", plain, "--changes", "-", "--json", "/dev/null"}),
              0);
    EXPECT_EQ(out.str(), "[]\n");
    // The reverse case: components absent from a scan that didn't look for them must not count as
    // removed.
    ASSERT_EQ(Run({"--baseline", json, "--changes", "-", "--json", "/dev/null"}), 0);
    EXPECT_EQ(out.str(), "[]\n");

    // Or as the table.
    ASSERT_EQ(Run({"--components", "--baseline", json, "--json", "/dev/null"}), 0);
    EXPECT_NE(out.str().find("\n3 changes\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace pivra
