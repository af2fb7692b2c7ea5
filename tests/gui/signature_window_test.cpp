// The window's scan on Linux, where codesign is answered in this process: the signature facts
// of published and made-up executables reach the list's colours, the filter views, the
// details and the summary.
#include "bundle_writers/macho_writer.h"
#include "bundle_writers/signature_writer.h"
#include "reports/summary.h"
#include "scanner/process_tool_runner.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/bundle_builder.h"
#include "views/details_text.h"

namespace pivra::testing {
namespace {

namespace w = writers;

class SignatureWindowTest : public WindowTest {
  protected:
    void MakeTree() {
        const std::string apps = (root / "Applications").string();
        for (const auto& [name, fixture] : std::vector<std::pair<std::string, std::string>>{
                 {"Signed", "sentry-cli"}, {"Adhoc", "esbuild-arm64"}, {"Plain", "esbuild-x64"}}) {
            const std::string bundle = BundleBuilder(apps, name + ".app")
                                           .Info("CFBundleName", name)
                                           .Info("CFBundleExecutable", "tool")
                                           .Build();
            WriteCutExecutable(bundle + "/Contents/MacOS/tool", fixture);
        }
        w::SignatureSpec spec;
        spec.codeDirectory.teamId = "TEAM123456";
        spec.entitlementsXml = w::EntitlementsXml({{"com.apple.security.app-sandbox", true}});
        spec.cms = w::DeveloperIdChain("Example Vendor", "TEAM123456");
        BundleBuilder(apps, "Sandboxed.app")
            .Info("CFBundleName", "Sandboxed")
            .Info("CFBundleExecutable", "Sandboxed")
            .Executable("Sandboxed", w::MachO64({w::kCpuArm64, 0, w::SignatureRegion(spec)}))
            .File("Contents/CodeResources", w::StapledTicket())
            .Build();
    }

    void Filter(int index) {
        window->filterCombo()->SetSelection(index);
        Click(MainWindow::kFilterCombo);
    }
};

TEST_F(SignatureWindowTest, FactsReachListFiltersDetailsAndSummary) {
#ifdef __APPLE__
    GTEST_SKIP() << "on macOS the system's codesign is asked";
#endif
    MakeTree();
    Open();
    context.tools = std::shared_ptr<ToolRunner>(MakeInProcessToolRunner());
    RunScan();
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Adhoc", "Plain", "Sandboxed", "Signed"}));
    EXPECT_TRUE(window->appList()->RowIsRed(0));
    EXPECT_TRUE(window->appList()->RowIsRed(1));
    EXPECT_FALSE(window->appList()->RowIsRed(2));
    EXPECT_FALSE(window->appList()->RowIsRed(3));

    Filter(1);  // Unsigned
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Adhoc", "Plain"}));
    Filter(2);  // Sandboxed
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Sandboxed"}));
    Filter(3);  // Notarized
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Sandboxed"}));

    const RecordList& records = context.data->ScanResults;
    const auto signedRecord = std::find_if(records.begin(), records.end(), [](const AppRecord& r) {
        return r.DisplayName == "Signed";
    });
    ASSERT_NE(signedRecord, records.end());
    const DetailsText details = BuildDetailsText(*signedRecord, *context.texts, false, false);
    EXPECT_NE(details.security.find("Developer ID : GetSentry LLC (97JCY7859U)"), std::string::npos)
        << details.security;

    const SummaryCounts counts = CountSummary(records, false);
    EXPECT_EQ(counts.Total, 4);
    EXPECT_EQ(counts.Signed, 2);
    EXPECT_EQ(counts.Unsigned, 2);
    EXPECT_EQ(counts.Sandboxed, 1);
}

}  // namespace
}  // namespace pivra::testing
