// pivra-scan --verify end to end: made-up Developer ID (on a throw-away root, so untrusted
// here), ad-hoc and unsigned bundles and a published executable cut down to its signature;
// the verdicts in the JSON, the CSV and the database, and a later scan after one file changed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <nlohmann/json.hpp>

#include "bundle_writers/plist_writer.h"
#include "bundle_writers/signature_writer.h"
#include "tests/hostile/strict_csv.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/sqlite_rows.h"

namespace pivra {
namespace {

namespace w = writers;
using testing::BundleBuilder;
using testing::TempDir;

// Paths are relative to Contents. The one list feeds both the seal and the files on disk, so a
// fresh bundle always agrees with its seal.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"Resources/a.txt", "alpha"},
    {"Resources/b.txt", "bravo"},
};

// Builds a bundle whose parts agree with each other: the signature covers the Info.plist and the
// seal, and the seal covers the files. Without developerId there is no certificate chain, which
// makes the signature ad-hoc.
void SignedApp(const std::string& apps, const std::string& name, bool developerId) {
    // Kept as one string because the same bytes are signed and written; a difference of one byte
    // would turn the verdict into "modified".
    const std::string info = w::PlistBuilder()
                                 .String("CFBundleName", name)
                                 .String("CFBundleExecutable", "App")
                                 .String("CFBundleIdentifier", "com.example." + name)
                                 .Xml();
    w::SignedSlice slice;
    slice.infoPlist = info;
    slice.codeResources = w::CodeResourcesSeal(kFiles);
    if (developerId) slice.cms = w::DeveloperIdChain("Example Vendor", "TEAM123456");
    BundleBuilder b(apps, name + ".app");
    // RawInfo takes the finished plist instead of building one from keys, and the seal is written
    // from the very value that was signed. The dereference needs codeResources to be set above.
    b.RawInfo(info)
        .Executable("App", w::SignedMachO64(slice))
        .File("Contents/_CodeSignature/CodeResources", *slice.codeResources);
    for (const auto& [path, bytes] : kFiles) b.File("Contents/" + path, bytes);
    b.Build();
}

// Returns the raw status of std::system, so only a comparison with 0 (ended normally, exit code 0)
// is meaningful. The arguments reach a shell, and callers must quote their paths.
int Scan(const std::string& arguments) {
    return std::system((std::string(PIVRA_SCAN_BINARY) + " --quiet " + arguments).c_str());
}

// Takes a file's path, not its text. A text too short for the byte order mark gives an empty map,
// on which a later at() throws.
std::map<std::string, nlohmann::json> ByName(const std::string& jsonFile) {
    const std::string text = testing::ReadFile(jsonFile);
    std::map<std::string, nlohmann::json> out;
    if (text.size() < 3) return out;
    for (const auto& r : nlohmann::json::parse(text.substr(3))) out[r["DisplayName"]] = r;
    return out;
}

TEST(VerifyScanTest, VerdictsReachEveryOutputAndTheChanges) {
#ifdef __APPLE__
    // The skip returns from the test; what follows is still compiled on macOS but not run.
    GTEST_SKIP() << "the made-up bundles are Linux-only fixtures for the whole scan";
#endif
    TempDir tmp;
    const std::string apps = tmp / "Applications";
    SignedApp(apps, "Signed", true);
    SignedApp(apps, "Adhoc", false);
    // An executable with no signature region at all, as opposed to the ad-hoc one, which is signed
    // but by nobody.
    BundleBuilder(apps, "Plain.app")
        .Info("CFBundleName", "Plain")
        .Info("CFBundleExecutable", "App")
        .Executable("App", w::MachO64({w::kCpuArm64, 0}))
        .Build();
    const std::string sentry = BundleBuilder(apps, "Sentry.app")
                                   .Info("CFBundleName", "Sentry")
                                   .Info("CFBundleExecutable", "tool")
                                   .Build();
    // The signature is genuine, but the code it covers has been cut away, so the hashes no longer
    // match and the verdict is "modified", not "untrusted".
    testing::WriteCutExecutable(sentry + "/Contents/MacOS/tool", "sentry-cli");
    const std::map<std::string, std::string> expected = {{"Signed", "untrusted"},
                                                         {"Adhoc", "valid-adhoc"},
                                                         {"Plain", "not-signed"},
                                                         {"Sentry", "modified"}};

    // Single quotes around every path for the shell.
    const std::string q = "'";
    // Exit code 0 is expected even with untrusted and modified apps: a bad verdict is a finding,
    // not a failure of the scan.
    ASSERT_EQ(Scan("--verify --root " + q + apps + q + " --json " + q + (tmp / "a.json") + q +
                   " --csv " + q + (tmp / "a.csv") + q + " --sqlite " + q + (tmp / "a.sqlite") + q),
              0);
    const auto records = ByName(tmp / "a.json");
    ASSERT_EQ(records.size(), expected.size());
    for (const auto& [name, check] : expected) {
        SCOPED_TRACE(name);
        const nlohmann::json& r = records.at(name);
        EXPECT_EQ(r["SignatureCheck"], check);
    }
    {
        // The last key, after the others (nlohmann sorts keys, so on the text).
        const std::string text = testing::ReadFile(tmp / "a.json");
        EXPECT_NE(text.find("\"FullPath\": \"" + apps +
                            "/Adhoc.app\",\n    \"SignatureCheck\": "
                            "\"valid-adhoc\"\n  }"),
                  std::string::npos);
    }

    const std::string csv = testing::ReadFile(tmp / "a.csv");
    const auto lines = testing::SplitCsvLines(csv);
    ASSERT_TRUE(lines && lines->size() == expected.size() + 1);
    const auto header = testing::ReadCsvLine((*lines)[0]);
    ASSERT_TRUE(header);
    // The new column comes after BundleID, so the columns before it keep their places for existing
    // readers.
    EXPECT_EQ(header->back().text, "SignatureCheck");
    EXPECT_EQ((*header)[header->size() - 2].text, "BundleID");
    for (std::size_t k = 1; k < lines->size(); ++k) {
        const auto row = testing::ReadCsvLine((*lines)[k]);
        ASSERT_TRUE(row) << (*lines)[k];
        // Needed before back() is trusted to be the verdict: a short row would end in another
        // column. The first field is the display name.
        ASSERT_EQ(row->size(), header->size()) << (*lines)[k];
        EXPECT_EQ(row->back().text, expected.at((*row)[0].text));
    }

    const auto rows =
        testing::SqliteRows(tmp / "a.sqlite", "SELECT DisplayName, SignatureCheck FROM apps");
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& row : rows) EXPECT_EQ(row["SignatureCheck"], expected.at(row["DisplayName"]));

