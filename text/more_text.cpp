/*
 * Keeps fixed texts of the window, the signature and update checks, the components list and the
 * HTML report in English and German, and hands them out by id. The table is a compile-time
 * constant in which an id's numeric value is also the position of its row, so a lookup is one
 * array access instead of a search. The language comes in as an argument, and nothing here reads
 * settings or keeps state. Adding a text therefore means adding an enumerator and a row at the
 * same position, with both languages filled in.
 */
#include "text/more_text.h"

#include <array>

namespace pivra {

namespace {

// One text in both languages. Each row must give all three values: a row that left out the last
// one would still compile and hold a null pointer, which the lookup would pass on to its caller. A
// word that is the same in both languages, such as "Apps" or "Version", is written twice for this
// reason.
struct Row {
    // Repeats what the position already says, so that the lookup can notice a shifted table. If
    // the row of kAppsMenu at position 3 were removed, kCheckSignatures would move there from
    // position 4, and its id would no longer match the index. Rows such as kWindowFirst and
    // kHtmlFirst occupy a position like the others and cannot be dropped either.
    MoreText id;
    // Some texts are pieces meant to be joined with a value, and their blanks belong to them:
    // "Page " and " of " leave room for the numbers in "Page 2 of 5". Others hold names in braces,
    // and these come back unfilled; with 12 and 80 in place, "{shown} of {total} apps shown" reads
    // "12 of 80 apps shown". Figures such as the 256 listed components or the 15 largest apps are
    // plain characters here, so a changed limit has to be changed in both languages.
    const char* english;
    // Names in braces stay in English here, because they are keys and not words: "{shown} von
    // {total}" uses the same two as the English text. The sentence may place them in another
    // order. Where a long text is split over several literals, the compiler joins them without a
    // gap, so the blank before the closing quote must stay. Umlauts take two bytes in UTF-8, so
    // the byte length of "Gültig" is seven for six letters and says nothing about its width on
    // screen.
    const char* german;
};

// Rows in enum order; more_text_test.cpp checks that every id has its row.
constexpr Row kRows[] = {
    // Window.
    {MoreText::kWindowFirst, "", ""},
    {MoreText::kLaunchFailed, "The app could not be launched. The desktop reports: ",
     "Die App konnte nicht gestartet werden. Der Desktop meldet: "},
    {MoreText::kRevealFailed,
     "The app could not be shown in the file manager. The desktop reports: ",
     "Die App konnte nicht im Dateimanager gezeigt werden. Der Desktop meldet: "},
    {MoreText::kAppsMenu, "Apps", "Apps"},
    {MoreText::kCheckSignatures, "Check Signatures", "Signaturen prüfen"},
    {MoreText::kStopSignatureCheck, "Stop Signature Check", "Signaturprüfung abbrechen"},
    {MoreText::kCheckingSignatures, "Checking signatures: ", "Signaturen werden geprüft: "},
    {MoreText::kSignaturesChecked, "Signatures checked: ", "Signaturen geprüft: "},
    {MoreText::kSignatureCheckStopped, "Signature check stopped", "Signaturprüfung abgebrochen"},
    {MoreText::kColumnsMenuTitle, "Columns", "Spalten"},

    // Signature check.
    {MoreText::kSignatureFirst, "", ""},
    {MoreText::kSignatureCheckLabel, "Signature check: ", "Signaturprüfung: "},
    {MoreText::kSignatureChecking, "Checking\u2026", "Wird geprüft\u2026"},
    {MoreText::kSignatureValid, "Valid", "Gültig"},
    {MoreText::kSignatureValidAdhoc, "Valid (ad hoc)", "Gültig (ad hoc)"},
    {MoreText::kSignatureModified, "Modified: ", "Verändert: "},
    {MoreText::kSignatureBroken, "Signature broken", "Signatur beschädigt"},
    {MoreText::kSignatureUntrusted, "Untrusted certificate", "Zertifikat nicht vertrauenswürdig"},
    {MoreText::kSignatureNotSigned, "Not signed", "Nicht signiert"},
    {MoreText::kSignatureNotChecked, "Not checked: ", "Nicht geprüft: "},
    {MoreText::kDesignatedRequirementLabel, "Designated requirement: ",
     "Designierte Anforderung: "},

    // Components.
    {MoreText::kComponentsFirst, "", ""},
    {MoreText::kComponentsTab, "Components", "Komponenten"},
    {MoreText::kComponentsElectron, "Electron Version: ", "Electron-Version: "},
    {MoreText::kComponentsChromium, "Chromium Version: ", "Chromium-Version: "},
    {MoreText::kComponentsUpdater, "Updater: ", "Aktualisierer: "},
    {MoreText::kComponentsFeed, "Update Feed: ", "Update-Feed: "},
    {MoreText::kComponentsFeedNone, "None", "Keiner"},
    {MoreText::kComponentsFeedSecurity, "Feed Connection: ", "Feed-Verbindung: "},
    {MoreText::kComponentsFeedEncrypted, "Encrypted (https)", "Verschlüsselt (https)"},
    {MoreText::kComponentsFeedPlain, "Not encrypted (http)", "Unverschlüsselt (http)"},
    {MoreText::kComponentsUpdatesSigned, "Updates Signed: ", "Updates signiert: "},
    {MoreText::kComponentsInside, "Inside the App: ", "In der App: "},
    {MoreText::kComponentsNothingInside, "No frameworks, helpers or extensions",
     "Keine Frameworks, Hilfsprogramme oder Erweiterungen"},
    {MoreText::kComponentsAtMost, "At most 256 are listed.", "Es werden höchstens 256 aufgeführt."},
    {MoreText::kComponentsNone, "None", "Keine"},
    {MoreText::kComponentsKindFramework, "Framework", "Framework"},
    {MoreText::kComponentsKindLibrary, "Library", "Bibliothek"},
    {MoreText::kComponentsKindHelperApp, "Helper App", "Hilfsprogramm"},
    {MoreText::kComponentsKindLoginItem, "Login Item", "Anmeldeobjekt"},
    {MoreText::kComponentsKindPrivilegedHelper, "Privileged Helper",
     "Privilegiertes Hilfsprogramm"},
    {MoreText::kComponentsKindSystemExtension, "System Extension", "Systemerweiterung"},
    {MoreText::kComponentsKindXpcService, "XPC Service", "XPC-Dienst"},
    {MoreText::kComponentsKindAppExtension, "App Extension", "App-Erweiterung"},

    // HTML report.
    {MoreText::kHtmlFirst, "", ""},
    {MoreText::kHtmlTitle, "App Inventory", "App-Inventar"},
    {MoreText::kHtmlMac, "Mac", "Mac"},
    {MoreText::kHtmlDate, "Date", "Datum"},
    {MoreText::kHtmlFolders, "Folders scanned", "Gescannte Ordner"},
    {MoreText::kHtmlOptions, "Options", "Optionen"},
    {MoreText::kHtmlView, "View", "Ansicht"},
    {MoreText::kHtmlKeyFigures, "Key figures", "Kennzahlen"},
    {MoreText::kHtmlApps, "Apps", "Apps"},
    {MoreText::kHtmlTotalSize, "Total size", "Gesamtgröße"},
    {MoreText::kHtmlIntelOnly, "Intel-only", "Nur Intel"},
    {MoreText::kHtmlUnsigned, "Unsigned", "Nicht signiert"},
    {MoreText::kHtmlNotarized, "Notarized", "Notarisiert"},
    {MoreText::kHtmlSandboxed, "Sandboxed", "Sandbox"},
    {MoreText::kHtmlAppStore, "App Store", "App Store"},
    {MoreText::kHtmlWithLaunchAgents, "With launch agents", "Mit Launch Agents"},
    {MoreText::kHtmlNotScanned, "not scanned", "nicht gesucht"},
    {MoreText::kHtmlCharts, "Charts", "Diagramme"},
    {MoreText::kHtmlArchitecture, "Architecture", "Architektur"},
    {MoreText::kHtmlAppleSilicon, "Apple Silicon", "Apple Silicon"},
    {MoreText::kHtmlUniversal, "Universal", "Universell"},
    {MoreText::kHtmlOther, "Other", "Andere"},
    {MoreText::kHtmlSignature, "Signature", "Signatur"},
    {MoreText::kHtmlSigned, "Signed", "Signiert"},
    {MoreText::kHtmlValidCertificate, "Valid certificate", "Gültiges Zertifikat"},
    {MoreText::kHtmlExpiredCertificate, "Expired certificate", "Abgelaufenes Zertifikat"},
    {MoreText::kHtmlLargest, "The 15 largest apps (share of the total size)",
     "Die 15 größten Apps (Anteil an der Gesamtgröße)"},
    {MoreText::kHtmlYears, "Apps by year of their bundle date",
     "Apps nach Jahr ihres Bundle-Datums"},
    {MoreText::kHtmlUnknown, "Unknown", "Unbekannt"},
    {MoreText::kHtmlPrivacy, "Privacy declarations", "Datenschutz-Angaben"},
    {MoreText::kHtmlCamera, "Camera", "Kamera"},
    {MoreText::kHtmlMicrophone, "Microphone", "Mikrofon"},
    {MoreText::kHtmlLocation, "Location", "Standort"},
    {MoreText::kHtmlName, "Name", "Name"},
    {MoreText::kHtmlVersion, "Version", "Version"},
    {MoreText::kHtmlType, "Type", "Typ"},
    {MoreText::kHtmlSize, "Size", "Größe"},
    {MoreText::kHtmlPublisher, "Publisher", "Herausgeber"},
    {MoreText::kHtmlLaunchAgent, "Launch agent", "Launch Agent"},
    {MoreText::kHtmlFilter, "Filter", "Filter"},
    {MoreText::kHtmlFilterHint, "Any column, bundle ID or path",
     "Jede Spalte, Bundle-ID oder Pfad"},
    {MoreText::kHtmlShown, "{shown} of {total} apps shown", "{shown} von {total} Apps angezeigt"},
    {MoreText::kHtmlNoScript, "Sorting and filtering need JavaScript; the table lists every app.",
     "Sortieren und Filtern brauchen JavaScript; die Tabelle zeigt alle Apps."},
    {MoreText::kHtmlSortHint, "Click a column title to sort; click it again to reverse.",
     "Zum Sortieren auf einen Spaltentitel klicken, erneut klicken kehrt die Reihenfolge um."},
    {MoreText::kHtmlNoApps, "No apps.", "Keine Apps."},
    {MoreText::kHtmlWrittenBy, "Written by Pivra", "Erstellt mit Pivra"},
    {MoreText::kHtmlMenuEntry, "Export HTML Report…", "HTML-Bericht exportieren…"},
    {MoreText::kHtmlOpenInBrowser, "Open in Browser", "Im Browser öffnen"},
    {MoreText::kHtmlOk, "OK", "OK"},
    {MoreText::kHtmlSignaturesChecked, "Signatures checked", "Signaturen geprüft"},
    {MoreText::kHtmlComponentsListed, "Components listed", "Komponenten aufgelistet"},
    {MoreText::kHtmlSignatureVerdicts, "Signature check", "Signaturprüfung"},
    {MoreText::kHtmlElectronVersions, "Electron versions", "Electron-Versionen"},
    {MoreText::kHtmlPage, "Page ", "Seite "},
    {MoreText::kHtmlPageOf, " of ", " von "},
    {MoreText::kHtmlShowAll, "Show all apps again", "Wieder alle Apps zeigen"},
    {MoreText::kHtmlNoDeveloperId, "No Developer ID", "Ohne Developer ID"},
    {MoreText::kHtmlNoDeveloperIdNote,
     "Signed ad hoc or not at all: no certificate names the maker.",
     "Ad hoc oder gar nicht signiert: kein Zertifikat nennt den Hersteller."},
    {MoreText::kHtmlSignatureProblems, "Signature problems", "Signaturprobleme"},
    {MoreText::kHtmlSignatureProblemsNote,
     "Modified, broken or untrusted: the code is not what its signer shipped.",
     "Verändert, beschädigt oder nicht vertrauenswürdig: der Code ist nicht, was signiert "
     "wurde."},
    {MoreText::kHtmlAndMore, " and {count} more", " und {count} weitere"},
    {MoreText::kHtmlUpdatesChecked, "Updates checked", "Updates geprüft"},
    {MoreText::kHtmlUpdatesAvailable, "Updates available", "Updates verfügbar"},
    {MoreText::kHtmlUpdateStatus, "Update check", "Update-Prüfung"},
    {MoreText::kHtmlLatestVersion, "Latest version", "Neueste Version"},
    {MoreText::kHtmlCheckedOf, "{checked} of {total}", "{checked} von {total}"},
    {MoreText::kHtmlStopped, " (stopped)", " (abgebrochen)"},
    {MoreText::kHtmlSignaturesPartly, "Signatures checked: {checked}",
     "Signaturen geprüft: {checked}"},
    {MoreText::kHtmlUpdatesPartly, "Updates checked: {checked}", "Updates geprüft: {checked}"},
    {MoreText::kHtmlCheckedShare, "checked {checked}", "geprüft: {checked}"},
    {MoreText::kHtmlNotReached, "Not checked in this run", "In diesem Lauf nicht geprüft"},
    {MoreText::kHtmlNotReachedStopped,
     "The check was stopped before it reached these apps; they have no result.",
     "Die Prüfung wurde abgebrochen, bevor sie diese Apps erreichte; sie haben kein Ergebnis."},
    {MoreText::kHtmlNotReachedNote, "The check did not run on these apps; they have no result.",
     "Die Prüfung lief für diese Apps nicht; sie haben kein Ergebnis."},
    {MoreText::kHtmlInsecureFeeds, "Insecure update feeds", "Unsichere Update-Feeds"},
    {MoreText::kHtmlElectronCounts,
     "{framework} apps carry an Electron framework (found by the components probe); the stored "
     "IsElectronApp flag counts {flag}. The view \u201c{view}\u201d counts either: {either}.",
     "{framework} Apps enthalten ein Electron-Framework (von der Komponentensuche gefunden); das "
     "gespeicherte Merkmal IsElectronApp zählt {flag}. Die Ansicht \u201e{view}\u201c zählt "
     "beides: "
     "{either}."},

    {MoreText::kUpdatesFirst, "", ""},
    {MoreText::kCheckUpdates, "Check for Updates", "Nach Updates suchen"},
    {MoreText::kStopUpdateCheck, "Stop Update Check", "Update-Suche abbrechen"},
    {MoreText::kCheckingUpdates, "Checking for updates: ", "Suche nach Updates: "},
    {MoreText::kUpdatesFound, "Updates available: ", "Updates verfügbar: "},
    {MoreText::kUpdateCheckStopped, "Update check stopped", "Update-Suche abgebrochen"},
    {MoreText::kUpdateStatusLabel, "Update Status: ", "Update-Status: "},
    {MoreText::kLatestVersionLabel, "Latest Version: ", "Neueste Version: "},
    {MoreText::kUpdateSourceLabel, "Update Source: ", "Update-Quelle: "},
};

}  // namespace

// The id selects the row and the flag the column: kSignatureValid gives "Valid", or "Gültig" when
// `german` is true. The result points to a string literal, which lives as long as the program and
// must be neither freed nor changed. A caller that keeps the pointer keeps the language too, so
// after a language change the text has to be fetched again.
const char* MoreTextFor(MoreText id, bool german) {
    // Works as an index only while the enumerators count up from 0 without gaps: kWindowFirst is
    // 0, kLaunchFailed 1, kRevealFailed 2. A value from outside the enum, even a negative one,
    // turns into a large unsigned number and is caught by the bound below.
    const auto index = static_cast<std::size_t>(id);
    // The bound must be tested first, since the second condition reads the row and would otherwise
    // reach past the table. It follows the table's own size, so a new row needs no change here. An
    // id without a matching row yields an empty text, not the neighbour's text and not a null
    // pointer, so callers can append the result or build a string from it without a check.
    if (index >= std::size(kRows) || kRows[index].id != id) return "";
    // Returns the stored pointer without copying. There is no fallback from one language to the
    // other: whatever the row holds in the chosen column is what the caller shows.
    return german ? kRows[index].german : kRows[index].english;
}

}  // namespace pivra
