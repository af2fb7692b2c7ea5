// pivra-scan on Linux, where codesign is answered in this process: bundles holding published
// executables and made-up signatures come out with the signature facts their files hold, in
// the JSON and the CSV alike.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bundle_writers/macho_writer.h"
#include "bundle_writers/signature_writer.h"
#include "tests/hostile/strict_csv.h"
#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

namespace w = writers;
using testing::BundleBuilder;
using testing::TempDir;

// What one app must show in both exports. The flags are int because the JSON holds 0 or 1 as
// numbers; the CSV loop turns the same values into text before comparing.
struct Expected {
    std::string signatureInfo;
    int notarized;
    int sandboxed;
};

TEST(SignatureScanTest, FactsOfPublishedAndMadeUpSignaturesReachBothExports) {
#ifdef __APPLE__
    GTEST_SKIP() << "on macOS the system's codesign is asked";
#endif
    TempDir tmp;
    const std::string apps = tmp / "Applications";
    std::map<std::string, Expected> expected;
    // The name serves as bundle folder, CFBundleName and map key, so it must be unique: a second
    // use would overwrite the first app's expected facts.
    const auto published = [&](const std::string& name, const std::string& fixture,
                               Expected facts) {
        const std::string bundle = BundleBuilder(apps, name + ".app")
                                       .Info("CFBundleName", name)
                                       .Info("CFBundleExecutable", "tool")
                                       .Build();
        // Written after Build, at the path that CFBundleExecutable points to; the two must both
        // say "tool" for the executable to be found from the Info.plist.
        testing::WriteCutExecutable(bundle + "/Contents/MacOS/tool", fixture);
        expected[name] = facts;
    };
    published("Sentry", "sentry-cli", {"Developer ID : GetSentry LLC (97JCY7859U)", 0, 0});
    published("Esbuild Arm", "esbuild-arm64", {"Unsigned or Unknown", 0, 0});
    published("Esbuild Intel", "esbuild-x64", {"Not Signed", 0, 0});
    published("Trash", "macos-trash", {"Unsigned or Unknown", 0, 0});

    // The only bundle here that expects 1 for both flags: the sandbox entitlement sits in the
    // signature, the stapled ticket in Contents/CodeResources, which is not the seal's place under
    // _CodeSignature.
    w::SignatureSpec spec;
    spec.codeDirectory.teamId = "TEAM123456";
    spec.entitlementsXml = w::EntitlementsXml({{"com.apple.security.app-sandbox", true}});
    spec.cms = w::DeveloperIdChain("Example Vendor", "TEAM123456");
    spec.cms->timestamp = 1750000000;
    BundleBuilder(apps, "Notes.app")
        .Info("CFBundleName", "Notes")
        .Info("CFBundleExecutable", "Notes")
        .Executable("Notes", w::MachO64({w::kCpuArm64, 0, w::SignatureRegion(spec)}))
        .File("Contents/CodeResources", w::StapledTicket())
        .Build();
    expected["Notes"] = {"Developer ID : Example Vendor (TEAM123456)", 1, 1};

    const std::string json = tmp / "apps.json";
    const std::string csv = tmp / "apps.csv";
    // The command passes through a shell, hence the quotes around the paths. The result is a wait
    // status, not the exit code (exit 1 comes back as 256 on Linux), so it is taken apart below.
    const int rc = std::system((std::string(PIVRA_SCAN_BINARY) + " --quiet --root '" + apps +
                                "' --json '" + json + "' --csv '" + csv + "'")
                                   .c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;

    std::string jsonText = testing::ReadFile(json);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // for the byte order mark that substr(3) then cuts off.
    ASSERT_EQ(jsonText.rfind("\xEF\xBB\xBF", 0), 0u);
    const auto records = nlohmann::json::parse(jsonText.substr(3));
    ASSERT_EQ(records.size(), expected.size());
    for (const auto& r : records) {
        const std::string name = r["DisplayName"];
        SCOPED_TRACE(name);
        // Must come before expected[name], which would insert an empty entry for an unknown app.
        ASSERT_EQ(expected.count(name), 1u);
        EXPECT_EQ(r["SignatureInfo"], expected[name].signatureInfo);
        EXPECT_EQ(r["IsNotarized"], expected[name].notarized);
        EXPECT_EQ(r["IsSandboxed"], expected[name].sandboxed);
        EXPECT_EQ(r["IsCertificateExpired"], 0);
    }

    const std::string csvText = testing::ReadFile(csv);
    const auto lines = testing::SplitCsvLines(csvText);
    ASSERT_TRUE(lines && lines->size() == expected.size() + 1);
    const auto header = testing::ReadCsvLine((*lines)[0]);
    ASSERT_TRUE(header);
    // Columns are found by header name, so their order is free; at() throws on a missing one.
    std::map<std::string, std::size_t> column;
    for (std::size_t k = 0; k < header->size(); ++k) column[(*header)[k].text] = k;
    for (std::size_t k = 1; k < lines->size(); ++k) {
        const auto row = testing::ReadCsvLine((*lines)[k]);
        ASSERT_TRUE(row);
        const std::string name = (*row)[column.at("DisplayName")].text;
        SCOPED_TRACE(name);
        ASSERT_EQ(expected.count(name), 1u);
        // The text that the JSON has under SignatureInfo stands under IsSigned in the CSV.
        EXPECT_EQ((*row)[column.at("IsSigned")].text, expected[name].signatureInfo);
        EXPECT_EQ((*row)[column.at("IsNotarized")].text, std::to_string(expected[name].notarized));
        EXPECT_EQ((*row)[column.at("IsSandboxed")].text, std::to_string(expected[name].sandboxed));
    }
}

}  // namespace
}  // namespace pivra
