/*
 * Builds the strings the details window shows for one app record; it draws nothing and keeps no
 * state between calls. BuildDetailsText does the main work: it joins label and value rows for the
 * General and Security tabs, then adds the update rows, the Electron note and the component texts
 * where the record calls for them. The signature check's text is made apart from that, because its
 * verdict may arrive after the window opens. ShowDetailsWindow first calls SignatureCheckLine
 * without a verdict, later again with one, and SecurityTabText puts the result above the stored
 * rows each time.
 */
#include "views/details_text.h"

#include <initializer_list>
#include <utility>

#include "text/format.h"
#include "text/isolated_text.h"
#include "text/more_text.h"
#include "views/added_facts.h"
#include "views/components_text.h"

namespace pivra {

namespace {

using Row = std::pair<int, std::string>;  // label slot, value

constexpr std::size_t kMaxPathShown = 1024;   // a path is shown whole up to this length
constexpr std::size_t kMaxVersionShown = 64;  // a feed may send a version of any length
constexpr std::size_t kMaxReasonShown = 200;

// The break goes before each row but the first, so the result neither starts nor ends with one,
// and callers that add text must bring their own "\n\r". A row with an empty value still shows its
// label. The order on screen is the order of the list, not of the slot numbers.
std::string JoinRows(const UiText& texts, std::initializer_list<Row> rows) {
    std::string out;
    bool first = true;
    for (const Row& row : rows) {
        // A flag rather than a test for an empty `out`: a first row whose label and value are both
        // empty still counts as a row.
        if (!first) out += "\n\r";
        first = false;
        out += texts[row.first];
        out += row.second;
    }
    return out;
}

}  // namespace

// The status row is written even for an empty status, so BuildDetailsText calls this only once a
// status is stored. Each later row brings its own leading break, which lets a missing version or
// source drop out without leaving a blank line.
std::string UpdateLines(const AppRecord& r, bool german) {
    const AppFacts& f = r.Facts;
    const auto label = [german](MoreText id) { return std::string(MoreTextFor(id, german)); };
    // The feed's words are the feed's: isolated and shown visibly, like a bundle's.
    std::string status =
        label(MoreText::kUpdateStatusLabel) + AddedFactText(AddedFact::UpdateStatus, r, german);
    // A reason stored beside another status is not shown. For "failed" with "HTTP 404" the status
    // gains the isolated reason in brackets; the brackets stay outside the isolate, so the reason
    // cannot reorder them.
    if (f.UpdateStatus == "failed" && !f.UpdateFailure.empty()) {
        status += " (" + IsolatedText(f.UpdateFailure, kMaxReasonShown) + ")";
    }
    std::string out = status;
    if (!f.LatestVersion.empty()) {
        out += "\n\r" + label(MoreText::kLatestVersionLabel) +
               IsolatedText(f.LatestVersion, kMaxVersionShown);
    }
    if (!f.UpdateSource.empty()) {
        // The stored word is turned into a display name: "electron" reads "electron-updater".
        out += "\n\r" + label(MoreText::kUpdateSourceLabel) + UpdateSourceText(f.UpdateSource);
    }
    return out;
}

// `texts` supplies the labels and `german` the yes/no words and notes, so both must stand for the
// same language or the tabs come out mixed.
DetailsText BuildDetailsText(const AppRecord& r, const UiText& texts, bool german,
                             bool launchAgentsOn) {
    const AppFacts& f = r.Facts;
    auto yesNo = [german](int64_t flag) { return YesNoText(flag, german); };

    DetailsText d;
    // Bundle texts are isolated: a direction override in a name cannot reorder what follows.
    // The title bar, drawn by the window manager, gets the controls shown but no isolates,
    // which some draw as boxes.
    d.title = texts[85] + AppLabel(VisibleText(f.DisplayName), VisibleText(f.Version));
    // Slot 101 stands between 74 and 75 because the Electron row is shown there. Its value comes
    // from IsElectronRecord, not straight from the stored flag, which is why a note may have to
    // follow below.
    d.general = JoinRows(texts, {
                                    {63, IsolatedText(f.FullPath, kMaxPathShown)},
                                    {64, IsolatedText(f.Vendor)},
                                    {65, f.InstallDate},
                                    {66, f.LastOpened},
                                    {67, ByteCountText(f.Size)},
                                    {68, r.AppType},
                                    {69, f.Architecture},
                                    {70, f.AppStoreCategory},
                                    {71, std::to_string(f.LaunchCount)},
                                    {72, f.AppleScript},
                                    {73, yesNo(f.IsFromMacAppStore)},
                                    {74, f.MinimumOSVersion},
                                    {101, yesNo(IsElectronRecord(f) ? 1 : 0)},
                                    {75, f.IsCatalystOrIOSApp},
                                });
    d.security = JoinRows(texts, {
                                     {77, f.SignatureInfo},
                                     {78, yesNo(f.IsCertificateExpired)},
                                     {79, yesNo(f.IsNotarized)},
                                     {80, yesNo(f.IsSandboxed)},
                                     {81, yesNo(f.uses_camera)},
                                     {82, yesNo(f.uses_microphone)},
                                     {83, yesNo(f.uses_location)},
                                 });
    // Added by hand because the list above is fixed. It has to stay the last row, with its own
    // break, so that turning the option off removes just this line.
    if (launchAgentsOn) d.security += "\n\r" + texts[84] + yesNo(f.LaunchAgent);
    // Where the stored Electron flag and the framework found inside disagree, say which the
    // "Electron" row above follows.
    if (const std::string note = ElectronMeaningNote(f, german); !note.empty()) {
        d.general += "\n\r" + note;
    }
    // The check's answer, and why it failed, is what the user opened the details for.
    if (!f.UpdateStatus.empty()) d.general = UpdateLines(r, german) + "\n\r" + d.general;
    d.components = BuildComponentsText(f, german);
    // ShowDetailsWindow adds the tab only when `components` is not empty, then draws it from the
    // title, summary and table, so these are filled under the same condition.
    if (!d.components.empty()) {
        d.componentsTab = ComponentsTabTitle(german);
        d.componentsSummary = BuildComponentsSummaryText(f, german);
        d.componentsTable = BuildComponentsTable(f, german);
    }
    return d;
}

namespace {

// `en` has to match the check's wording byte for byte, spaces included: "bundle over " ends in a
// space so that the number after it is copied as it stands. It must not be empty, since
// VerdictDetailText moves on by its length.
struct Phrase {
    std::string_view en;
    std::string_view de;
};

// The phrases of the check's reasons, longest first where one begins another.
constexpr Phrase kReasonPhrases[] = {
    {"resource seal lists a path outside the bundle",
     "Ressourcensiegel nennt einen Pfad außerhalb des Bundles"},
    {"resource seal entry without a hash", "Eintrag des Ressourcensiegels ohne Hash"},
    {"the executable could not be read", "das Programm ließ sich nicht lesen"},
    {"resource seal rule refused: ", "Regel des Ressourcensiegels abgelehnt: "},
    {"resource seal rule unreadable", "Regel des Ressourcensiegels nicht lesbar"},
    {"main executable is not a file", "Hauptprogramm ist keine Datei"},
    {"resource seal rules over ", "Regeln des Ressourcensiegels über "},
    {"slices signed differently: ", "Slices unterschiedlich signiert: "},
    {"main executable is a link", "Hauptprogramm ist ein Link"},
    {"main executable unreadable", "Hauptprogramm nicht lesbar"},
    {"main executable over 4 GiB", "Hauptprogramm über 4 GiB"},
    {"data outside the signature", "Daten außerhalb der Signatur"},
    {"data after the last slice", "Daten nach dem letzten Slice"},
    {"untrusted certificate", "Zertifikat nicht vertrauenswürdig"},
    {"resource seal unreadable", "Ressourcensiegel nicht lesbar"},
    {"data after the signature", "Daten nach der Signatur"},
    {"main executable missing", "Hauptprogramm fehlt"},
    {"certificate has expired", "Zertifikat abgelaufen"},
    {"groups nested too deep", "Gruppen zu tief verschachtelt"},
    {"signed without a team", "ohne Team signiert"},
    {"no signer certificate", "kein Zertifikat des Unterzeichners"},
    {"an unfinished interval", "ein unvollendetes Intervall"},
    {"resource over 4 GiB", "Ressource über 4 GiB"},
    {"resource seal over ", "Ressourcensiegel über "},
    {"data between slices", "Daten zwischen Slices"},
    {"not for code signing", "nicht zum Signieren von Code"},
    {"a repeat of a repeat", "eine Wiederholung einer Wiederholung"},
    {"resource unreadable", "Ressource nicht lesbar"},
    {"nested deeper than ", "tiefer verschachtelt als "},
    {"unsealed contents: ", "nicht versiegelter Inhalt: "},
    {"no current version", "keine aktuelle Version"},
    {"no main executable", "kein Hauptprogramm"},
    {"changed while read", "beim Lesen verändert"},
    {"signature broken", "Signatur beschädigt"},
    {"folder unreadable", "Ordner nicht lesbar"},
    {"bundle unreadable", "Bundle nicht lesbar"},
    {"an interval over ", "ein Intervall über "},
    {"no CMS signature", "keine CMS-Signatur"},
    {"a back-reference", "ein Rückverweis"},
    {"universal header", "Universal-Kopf"},
    {"unreadable CMS", "CMS nicht lesbar"},
    {"slices overlap", "Slices überlappen sich"},
    {"resources not sealed", "Ressourcen nicht versiegelt"},
    {"resource seal", "Ressourcensiegel"},
    {" nested items", " verschachtelte Einträge"},
    {" folders deep", " Ordner tief"},
    {"out of memory", "kein Speicher frei"},
    {"nested code ", "verschachtelter Code "},
    {"bundle over ", "Bundle über "},
    {"longer than ", "länger als "},
    {" unreadable", " nicht lesbar"},
    {" files or ", " Dateien oder "},
    {"not signed", "nicht signiert"},
    {" elements", " Elemente"},
    {"cancelled", "abgebrochen"},
    {" entries", " Einträge"},
    {", page ", ", Seite "},
    {" rules", " Regeln"},
    {"code (", "Code ("},
};

}  // namespace

// Walks the reason from left to right, taking the longest phrase that starts at each position and
// copying one byte where none does. "resource seal rules over 4096" matches both "resource seal"
// (13 bytes) and "resource seal rules over " (25); the longer wins, `at` becomes 25, and "4096" is
// copied after "Regeln des Ressourcensiegels über ".
std::string VerdictDetailText(const std::string& detail, bool german) {
    if (!german) return detail;
    std::string out;
    // Room for German running longer than English; only a hint, the string still grows if a
    // quarter is not enough.
    out.reserve(detail.size() + detail.size() / 4);
    std::size_t at = 0;
    while (at < detail.size()) {
        const std::string_view rest = std::string_view(detail).substr(at);
        const Phrase* found = nullptr;
        for (const Phrase& p : kReasonPhrases) {
            // substr stops at the end of the text, so a phrase longer than what is left simply
            // does not match.
            if (rest.substr(0, p.en.size()) == p.en &&
                (found == nullptr || p.en.size() > found->en.size())) {
                found = &p;
            }
        }
        if (found != nullptr) {
            out.append(found->de);
            at += found->en.size();
        } else {
            // Copying single bytes keeps UTF-8 names whole: the English phrases are plain ASCII
            // and cannot match inside a multibyte character.
            out += detail[at++];
        }
    }
    return out;
}

// With no check line the rows come back unchanged, without a leading break. The line passed in may
// itself hold two rows, the verdict and the designated requirement.
std::string SecurityTabText(const std::string& rows, const std::string& checkLine) {
    return checkLine.empty() ? rows : checkLine + "\n\r" + rows;
}

// The detail is shown for Modified and NotChecked only; a Broken verdict with the detail "CMS"
// reads just "Signature broken".
std::string SignatureCheckLine(const std::optional<SignatureVerdict>& verdict, bool german) {
    const auto text = [german](MoreText id) { return std::string(MoreTextFor(id, german)); };
    std::string line = text(MoreText::kSignatureCheckLabel);
    if (!verdict) return line + text(MoreText::kSignatureChecking);
    // Without a default, compilers can warn when a new SignatureCheck value has no case here. A
    // value that matches none falls through to the bare label.
    switch (verdict->check) {
        case SignatureCheck::Valid:
            return line + text(MoreText::kSignatureValid);
        case SignatureCheck::ValidAdhoc:
            return line + text(MoreText::kSignatureValidAdhoc);
        case SignatureCheck::Modified:
            return line + text(MoreText::kSignatureModified) +
                   VerdictDetailText(verdict->detail, german);
        case SignatureCheck::Broken:
            return line + text(MoreText::kSignatureBroken);
        case SignatureCheck::Untrusted:
            return line + text(MoreText::kSignatureUntrusted);
        case SignatureCheck::NotSigned:
            return line + text(MoreText::kSignatureNotSigned);
        case SignatureCheck::NotChecked:
            return line + text(MoreText::kSignatureNotChecked) +
                   VerdictDetailText(verdict->detail, german);
    }
    return line;
}

// The requirement itself is the same in both languages; only its label changes. Because the break
// leads, the window can append the result to the check line with a plain +, and an empty one adds
// no blank row.
std::string DesignatedRequirementLine(const std::string& requirement, bool german) {
    if (requirement.empty()) return {};
    return "\n\r" + std::string(MoreTextFor(MoreText::kDesignatedRequirementLabel, german)) +
           requirement;
}

}  // namespace pivra
