#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/app_context.h"
#include "views/signature_batch.h"
#include "views/update_batch.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxGauge;
class wxMenu;
class wxSearchCtrl;
class wxStaticText;

namespace pivra {

class AppListCtrl;
class AppActions;

// The one main window: its controls, menus and timer, and the dispatch of every event.
class MainWindow : public wxFrame {
  public:
    // Control numbers.
    enum Control : int {
        kAppList = 0,
        kScanButton = 1,
        kExportButton = 7,
        kScanProgressBar = 8,
        kSummaryButton = 10,
        kHelpButton = 11,
        kStatusText = 20,
        kExtendedFoldersCheckBox = 37,
        kLaunchAgentsCheckBox = 38,
        kFilterCombo = 40,  // the drop-down's number is assigned at creation
    };
    // Menu item ids.
    enum Menu : int {
        kAppMenuQuit = -4,
        kAppMenuAbout = -3,
        kMenuAbout = 1,
        kMenuShowInFinder = 3,
        kMenuMoveToTrash = 4,
        kMenuLaunchApp = 5,
        kMenuExportCsv = 7,
        kMenuExportJson = 8,
        kMenuExportHtml = 9,
        kMenuCheckSignatures = 10,
        kMenuCheckUpdates = 11,
        kMenuColumnFirst = 20,  // the column chooser: one id per added column
    };
    static constexpr int kScanTimer = 1;
    static constexpr int kEndingTimer = 2;
    static constexpr int kCheckTimer = 3;
    static constexpr int kUpdateTimer = 4;

    enum class EventKind { Menu, Close, Control, Restore, Timer };
    enum class ControlEvent { Action, DoubleClick, ColumnClick, RightClick, HeaderRightClick };
    struct UiEvent {
        EventKind kind;
        int id = 0;
        ControlEvent sub = ControlEvent::Action;
        int64_t column = -1;
    };

    explicit MainWindow(AppContext& context);
    ~MainWindow() override;

    // The dispatch table: every event of the window goes through here.
    void Dispatch(const UiEvent& event);

    void StartScan();
    void ProgressTick();
    void PopulateList();
    void RefreshColumnTitles();
    void SearchStep();
    // Checks the signatures of the listed apps on worker threads, or stops a running check.
    void CheckSignatures();
    void CheckTick();
    bool CheckingSignatures() const { return batch_ != nullptr; }
    // Asks the listed apps' update feeds on a worker thread, or stops a running check.
    void CheckUpdates();
    void UpdateTick();
    bool CheckingUpdates() const { return updates_ != nullptr; }
    // Shows the added facts' columns that have data and that the user has not hidden.
    void UpdateAddedColumns();
    // The quit sequence; the support prompt comes first unless nobody is there to answer it.
    void QuitSequence(bool askForSupport = true);
    // A request from outside (a termination signal, the end of the session): closes every
    // modal window, innermost first, then runs the quit sequence without the support prompt.
    void EndFromOutside();

    // How popup menus are shown (the window tests record them instead).
    std::function<void(wxMenu& menu)> showPopupMenu;

    // Controls, for the handlers of other windows and for the tests.
    AppListCtrl* appList() const { return appList_; }
    wxButton* scanButton() const { return scanButton_; }
    wxButton* helpButton() const { return helpButton_; }
    wxButton* exportButton() const { return exportButton_; }
    wxButton* summaryButton() const { return summaryButton_; }
    wxSearchCtrl* searchField() const;
    wxGauge* progressBar() const { return progressBar_; }
    wxStaticText* statusText() const { return statusText_; }
    wxChoice* filterCombo() const { return filterCombo_; }
    wxCheckBox* extendedFoldersBox() const { return extendedBox_; }
    wxCheckBox* launchAgentsBox() const { return launchAgentsBox_; }
    wxMenu* appPopupMenu() const { return appPopupMenu_; }
    wxMenu* exportPopupMenu() const { return exportPopupMenu_; }
    wxMenu* columnPopupMenu() const { return columnPopupMenu_; }
    const KnownVerdicts& knownVerdicts() const { return knownVerdicts_; }
    wxTimer& scanTimer() { return scanTimer_; }
    AppContext& context() { return ctx_; }