    // One sealed file changes: the next scan finds the app modified and says so as a change.
    testing::WriteFile(apps + "/Adhoc.app/Contents/Resources/a.txt", "alphA");
    // The changed text "alphA" is as long as "alpha", so the file's size gives nothing away and
    // only its hash can. The first scan's JSON is the baseline.
    ASSERT_EQ(Scan("--verify --root " + q + apps + q + " --json " + q + (tmp / "b.json") + q +
                   " --baseline " + q + (tmp / "a.json") + q + " --changes " + q +
                   (tmp / "changes.json") + q),
              0);
    EXPECT_EQ(ByName(tmp / "b.json").at("Adhoc")["SignatureCheck"], "modified");
    const auto changes = nlohmann::json::parse(testing::ReadFile(tmp / "changes.json"));
    // Just one change, although other apps have bad verdicts too: what counts is a difference from
    // the baseline, not the verdict itself.
    ASSERT_EQ(changes.size(), 1u) << changes.dump();
    EXPECT_EQ(changes[0]["Change"], "SignatureCheckChanged");
    EXPECT_EQ(changes[0]["FullPath"], apps + "/Adhoc.app");
    EXPECT_EQ(changes[0]["Before"], "valid-adhoc");
    EXPECT_EQ(changes[0]["After"], "modified");

    // Without --verify: no key, no column, NULL in the database, and no change against a
    // baseline that has the verdicts.
    ASSERT_EQ(
        Scan("--root " + q + apps + q + " --json " + q + (tmp / "c.json") + q + " --csv " + q +
             (tmp / "c.csv") + q + " --sqlite " + q + (tmp / "c.sqlite") + q + " --baseline " + q +
             (tmp / "b.json") + q + " --changes " + q + (tmp / "changes2.json") + q),
        0);
    // One search for the name covers every record, and in the CSV the header as well.
    EXPECT_EQ(testing::ReadFile(tmp / "c.json").find("SignatureCheck"), std::string::npos);
    EXPECT_EQ(testing::ReadFile(tmp / "c.csv").find("SignatureCheck"), std::string::npos);
    // The column is in the table even without the option, otherwise the query would fail; NULL
    // tells "not verified" from any verdict.
    for (const auto& row :
         testing::SqliteRows(tmp / "c.sqlite", "SELECT SignatureCheck FROM apps")) {
        EXPECT_TRUE(row["SignatureCheck"].is_null());
    }
    // The baseline b.json has a verdict for each app and this scan has none; a missing verdict is
    // not reported as a changed one.
    EXPECT_EQ(nlohmann::json::parse(testing::ReadFile(tmp / "changes2.json")).size(), 0u);
}

}  // namespace
}  // namespace pivra
