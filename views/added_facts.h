#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scanner/app_record.h"
#include "scanner/signature_check.h"
#include "views/view_state.h"

// The facts gathered after the first release (the full signature check, the components
// probe's Electron, Chromium and update feed): one table naming each, with its file key,
// column titles, display text, sort key, severity and views. The window list, the summary,
// the window's exports and the HTML report all read it, so a fact reads the same everywhere.
namespace pivra {

// Rows of the table, in column order. New facts are appended (the update check adds its own
// rows after UpdateFeedInsecure); a fact's number never changes.
enum class AddedFact : int {
    SignatureCheck,
    ElectronVersion,
    ChromiumVersion,
    UpdateFeedURL,
    UpdateFeedInsecure,
    UpdateStatus,
    LatestVersion,
    UpdateSource,
    UpdateFailure,
};

// How a record's value of a fact should catch the eye.
enum class FactSeverity : int {
    None,     // nothing to report: no value, or a value that is neither good nor bad
    Good,     // a verified signature
    Notice,   // worth knowing, not a fault (ad hoc, not signed, not checked)
    Problem,  // modified, broken or untrusted code; a plain-http feed; an outdated Electron
};

struct AddedFactInfo {
    AddedFact fact;
    const char* key;      // the JSON key and CSV column, as pivra-scan writes it
    const char* titleEn;  // column title
    const char* titleDe;
    bool isVersion;     // sorted as a version (VersionSortKey)
    bool windowColumn;  // the main list shows it as a column when data exists
};

// The report's table shows the window's columns and, after them, these facts.
bool IsReportColumn(AddedFact fact);

// Every added fact, in AddedFact order.
std::span<const AddedFactInfo> AddedFacts();
const AddedFactInfo& AddedFactFor(AddedFact fact);
const char* AddedFactTitle(AddedFact fact, bool german);

// The record's value as shown in a cell: verdicts in words ("Modified"), versions and the
// feed as they are, the feed's security as "Not encrypted (http)" / "Encrypted (https)".
// Empty when the record has no value (the check or probe did not run, or found nothing).
std::string AddedFactText(AddedFact fact, const AppRecord& r, bool german);

// A key whose plain text order is the column's order: verdicts from the worst to the best
// (unchecked last), versions as versions, other texts case-folded. Empty values sort first.
std::string AddedFactSortKey(AddedFact fact, const AppRecord& r);

FactSeverity AddedFactSeverity(AddedFact fact, const AppRecord& r);

// True when some record carries a value of the fact: its column is shown only then.
bool AddedFactHasData(AddedFact fact, const RecordList& records);

// ---- The signature verdict -------------------------------------------------------------

// The record's verdict; nothing when the check did not run (or the token is unknown).
std::optional<SignatureCheck> RecordVerdict(const AppRecord& r);

// "Valid (certificate)", "Valid (ad hoc)", "Modified", "Broken", "Untrusted", "Not signed",
// "Not checked", or the German words.
const char* VerdictWord(SignatureCheck check, bool german);
// One sentence saying what the verdict means.
const char* VerdictExplanation(SignatureCheck check, bool german);
FactSeverity VerdictSeverity(SignatureCheck check);

// Modified, broken or untrusted: the code is not what its signer shipped, or no trusted
// signer stands behind it.
bool IsSignatureProblem(const AppRecord& r);

// ---- Electron ---------------------------------------------------------------------------

// The oldest Electron major release still among the three newest stable majors of the
// Electron-Chromium table (pre-releases do not count).
int OldestCurrentElectronMajor();

// The leading number of an Electron version ("28.1.0" -> 28); nothing when it has none.
std::optional<int> ElectronMajor(std::string_view version);

// An Electron app: the bundle looks like one (IsElectronApp) or carries the Electron framework
// (the components probe found it). Every text that says "Electron app" follows this.
bool IsElectronRecord(const AppFacts& f);

// Why the stored IsElectronApp flag and IsElectronRecord differ for this app, in a sentence;
// empty when they agree (or the components probe did not run).
std::string ElectronMeaningNote(const AppFacts& f, bool german);

// The app carries an Electron whose major release is older than OldestCurrentElectronMajor.
bool IsOutdatedElectron(const AppRecord& r);

// ---- Update feed ------------------------------------------------------------------------

// The app's update feed is fetched over plain http.
bool HasInsecureFeed(const AppRecord& r);

// ---- Update check -----------------------------------------------------------------------

enum class UpdateState : int { Current, Available, NewerInstalled, NoSource, Failed };

// Facts that exist only when the update check ran: reports show them only then.
bool IsUpdateFact(AddedFact fact);

// The record's update status; nothing when the check did not run (or the token is unknown).
std::optional<UpdateState> RecordUpdateState(const AppRecord& r);
// "Up to date", "Update available", ... or the German words.
const char* UpdateStateWord(UpdateState state, bool german);
// One sentence saying what the status means.
const char* UpdateStateExplanation(UpdateState state, bool german);
FactSeverity UpdateStateSeverity(UpdateState state);
// "Sparkle", "electron-updater", "App Store"; an unknown token as it is; empty without one.
std::string UpdateSourceText(std::string_view token);

bool HasUpdateAvailable(const AppRecord& r);

// ---- Views --------------------------------------------------------------------------------

// The views that follow the sixteen, in drop-down order. The last, the update check's, is
// offered only once the check has run.
inline constexpr std::array<FilterView, 4> kAddedViews = {
    FilterView::SignatureProblems, FilterView::OutdatedElectron, FilterView::InsecureFeeds,
    FilterView::UpdatesAvailable};
// How many of kAddedViews are always offered.
inline constexpr std::size_t kAlwaysAddedViews = 3;

bool IsAddedView(FilterView view);
// The view's drop-down entry and list title word; empty for a view not in kAddedViews.
const char* AddedViewTitle(FilterView view, bool german);
// A one-line explanation of what the view holds.
const char* AddedViewExplanation(FilterView view, bool german);
// The fact a view is about (the column the view explains).
std::optional<AddedFact> AddedViewFact(FilterView view);
// The inclusion test of an added view; false for any other view.
bool AddedViewIncludes(FilterView view, const AppRecord& r);
// True when some record has the view's fact (a verdict, an Electron version, a feed).
bool AddedViewHasData(FilterView view, const RecordList& records);

// ---- Counts --------------------------------------------------------------------------------

struct AddedFactCounts {
    int64_t Total = 0;
    int64_t SignatureChecked = 0;       // records with a verdict
    std::array<int64_t, 7> Verdicts{};  // by SignatureCheck value
    int64_t SignatureProblems = 0;
    int64_t ComponentsScanned = 0;  // records the components probe ran on
    int64_t Electron = 0;           // records with an Electron version
    // Electron apps (IsElectronRecord) whose stored IsElectronApp flag is 0: the components
    // probe found the framework where the bundle's own signs were missing.
    int64_t ElectronByFrameworkOnly = 0;
    int64_t OutdatedElectron = 0;
    int64_t UpdateFeeds = 0;  // records with an update feed
    int64_t InsecureFeeds = 0;
    int64_t UpdatesChecked = 0;             // records with an update status
    std::array<int64_t, 5> UpdateStates{};  // by UpdateState value
    int64_t UpdatesAvailable = 0;
};
AddedFactCounts CountAddedFacts(const RecordList& records);

// ---- Marking -------------------------------------------------------------------------------

// The text colour of problem rows (modified, broken, untrusted), #B35900: apart from the
// unsigned rows' red and from plain text, and 4.9:1 on white.
inline constexpr uint8_t kProblemRed = 0xB3, kProblemGreen = 0x59, kProblemBlue = 0x00;
// Placed before a problem value in a cell so the mark does not rest on colour alone.
inline constexpr std::string_view kProblemMarker = "\u26A0\uFE0E ";

}  // namespace pivra