    static int WxControlId(int control);
    static int WxMenuId(int menu);

  private:
    // A named native control with its change handler ("fieldA" is the search field).
    struct NativeControl {
        wxSearchCtrl* view = nullptr;
        std::function<void()> handler;
    };

    void BuildControls();
    // Grows the controls whose text does not fit (on toolkits that need it), keeping their
    // places and order, with nothing overlapping.
    void FitToText();
    void BuildMenus();
    void BindEvents();
    void EnableControls(std::initializer_list<wxWindow*> controls, bool enable);
    void SetSearchEnabled(bool enable);
    // Ctrl+F (Command-F on macOS): to the search field, while it takes input.
    void FocusSearchField();
    void SetTitleText(const std::string& title);
    void SetStatus(const std::string& text);
    void ShowFromList(const RecordList& shown);
    void ToggleExtendedFolders();
    void ToggleLaunchAgents();
    void SelectFilter();
    void ShowDetails();
    void ShowSummary();
    void OpenAppPopup();
    void CompleteScan();
    void FinishCheck();
    void LearnVerdicts(const std::vector<std::pair<std::string, SignatureVerdict>>& verdicts);
    void OpenColumnChooser();
    // The current view's order once the added columns on show are known; titles refreshed.
    void SortForShownColumns();
    // The user's column widths and hidden columns, kept for the next start.
    void LoadListSettings();
    void SaveListSettings();
    void ToggleAddedColumn(std::size_t index);
    void SetCheckMenuLabel(bool running);
    void SetUpdateMenuLabel(bool running);
    void FinishUpdateCheck();
    // Stops a running update check without a word: a new scan or quitting.
    void DropUpdateCheck();
    // The update view stands last in the drop-down once the check has results.
    void OfferUpdatesView();
    void ContinueEnding();

    static constexpr int kEndingStepMs = 20;
    static constexpr int kEndingLimitMs = 3000;

    AppContext& ctx_;
    const UiText& texts_;
    ScanData& data_;
    ViewState& view_;
    std::unique_ptr<AppActions> actions_;

    wxButton* scanButton_ = nullptr;
    wxButton* helpButton_ = nullptr;
    wxButton* exportButton_ = nullptr;
    wxButton* summaryButton_ = nullptr;
    AppListCtrl* appList_ = nullptr;
    wxGauge* progressBar_ = nullptr;
    wxStaticText* statusText_ = nullptr;
    wxChoice* filterCombo_ = nullptr;
    wxCheckBox* extendedBox_ = nullptr;
    wxCheckBox* launchAgentsBox_ = nullptr;
    wxMenu* appPopupMenu_ = nullptr;
    wxMenu* exportPopupMenu_ = nullptr;
    wxMenu* columnPopupMenu_ = nullptr;
    wxMenu* appsMenu_ = nullptr;
    std::unique_ptr<SignatureBatch> batch_;
    std::unique_ptr<UpdateBatch> updates_;
    bool updatesViewOffered_ = false;
    bool signatureCheckStopped_ = false;  // the last signature check was stopped part-way
    int64_t batchChecked_ = 0;            // verdicts the running (or last) check brought
    KnownVerdicts knownVerdicts_;          // verdicts of this scan's apps, by path
    std::vector<bool> addedColumnHidden_;  // hidden by the user, by added column
    std::map<std::string, NativeControl> nativeControls_;
    wxTimer scanTimer_;
    wxTimer endingTimer_;
    wxTimer checkTimer_;
    wxTimer updateTimer_;
    int endingTicks_ = 0;
    bool quitting_ = false;
    bool searchChangePending_ = false;
};

}  // namespace pivra
