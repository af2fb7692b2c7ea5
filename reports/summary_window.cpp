#include "reports/summary_window.h"

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/dc.h>
#include <wx/dialog.h>
#include <wx/print.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>

#include <algorithm>

#include "platform/control_fit_wx.h"
#include "platform/window_wx.h"
#include "reports/export_naming.h"
#include "reports/export_routine.h"
#include "reports/summary.h"
#include "views/layout_fit.h"

namespace pivra {

namespace {

wxString Wx(const std::string& s) {
    return wxString::FromUTF8(s.data(), s.size());
}

// Prints the summary as the window shows it: its title, then the figures line by line.
class SummaryPrintout : public wxPrintout {
  public:
    SummaryPrintout(const wxString& title, const wxString& text, const wxFont& font)
        : wxPrintout(title), title_(title), text_(text), font_(font) {}

    bool OnPrintPage(int page) override {
        wxDC* dc = GetDC();
        if (dc == nullptr || page != 1) return false;
        FitThisSizeToPageMargins(wxSize(500, 700), wxPageSetupDialogData());
        wxFont bold = font_.Bold();
        dc->SetFont(bold);
        dc->DrawText(title_, 20, 10);
        dc->SetFont(font_);
        int y = 40;
        const int lineHeight = dc->GetCharHeight() + 2;
        // A carriage return after a line feed is the empty line between groups.
        wxString shown = text_;
        shown.Replace("\n\r", "\n\n");
        wxStringTokenizer lines(shown, "\n", wxTOKEN_RET_EMPTY_ALL);
        while (lines.HasMoreTokens()) {
            dc->DrawText(lines.GetNextToken(), 20, y);
            y += lineHeight;
        }
        return true;
    }
    bool HasPage(int page) override { return page == 1; }
    void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override {
        *minPage = *maxPage = *from = *to = 1;
    }

  private:
    wxString title_, text_;
    wxFont font_;
};

// Where the toolkit needs more room for a button's text than the layout gives, the export
// button grows leftwards from the window's right margin and Close grows to the height its
// text needs.
void FitButtons(wxButton* exportButton, wxButton* close, int width) {
    constexpr int kMargin = 10;
    for (wxButton* b : {exportButton, close}) {
        b->InvalidateBestSize();
        const wxRect r = b->GetRect();
        const wxSize needs = b->GetBestSize();
        const Box fitted =
            FitRow({{r.x, r.y, r.width, r.height}}, {needs.x}, kMargin, width - kMargin).front();
        // The export button keeps its height: the summary text starts right below it.
        const int height = b == close ? std::max(r.height, needs.y) : r.height;
        b->SetSize(fitted.x, fitted.y, fitted.width, height);
    }
}

}  // namespace

void ShowSummaryWindow(wxWindow* parent, const ScanData& data, Dialogs& dialogs,
                       const UiText& texts, bool signatureCheckStopped) {
    const bool launchAgents = data.ScanLaunchAgents.load();
    const SummaryCounts counts = CountSummary(data.ScanResults, launchAgents);
    const bool german = GermanInUse();
    const wxString title = Wx(texts[61] + TitleTimestamp());

    wxDialog dialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION,
                    kSummaryWindowName);
    const int width = 500;
    // The added facts' lines, where their check ran, make the window taller by their height;
    // without them it keeps its size.
    const std::string added =
        BuildAddedSummaryText(CountAddedFacts(data.ScanResults), german, signatureCheckStopped);
    const int addedLines = static_cast<int>(std::count(added.begin(), added.end(), '\n'));
    const int extra = addedLines * dialog.GetCharHeight() * 3 / 2;
    dialog.SetClientSize(500, 460 + extra);

    const wxString text = Wx(BuildSummaryText(counts, texts, launchAgents) + added);
    auto* summary = new wxStaticText(&dialog, wxID_ANY, text, wxPoint(20, 40),
                                     wxSize(440, 420 + extra), wxST_NO_AUTORESIZE);

    auto* print = new wxBitmapButton(&dialog, wxID_PRINT,
                                     wxArtProvider::GetBitmapBundle(wxART_PRINT, wxART_BUTTON),
                                     wxPoint(20, 418 + extra), wxSize(40, 32));
    auto* exportButton = new wxButton(&dialog, wxID_SAVE, Wx(texts[36]),
                                      wxPoint(german ? width - 180 : width - 150, 10),
                                      wxSize(german ? 170 : 140, 30));
    exportButton->SetBitmap(wxArtProvider::GetBitmapBundle(wxART_FILE_SAVE, wxART_BUTTON), wxLEFT);
    auto* close =
        new wxButton(&dialog, wxID_OK, Wx(texts[97]), wxPoint(german ? 370 : 410, 420 + extra),
                     wxSize(german ? 120 : 80, 25));
    close->SetDefault();
    if (ControlsGrowToFitText()) FitButtons(exportButton, close, width);
    dialog.SetAffirmativeId(wxID_OK);
    dialog.SetEscapeId(wxID_NONE);

    print->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        wxPrinter printer;
        SummaryPrintout printout(title, text, summary->GetFont());
        printer.Print(&dialog, &printout, true);
    });
    exportButton->Bind(wxEVT_BUTTON,
                       [&](wxCommandEvent&) { ExportSummaryCsv(data, dialogs, texts); });

    close->SetFocus();
    dialog.CentreOnParent();
    SetImmovable(dialog);
    dialog.ShowModal();
}

}  // namespace pivra
