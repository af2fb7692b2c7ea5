/*
 * Turns the raw tokens, versions and flags stored in an app record into what a list or report
 * shows: words in English or German, a sort key, a severity and membership in a filter view.
 * Constant tables hold the wording, severity and rank, and small lookup functions reach them by
 * enum number, by token or by view. A stored token is first parsed into an optional enum value,
 * and an empty optional then leads to a neutral result. Text, sort key, severity, view test and
 * counts build on the same few predicates, which keeps them in agreement. No call order is needed;
 * the one value kept between calls is the oldest current Electron major, worked out on first use.
 */
#include "views/added_facts.h"

#include <algorithm>
#include <vector>

#include "scanner/electron_chromium_table.h"
#include "text/utf16.h"
#include "text/version_sort.h"

namespace pivra {

namespace {

// Rows must stand in AddedFact order, because AddedFactFor uses the enum number as the index; a
// row out of place would give a fact the titles of its neighbour. The two flags at the end of a
// row are isVersion and windowColumn. AddedFactSortKey does not read isVersion but names the
// version facts in its own switch, so a new version fact has to be entered in both places.
constexpr AddedFactInfo kFacts[] = {
    {AddedFact::SignatureCheck, "SignatureCheck", "Signature Check", "Signaturprüfung", false,
     true},
    {AddedFact::ElectronVersion, "ElectronVersion", "Electron Version", "Electron-Version", true,
     true},
    {AddedFact::ChromiumVersion, "ChromiumVersion", "Chromium Version", "Chromium-Version", true,
     false},
    {AddedFact::UpdateFeedURL, "UpdateFeedURL", "Update Feed", "Update-Feed", false, true},
    {AddedFact::UpdateFeedInsecure, "UpdateFeedInsecure", "Feed Connection", "Feed-Verbindung",
     false, false},
    {AddedFact::UpdateStatus, "UpdateStatus", "Update Status", "Update-Status", false, true},
    {AddedFact::LatestVersion, "LatestVersion", "Latest Version", "Neueste Version", true, true},
    {AddedFact::UpdateSource, "UpdateSource", "Update Source", "Update-Quelle", false, false},
    {AddedFact::UpdateFailure, "UpdateFailure", "Check Failure", "Prüfungsfehler", false, false},
};

// One row serves two lookups: RecordUpdateState goes from token to state, and UpdateStateFor goes
// from state to words, severity and rank. A token changed here stops matching the records that
// already hold it.
struct UpdateStateRow {
    UpdateState state;
    const char* token;  // as the check writes it
    const char* en;
    const char* de;
    const char* explainEn;
    const char* explainDe;
    FactSeverity severity;
    char sortRank;  // the ones to act on first
};

// In UpdateState order.
constexpr UpdateStateRow kUpdateStates[] = {
    {UpdateState::Current, "current", "Up to date", "Aktuell",
     "The installed version is the newest its update source offers.",
     "Die installierte Version ist die neueste, die ihre Update-Quelle anbietet.",
     FactSeverity::Good, '4'},
    {UpdateState::Available, "available", "Update available", "Update verfügbar",
     "Its update source offers a newer version than the one installed.",
     "Die Update-Quelle bietet eine neuere Version als die installierte an.", FactSeverity::Problem,
     '1'},
    {UpdateState::NewerInstalled, "newer-installed", "Newer than offered", "Neuer als angeboten",
     "The installed version is newer than any its update source offers, such as a beta.",
     "Die installierte Version ist neuer als jede angebotene, etwa eine Beta.", FactSeverity::None,
     '3'},
    {UpdateState::NoSource, "no-source", "No update source", "Keine Update-Quelle",
     "The app names no update feed and is not from the App Store, so it cannot be checked.",
     "Die App nennt keinen Update-Feed und stammt nicht aus dem App Store; sie lässt sich nicht "
     "prüfen.",
     FactSeverity::None, '5'},
    {UpdateState::Failed, "failed", "Check failed", "Prüfung fehlgeschlagen",
     "Its update source could not be asked or gave no usable answer.",
     "Die Update-Quelle war nicht erreichbar oder gab keine verwertbare Antwort.",
     FactSeverity::Notice, '2'},
};

// The enum number is the index, so the table must keep enum order. A number outside the table
// falls back to the first row, and a negative one becomes a huge unsigned index and takes the same
// path.
const UpdateStateRow& UpdateStateFor(UpdateState state) {
    const auto index = static_cast<std::size_t>(state);
    return kUpdateStates[index < std::size(kUpdateStates) ? index : 0];
}

// Unlike UpdateStateRow this has no token, because SignatureCheckFromToken does the parsing. The
// severity here decides more than a colour: IsSignatureProblem reads it, so changing it also moves
// apps in or out of the Signature Problems view and its count.
struct VerdictRow {
    SignatureCheck check;
    const char* en;
    const char* de;
    const char* explainEn;
    const char* explainDe;
    FactSeverity severity;
    char sortRank;  // worst first
};

// In SignatureCheck order.
constexpr VerdictRow kVerdicts[] = {
    {SignatureCheck::Valid, "Valid (certificate)", "Gültig (Zertifikat)",
     "Unchanged since it was signed with a certificate issued under Apple's root (Developer ID, "
     "App Store or Apple).",
     "Unverändert seit der Signatur mit einem Zertifikat unter Apples Stammzertifikat "
     "(Developer ID, App Store oder Apple).",
     FactSeverity::Good, '6'},
    {SignatureCheck::ValidAdhoc, "Valid (ad hoc)", "Gültig (ad hoc)",
     "Unchanged since it was signed, but signed without a certificate: no one vouches for its "
     "maker.",
     "Unverändert seit der Signatur, aber ohne Zertifikat signiert: niemand bürgt für die "
     "Herkunft.",
     FactSeverity::Notice, '5'},
    {SignatureCheck::Modified, "Modified", "Verändert",
     "Its code or sealed files differ from what was signed: it was altered after signing.",
     "Code oder versiegelte Dateien weichen vom Signierten ab: nach der Signatur verändert.",
     FactSeverity::Problem, '1'},
    {SignatureCheck::Broken, "Broken", "Beschädigt",
     "The signature itself is damaged or malformed and proves nothing.",
     "Die Signatur selbst ist beschädigt oder fehlerhaft und belegt nichts.", FactSeverity::Problem,
     '2'},
    {SignatureCheck::Untrusted, "Untrusted", "Nicht vertrauenswürdig",
     "Signed with a certificate that Apple's root does not vouch for, or that was not valid "
     "when it signed.",
     "Mit einem Zertifikat signiert, für das Apples Stammzertifikat nicht bürgt oder das beim "
     "Signieren nicht gültig war.",
     FactSeverity::Problem, '3'},
    {SignatureCheck::NotSigned, "Not signed", "Nicht signiert",
     "The app carries no code signature.", "Die App trägt keine Code-Signatur.",
     FactSeverity::Notice, '4'},
    {SignatureCheck::NotChecked, "Not checked", "Nicht geprüft",
     "The check could not finish: a file was unreadable or too large, or the check was "
     "cancelled.",
     "Die Prüfung konnte nicht abgeschlossen werden: eine Datei war unlesbar oder zu groß, oder "
     "die Prüfung wurde abgebrochen.",
     FactSeverity::Notice, '7'},
};

// Indexed by enum number like UpdateStateFor, but a number outside the table falls back to the
// last row, NotChecked, so an unknown value does not read as a passed check.
const VerdictRow& VerdictFor(SignatureCheck check) {
    const auto index = static_cast<std::size_t>(check);
    return kVerdicts[index < std::size(kVerdicts) ? index : std::size(kVerdicts) - 1];
}

// The fact member names the column a view is about. The test that decides which apps belong to the
// view is in AddedViewIncludes, not in the table.
struct ViewRow {
    FilterView view;
    const char* en;
    const char* de;
    const char* explainEn;
    const char* explainDe;
    AddedFact fact;
};

// Order is free here because ViewFor searches by the view member. A new view needs a row here, an
// entry in kAddedViews, and a case in both AddedViewIncludes and AddedViewHasData; without those
// cases it would have a title but hold no apps.
constexpr ViewRow kViews[] = {
    {FilterView::SignatureProblems, "Signature Problems", "Signaturprobleme",
     "Apps whose signature check found modified code, a broken signature or an untrusted "
     "certificate.",
     "Apps, bei denen die Signaturprüfung veränderten Code, eine beschädigte Signatur oder ein "
     "nicht vertrauenswürdiges Zertifikat fand.",
     AddedFact::SignatureCheck},
    {FilterView::OutdatedElectron, "Outdated Electron", "Veraltetes Electron",
     "Apps built on an Electron release older than the three newest major releases, which no "
     "longer get security fixes.",
     "Apps mit einer Electron-Version älter als die drei neuesten Hauptversionen, die keine "
     "Sicherheitskorrekturen mehr erhalten.",
     AddedFact::ElectronVersion},
    {FilterView::InsecureFeeds, "Insecure Update Feeds", "Unsichere Update-Feeds",
     "Apps that look for updates over plain http, which anyone on the network can alter.",
     "Apps, die über unverschlüsseltes http nach Updates suchen, was jeder im Netz verändern "
     "kann.",
     AddedFact::UpdateFeedURL},
    {FilterView::UpdatesAvailable, "Updates Available", "Updates verfügbar",
     "Apps whose update source offers a newer version than the one installed.",
     "Apps, deren Update-Quelle eine neuere Version als die installierte anbietet.",
     AddedFact::UpdateStatus},
};

// Searches instead of indexing because these views do not start at zero in FilterView; other views
// come before them. A null result means the view is not one of the added ones, and callers must
// test for it before reading the row.
const ViewRow* ViewFor(FilterView view) {
    for (const ViewRow& row : kViews) {
        if (row.view == view) return &row;
    }
    return nullptr;
}

// Returns a reference into the given facts, so it is valid only as long as they live. The fallback
// string is static for the same reason: a local one would be gone by the time the caller read it.
const std::string& FactValue(AddedFact fact, const AppFacts& f) {
    static const std::string kEmpty;
    switch (fact) {
        case AddedFact::SignatureCheck:
            return f.SignatureCheck;
        case AddedFact::ElectronVersion:
            return f.ElectronVersion;
        case AddedFact::ChromiumVersion:
            return f.ChromiumVersion;
        case AddedFact::UpdateFeedURL:
        // The insecure flag is a number and cannot be empty, so the feed address stands in for it:
        // the flag has a meaning only when there is a feed.
        case AddedFact::UpdateFeedInsecure:
            return f.UpdateFeedURL;
        case AddedFact::UpdateStatus:
            return f.UpdateStatus;
        case AddedFact::LatestVersion:
            return f.LatestVersion;
        case AddedFact::UpdateSource:
            return f.UpdateSource;
        case AddedFact::UpdateFailure:
            return f.UpdateFailure;
    }
    // The switch covers each named fact, so this is reached only by a number cast to AddedFact
    // from outside the enum.
    return kEmpty;
}

// Collects the stable majors of the table, newest first, and picks the third. With stable majors
// 45, 44, 43 and 42 the list is {45, 44, 43, 42}, the index is min(4, 3) - 1 = 2, and the result
// is 43. With only two majors the index is 1, which gives the older of them.
int ComputeOldestCurrentMajor() {
    std::vector<int> majors;
    for (const auto& row : kElectronChromium) {
        if (row.first.find('-') != std::string_view::npos) continue;  // pre-releases
        if (const auto major = ElectronMajor(row.first)) majors.push_back(*major);
    }
    // The sort must come before the erase, since std::unique drops only neighbouring duplicates.
    // Without the erase, three releases of major 45 would fill all three places and make 44 look
    // outdated.
    std::sort(majors.begin(), majors.end(), std::greater<>());
    majors.erase(std::unique(majors.begin(), majors.end()), majors.end());
    // Guards the index below, which would otherwise wrap around from 0 - 1. A result of 0 also
    // means that no app counts as outdated, because a parsed major is never below zero.
    if (majors.empty()) return 0;
    return majors[std::min<std::size_t>(majors.size(), 3) - 1];
}

}  // namespace

std::span<const AddedFactInfo> AddedFacts() {
    return kFacts;
}

// Relies on kFacts being in enum order, and gives the first row for a number outside the table, so
// the returned reference always points at a row.
const AddedFactInfo& AddedFactFor(AddedFact fact) {
    const auto index = static_cast<std::size_t>(fact);
    return kFacts[index < std::size(kFacts) ? index : 0];
}

bool IsReportColumn(AddedFact fact) {
    // Why a check failed is too long for the list; the details show it there.
    return AddedFactFor(fact).windowColumn || fact == AddedFact::UpdateFailure;
}

const char* AddedFactTitle(AddedFact fact, bool german) {
    const AddedFactInfo& info = AddedFactFor(fact);
    return german ? info.titleDe : info.titleEn;
}

// An empty token means there is no verdict at all, which differs from the NotChecked verdict,
// where a check began but could not finish. Callers get an empty optional for both a missing and
// an unknown token; AddedFactSortKey tests the raw string itself to tell the two apart.
std::optional<SignatureCheck> RecordVerdict(const AppRecord& r) {
    if (r.Facts.SignatureCheck.empty()) return std::nullopt;
    return SignatureCheckFromToken(r.Facts.SignatureCheck);
}

const char* VerdictWord(SignatureCheck check, bool german) {
    const VerdictRow& row = VerdictFor(check);
    return german ? row.de : row.en;
}

const char* VerdictExplanation(SignatureCheck check, bool german) {
    const VerdictRow& row = VerdictFor(check);
    return german ? row.explainDe : row.explainEn;
}

FactSeverity VerdictSeverity(SignatureCheck check) {
    return VerdictFor(check).severity;
}

// The optional is tested first, so a record without a verdict is not a problem. Which verdicts
// count is read from the severity column of kVerdicts: Modified, Broken and Untrusted.
bool IsSignatureProblem(const AppRecord& r) {
    const auto verdict = RecordVerdict(r);
    return verdict && VerdictSeverity(*verdict) == FactSeverity::Problem;
}

// Unknown tokens are treated in two ways. A signature token that cannot be parsed gives an empty
// cell, while an unknown update status or source is shown as stored.
std::string AddedFactText(AddedFact fact, const AppRecord& r, bool german) {
    const AppFacts& f = r.Facts;
    switch (fact) {
        case AddedFact::SignatureCheck: {
            const auto verdict = RecordVerdict(r);
            return verdict ? VerdictWord(*verdict, german) : "";
        }
        case AddedFact::UpdateFeedInsecure:
            // Without a feed the flag says nothing, and testing it first would label a record
            // without a feed as encrypted.
            if (f.UpdateFeedURL.empty()) return "";
            if (f.UpdateFeedInsecure != 0) {
                return german ? "Unverschlüsselt (http)" : "Not encrypted (http)";
            }
            return german ? "Verschlüsselt (https)" : "Encrypted (https)";
        case AddedFact::UpdateStatus: {
            const auto state = RecordUpdateState(r);
            if (state) return UpdateStateWord(*state, german);
            // Reached for an unknown token and also for an empty one, so a record that was not
            // checked still gives an empty cell.
            return f.UpdateStatus;
        }
        case AddedFact::UpdateSource:
            return UpdateSourceText(f.UpdateSource);
        case AddedFact::ElectronVersion:
        case AddedFact::ChromiumVersion:
        case AddedFact::UpdateFeedURL:
        case AddedFact::LatestVersion:
        case AddedFact::UpdateFailure:
            return FactValue(fact, f);
    }
    return "";
}

// Ranked facts give a single digit, so plain text comparison puts them in order and the empty key
// of a missing value comes before them all. Ranks have to stay one character: as text, "10" would
// sort before "2".
std::string AddedFactSortKey(AddedFact fact, const AppRecord& r) {
    const AppFacts& f = r.Facts;
    switch (fact) {
        case AddedFact::SignatureCheck: {
            if (f.SignatureCheck.empty()) return "";
            const auto verdict = RecordVerdict(r);
            // An unknown token sorts after every known verdict.
            return std::string(1, verdict ? VerdictFor(*verdict).sortRank : '8');
        }
        case AddedFact::ElectronVersion:
        case AddedFact::ChromiumVersion:
        case AddedFact::LatestVersion:
            // Versions need their own key because plain text would put "1.10" before "1.9".
            return VersionSortKey(FactValue(fact, f));
        case AddedFact::UpdateFeedURL:
            return LowerText(f.UpdateFeedURL);
        case AddedFact::UpdateFailure:
            return LowerText(f.UpdateFailure);
        case AddedFact::UpdateSource:
            // Sorts by the displayed words, not by the stored token, so the column order matches
            // what the reader sees: "app store", then "electron-updater", then "sparkle".
            return LowerText(UpdateSourceText(f.UpdateSource));
        case AddedFact::UpdateStatus: {
            if (f.UpdateStatus.empty()) return "";
            const auto state = RecordUpdateState(r);
            // The known states use '1' to '5', so '6' puts an unknown status after them. A sixth
            // state would need this rank moved up.
            return std::string(1, state ? UpdateStateFor(*state).sortRank : '6');
        }
        case AddedFact::UpdateFeedInsecure:
            if (f.UpdateFeedURL.empty()) return "";
            // Plain http gets the lower digit, so an ascending sort lists those feeds before the
            // encrypted ones.
            return f.UpdateFeedInsecure != 0 ? "1" : "2";
    }
    return "";
}

// Decides the mark from the same predicates that the views use, so a marked signature, Electron or
// feed cell belongs to an app that the matching view lists.
FactSeverity AddedFactSeverity(AddedFact fact, const AppRecord& r) {
    switch (fact) {
        case AddedFact::SignatureCheck: {
            const auto verdict = RecordVerdict(r);
            return verdict ? VerdictSeverity(*verdict) : FactSeverity::None;
        }
        case AddedFact::ElectronVersion:
        case AddedFact::ChromiumVersion:
            // The Chromium cell has no test of its own. It takes its mark from the Electron
            // version of the same record, whatever the Chromium value is.
            return IsOutdatedElectron(r) ? FactSeverity::Problem : FactSeverity::None;
        case AddedFact::UpdateFeedURL:
            // An encrypted feed leaves the address cell unmarked. The Good severity is given once,
            // to the connection fact below.
            return HasInsecureFeed(r) ? FactSeverity::Problem : FactSeverity::None;
        case AddedFact::UpdateFeedInsecure:
            if (r.Facts.UpdateFeedURL.empty()) return FactSeverity::None;
            return HasInsecureFeed(r) ? FactSeverity::Problem : FactSeverity::Good;
        case AddedFact::UpdateStatus: {
            const auto state = RecordUpdateState(r);
            return state ? UpdateStateSeverity(*state) : FactSeverity::None;
        }
        case AddedFact::LatestVersion:  // the status beside it carries the mark
        case AddedFact::UpdateSource:
        case AddedFact::UpdateFailure:
            return FactSeverity::None;
    }
    return FactSeverity::None;
}

// Stops at the first record with a non-empty value, and returns false for an empty list. What
// counts as a value is left to FactValue, so the connection fact has data exactly when the feed
// address does.
bool AddedFactHasData(AddedFact fact, const RecordList& records) {
    return std::any_of(records.begin(), records.end(),
                       [fact](const AppRecord& r) { return !FactValue(fact, r.Facts).empty(); });
}

// The static local is set on the first call and kept for the rest of the run, so the table is not
// sorted again for each record that IsOutdatedElectron tests. C++ guarantees that this setup
// happens once even when threads call at the same time.
int OldestCurrentElectronMajor() {
    static const int oldest = ComputeOldestCurrentMajor();
    return oldest;
}

// Adds up leading digits and stops at the first other character: "28.1.0" goes 2, then 28, then
// ends at the dot. There is no skipping of a prefix, so "v12" has no digits and gives nothing.
std::optional<int> ElectronMajor(std::string_view version) {
    constexpr std::size_t kMaxDigits = 6;
    std::size_t digits = 0;
    int major = 0;
    while (digits < version.size() && version[digits] >= '0' && version[digits] <= '9') {
        // Tested before the digit is added, so major stays at 999999 or below and cannot overflow
        // an int. "1234567.0" is refused at its seventh digit instead of being cut to 123456.
        if (digits == kMaxDigits) return std::nullopt;
        major = major * 10 + (version[digits] - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return major;
}

// Explains two disagreements. In the first, the flag is 0 but an Electron version or framework was
// found; in the second, the flag is set but no version is stored. Without a components scan, a
// missing version proves nothing, so no note is given.
std::string ElectronMeaningNote(const AppFacts& f, bool german) {
    if (!f.ComponentsScanned) return {};
    if (f.IsElectronApp == 0 && IsElectronRecord(f)) {
        return german ? "Als Electron-App gezählt, weil sie das Electron-Framework enthält. Ihr "
                        "gespeichertes IsElectronApp ist 0: In Contents/Resources liegt weder "
                        "app.asar noch package.json."
                      : "Counted as an Electron app because it carries the Electron framework. Its "
                        "stored IsElectronApp is 0: there is no app.asar or package.json in "
                        "Contents/Resources.";
    }
    // Tests the version only, not the component list, so a framework that was found without a
    // version also gets this note; its wording allows for that.
    if (f.IsElectronApp != 0 && f.ElectronVersion.empty()) {
        return german ? "IsElectronApp ist gesetzt, weil das Bundle wie eine Electron-App "
                        "aufgebaut ist; ein Electron-Framework mit Version fand sich darin nicht."
                      : "IsElectronApp is set because the bundle is laid out like an Electron app; "
                        "no Electron framework with a version was found inside.";
    }
    return {};
}

// Any one of three signs is enough: the stored flag, a version, or a framework among the
// components. The two cheap tests run before the list is searched. Kind and Name must match
// exactly, including case.
bool IsElectronRecord(const AppFacts& f) {
    if (f.IsElectronApp != 0 || !f.ElectronVersion.empty()) return true;
    return std::any_of(f.Components.begin(), f.Components.end(), [](const Component& c) {
        return c.Kind == "Framework" && c.Name == "Electron Framework";
    });
}

// A missing or unreadable version is not outdated, since the optional is empty. With 43 as the
// oldest current major, "42.9.9" gives 42 and is outdated, while "46.0.0-beta.1" gives 46 and is
// not.
bool IsOutdatedElectron(const AppRecord& r) {
    const auto major = ElectronMajor(r.Facts.ElectronVersion);
    return major && *major < OldestCurrentElectronMajor();
}

// Needs both the address and the flag, so a flag left set on a record without a feed does not
// count. The scheme of the address is not parsed here; the stored flag decides.
bool HasInsecureFeed(const AppRecord& r) {
    return !r.Facts.UpdateFeedURL.empty() && r.Facts.UpdateFeedInsecure != 0;
}

// Keep this list in step when a fact from the update check is added, as nothing in kFacts marks
// such facts.
bool IsUpdateFact(AddedFact fact) {
    return fact == AddedFact::UpdateStatus || fact == AddedFact::LatestVersion ||
           fact == AddedFact::UpdateSource || fact == AddedFact::UpdateFailure;
}

// Matches the stored text against the token of each row, exactly and with case. An unknown status
// gives the same empty result as a missing one, so a caller that must tell them apart has to look
// at UpdateStatus itself.
std::optional<UpdateState> RecordUpdateState(const AppRecord& r) {
    if (r.Facts.UpdateStatus.empty()) return std::nullopt;
    for (const UpdateStateRow& row : kUpdateStates) {
        if (r.Facts.UpdateStatus == row.token) return row.state;
    }
    return std::nullopt;
}

const char* UpdateStateWord(UpdateState state, bool german) {
    const UpdateStateRow& row = UpdateStateFor(state);
    return german ? row.de : row.en;
}

const char* UpdateStateExplanation(UpdateState state, bool german) {
    const UpdateStateRow& row = UpdateStateFor(state);
    return german ? row.explainDe : row.explainEn;
}

FactSeverity UpdateStateSeverity(UpdateState state) {
    return UpdateStateFor(state).severity;
}

// An unknown token comes back unchanged, so the result can hold any text a file contained. Whoever
// writes it into markup has to escape it.
std::string UpdateSourceText(std::string_view token) {
    if (token == "sparkle") return "Sparkle";
    if (token == "electron") return "electron-updater";
    if (token == "app-store") return "App Store";
    return std::string(token);
}

bool HasUpdateAvailable(const AppRecord& r) {
    const auto state = RecordUpdateState(r);
    return state && *state == UpdateState::Available;
}

bool IsAddedView(FilterView view) {
    return ViewFor(view) != nullptr;
}

// Gives an empty string, not a null pointer, for other views, so callers can pass the result on
// without a test.
const char* AddedViewTitle(FilterView view, bool german) {
    const ViewRow* row = ViewFor(view);
    if (row == nullptr) return "";
    return german ? row->de : row->en;
}

const char* AddedViewExplanation(FilterView view, bool german) {
    const ViewRow* row = ViewFor(view);
    if (row == nullptr) return "";
    return german ? row->explainDe : row->explainEn;
}

std::optional<AddedFact> AddedViewFact(FilterView view) {
    const ViewRow* row = ViewFor(view);
    if (row == nullptr) return std::nullopt;
    return row->fact;
}

// Uses the same predicates as CountAddedFacts, which is what makes a view's length equal its
// count. The default also takes in the older views, which are not tested here.
bool AddedViewIncludes(FilterView view, const AppRecord& r) {
    switch (view) {
        case FilterView::SignatureProblems:
            return IsSignatureProblem(r);
        case FilterView::OutdatedElectron:
            return IsOutdatedElectron(r);
        case FilterView::InsecureFeeds:
            return HasInsecureFeed(r);
        case FilterView::UpdatesAvailable:
            return HasUpdateAvailable(r);
        default:
            return false;
    }
}

// Asks whether the view's fact was recorded at all, not whether an app would be listed. A list
// where each app is up to date has data for Updates Available although that view is empty. The
// facts named here repeat the fact column of kViews and must stay in step with it.
bool AddedViewHasData(FilterView view, const RecordList& records) {
    switch (view) {
        case FilterView::SignatureProblems:
            return AddedFactHasData(AddedFact::SignatureCheck, records);
        case FilterView::OutdatedElectron:
            return AddedFactHasData(AddedFact::ElectronVersion, records);
        case FilterView::InsecureFeeds:
            return AddedFactHasData(AddedFact::UpdateFeedURL, records);
        case FilterView::UpdatesAvailable:
            return AddedFactHasData(AddedFact::UpdateStatus, records);
        default:
            return false;
    }
}

// Fills all the counts in one pass. They overlap, so they do not add up to Total: a modified app
// raises SignatureChecked, its Verdicts slot and SignatureProblems together.
AddedFactCounts CountAddedFacts(const RecordList& records) {
    AddedFactCounts c;
    for (const AppRecord& r : records) {
        ++c.Total;
        if (const auto verdict = RecordVerdict(r)) {
            ++c.SignatureChecked;
            // The enum value is used as an index without a bounds check, so a new verdict needs a
            // larger Verdicts array. The same holds for UpdateStates below.
            ++c.Verdicts[static_cast<std::size_t>(*verdict)];
            if (VerdictSeverity(*verdict) == FactSeverity::Problem) ++c.SignatureProblems;
        }
        if (r.Facts.ComponentsScanned) ++c.ComponentsScanned;
        if (!r.Facts.ElectronVersion.empty()) ++c.Electron;
        // The flag has to be tested here because IsElectronRecord is also true when it is set.
        // What remains is the apps known by a version or a framework component alone.
        if (r.Facts.IsElectronApp == 0 && IsElectronRecord(r.Facts)) ++c.ElectronByFrameworkOnly;
        if (IsOutdatedElectron(r)) ++c.OutdatedElectron;
        if (!r.Facts.UpdateFeedURL.empty()) ++c.UpdateFeeds;
        if (HasInsecureFeed(r)) ++c.InsecureFeeds;
        // Counts any non-empty status, even an unknown token, which then gets no slot in
        // UpdateStates. The slots can therefore add up to less than this number, whereas
        // SignatureChecked leaves unknown tokens out.
        if (!r.Facts.UpdateStatus.empty()) ++c.UpdatesChecked;
        if (const auto state = RecordUpdateState(r)) {
            ++c.UpdateStates[static_cast<std::size_t>(*state)];
            if (*state == UpdateState::Available) ++c.UpdatesAvailable;
        }
    }
    return c;
}

}  // namespace pivra
