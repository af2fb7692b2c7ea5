// The window's scan on Linux, where codesign is answered in this process: the signature facts
// of published and made-up executables reach the list's colours, the filter views, the
// details and the summary.
#include "bundle_writers/macho_writer.h"
#include "bundle_writers/plist_writer.h"
#include "bundle_writers/signature_writer.h"
#include "reports/summary.h"
#include "scanner/process_tool_runner.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/signed_bundles.h"
#include "views/details_text.h"
#include "views/details_window.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <chrono>
#include <thread>

namespace pivra::testing {
namespace {

namespace w = writers;

// Supplies a folder of four Apps that differ in how their executables are signed, and a way to
// switch the filter view.
class SignatureWindowTest : public WindowTest {
  protected:
    void MakeTree() {
        const std::string apps = (root / "Applications").string();
        // The three bundles differ only in name and executable. CFBundleExecutable must stay equal
        // to the file name written below, "tool", for the Info.plist to point at that file.
        for (const auto& [name, fixture] : std::vector<std::pair<std::string, std::string>>{
                 {"Signed", "sentry-cli"}, {"Adhoc", "esbuild-arm64"}, {"Plain", "esbuild-x64"}}) {
            const std::string bundle = BundleBuilder(apps, name + ".app")
                                           .Info("CFBundleName", name)
                                           .Info("CFBundleExecutable", "tool")
                                           .Build();
            WriteCutExecutable(bundle + "/Contents/MacOS/tool", fixture);
        }
        // Built from parts instead of a fixture, so that one App has a team, the sandbox
        // entitlement and a certificate chain together. The team id is the same in the code
        // directory and the chain.
        w::SignatureSpec spec;
        spec.codeDirectory.teamId = "TEAM123456";
        spec.entitlementsXml = w::EntitlementsXml({{"com.apple.security.app-sandbox", true}});
        spec.cms = w::DeveloperIdChain("Example Vendor", "TEAM123456");
        // Of the four Apps only this one gets a ticket at Contents/CodeResources, and only this
        // one is expected in the Notarized view.
        BundleBuilder(apps, "Sandboxed.app")
            .Info("CFBundleName", "Sandboxed")
            .Info("CFBundleExecutable", "Sandboxed")
            .Executable("Sandboxed", w::MachO64({w::kCpuArm64, 0, w::SignatureRegion(spec)}))
            .File("Contents/CodeResources", w::StapledTicket())
            .Build();
    }

    // Setting the selection from code sends no event in wxWidgets, so the click is what makes the
    // window apply the filter.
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
    // Must be in place before RunScan, which gets its signature facts through this runner.
    context.tools = std::shared_ptr<ToolRunner>(MakeInProcessToolRunner());
    RunScan();
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Adhoc", "Plain", "Sandboxed", "Signed"}));
    // Rows are in name order, so 0 and 1 are Adhoc and Plain: an ad hoc signature is shown red
    // just like a missing one.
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

    // These are the records of the whole scan, not the rows shown: the Notarized view is still on,
    // yet all four Apps are in here.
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
    // Sandboxed and Signed make up the 2 signed, Adhoc and Plain the 2 unsigned. The sandboxed App
    // is counted among the signed as well, so only these two counts add up to the total of 4.
    EXPECT_EQ(counts.Signed, 2);
    EXPECT_EQ(counts.Unsigned, 2);
    EXPECT_EQ(counts.Sandboxed, 1);
}

// The Security tab shows "Checking…" at once and the verdict (with the designated
// requirement) when the worker is done, while the window stays responsive.
TEST_F(SignatureWindowTest, DetailsWindowChecksTheSignatureOnAWorker) {
    const std::string apps = (root / "Applications").string();
    // Signed ad hoc as codesign leaves an app (its Info.plist and resources sealed), stating
    // its designated requirement.
    w::RequirementOps stated;
    stated.Op(2).Data("com.example.app");  // identifier "com.example.app"
    w::SignedSlice exe = AdHoc();
    exe.designatedRequirement = w::RequirementBlob(stated);
    WriteBundle(apps + "/Adhoc.app", AppSpec(exe), {});
    Open();
    RunScan();
    // The double-click below names no row, so the App is selected first.
    window->appList()->SelectRow(0);
    // Kept outside the lambda because the texts are compared after the dialog has closed.
    std::string first, last;
    // Handed over before the double-click, since a modal dialog keeps Dispatch from returning
    // until the lambda has pressed its button.
    WhenModal([&] {
        wxTextCtrl* security = nullptr;
        wxDialog* dlg = nullptr;
        // The list holds hidden and unrelated windows too, hence the test for both the name and
        // being shown.
        for (wxWindow* top : wxTopLevelWindows) {
            if (top->GetName() == kDetailsWindowName && top->IsShown()) {
                dlg = wxDynamicCast(top, wxDialog);
            }
        }
        ASSERT_NE(dlg, nullptr);
        for (wxWindow* child : dlg->GetChildren()) {
            if (auto* book = wxDynamicCast(child, wxNotebook)) {
                // Pages count from 0, so this is the second tab, and its first child must be the
                // text control; with another layout the cast gives null and the assertion below
                // fails.
                security = wxDynamicCast(book->GetPage(1)->GetChildren()[0], wxTextCtrl);
            }
        }
        ASSERT_NE(security, nullptr);
        // Read before any pending event is handled, so it is the text the window opened with, even
        // if the worker is already done.
        first = Utf8(security->GetValue());
        // After 20 s the loop gives up with "Checking" still in the text, and the comparisons at
        // the end fail instead of the test hanging.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Utf8(security->GetValue()).find("Checking") != std::string::npos &&
               std::chrono::steady_clock::now() < until) {
            // The lambda holds up the dialog's own event loop, so events are handled by hand here;
            // otherwise the worker's result could not reach the text.
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        last = Utf8(security->GetValue());
        auto* close = wxDynamicCast(dlg->GetDefaultItem(), wxButton);
        ASSERT_NE(close, nullptr);
        // The event carries the button's id and object as a real press would, and closes the
        // dialog so that Dispatch can return.
        wxCommandEvent press(wxEVT_BUTTON, close->GetId());
        press.SetEventObject(close);
        close->GetEventHandler()->ProcessEvent(press);
    });
    Dispatch(MainWindow::EventKind::Control, MainWindow::kAppList,
             MainWindow::ControlEvent::DoubleClick);
    // The check's line comes first, then the requirement the signature states; the rows
    // below them stay as they were.
    EXPECT_EQ(first.substr(0, first.find("\n\r")), "Signature check: Checking\u2026");
    // Starts with the row break, so `at` is where the first row ends and everything before it is
    // the verdict.
    const std::string line = "\n\rDesignated requirement: identifier \"com.example.app\"";
    const std::size_t at = last.find(line);
    ASSERT_NE(at, std::string::npos) << last;
    EXPECT_EQ(last.substr(0, at), "Signature check: Valid (ad hoc)");
    EXPECT_EQ(last.substr(0, at).find("Checking"), std::string::npos);
    EXPECT_EQ(last.substr(0, at).find("\n\r"), std::string::npos);
    // Cutting the first row from the opening text, and the verdict and requirement from the final
    // one, must leave the same rows in both.
    EXPECT_EQ(last.substr(at + line.size()), first.substr(first.find("\n\r")));
}

}  // namespace
}  // namespace pivra::testing
