// The interface texts, slot by slot. Generated once from the translation table and kept
// by hand since; keep blanks, line feeds and carriage returns exactly as they stand.
#include "text/ui_text.h"

#include "platform/locale.h"

namespace pivra {

namespace {

// One row of a language table. The slot number is written out because the tables have gaps, so a
// row's position doesn't give its slot: slot 3 is at index 2 in both tables. The text is a string
// literal and lives as long as the program.
struct SlotText {
    int slot;
    const char* text;
};

// The base for both languages: a text added here also shows in German until kGerman has a row for
// it. Slots 2, 41 and 99 have no row, so English() leaves them as a new UiText has them. Some
// texts are halves of one sentence, such as 91 and 95, where the first opens a quotation mark and
// the second closes it; change those together.
constexpr SlotText kEnglish[] = {
    {0, " Scan All Apps "},
    {1, "Export Scan Data"},
    {3, "Display Name"},
    {4, "Type"},
    {5, "Architecture"},
    {6, "Created On"},
    {7, "File Size"},
    {8, "Show Scan Summary"},
    {9, "Click the 'Scan All Apps' button to begin"},
    {10, "Checking this box will include applications installed by Apple such as the 'Terminal' and any applications installed in your Home folder.\n\rThis can be informational, but can also dramatically increase the time to perform a scan."},
    {11, "Checking this box will scan for any LaunchAgents (processes that can run and perform tasks when the user is logged in) associated with your installed applications.\n\rThis can be interesting, but can also dramatically increase the time to perform a scan.\n\rNOTE: This scan will not reveal all LaunchAgents since not all of them are tied to a given's apps BundleID nor does it report on any of the Apple-installed LaunchAgents needed by macOS. Furthermore, apps can install LaunchAgents at anytime, so just because one isn't found now, it could appear in a future scan."},
    {12, "Buy me a Coffee!"},
    {13, ""},
    {14, " is scanning your Apps...this may take a minute!"},
    {15, "Double-click on any App to view its scan results"},
    {16, "Scanning "},
    {17, "All Apps"},
    {18, "Unsigned Apps"},
    {19, "Sandboxed Apps"},
    {20, "Notarized Apps"},
    {21, "App Store Apps"},
    {22, "Intel-only Apps"},
    {23, "Apple Silicon Apps"},
    {24, "Catalyst/iOS Aops"},
    {25, "AppleScript Enabled"},
    {26, "Low Usage Apps"},
    {27, "Added / Updated Apps"},
    {28, "Apps using Camera"},
    {29, "Apps using Microphone"},
    {30, "Apps using Location"},
    {31, "Apps with LaunchAgents"},
    {32, "Scan Extended App Folders"},
    {33, "Scan for LaunchAgents"},
    {34, "Show App in Finder"},
    {35, "Move App to the Trash"},
    {36, "Export to CSV..."},
    {37, "Export to JSON..."},
    {38, " found and scanned "},
    {39, " user installed Apps"},
    {40, " filtered view: "},
    {42, "Total User Installed Apps Scanned: "},
    {43, "Total Apps from the Mac App Store: "},
    {44, "Total Catalyst/iOS Apps: "},
    {45, "Total AppleScript Enabled Apps: "},
    {46, "Total Signed Apps: "},
    {47, "Total Unsigned Apps: "},
    {48, "Total Apps with Expired Certificates: "},
    {49, "Total Apps With Valid Certificates: "},
    {50, "Total Sandboxed Apps: "},
    {51, "Total Apps with Microphone Permissions: "},
    {52, "Total Apps with Camera Permissions: "},
    {53, "Total Apps that with Location Services Permissions: "},
    {54, "Total Universal Apps: "},
    {55, "Total Intel-only Apps: "},
    {56, "Total Apple Silicon-only Apps: "},
    {57, "Total Desktop Apps: "},
    {58, "Total Menu Bar Apps: "},
    {59, "Total Background Service Apps: "},
    {60, "Total Apps With Launch Agents/Daemons: "},
    {61, "Summary of Your Pivra Scan at "},
    {62, "General"},
    {63, "File Path: "},
    {64, "Publisher: "},
    {65, "App Created: "},
    {66, "Last Opened: "},
    {67, "App Size: "},
    {68, "App Type: "},
    {69, "App Architecture: "},
    {70, "Category: "},
    {71, "Estimated Times Launched: "},
    {72, "Supports AppleScript: "},
    {73, "Downloaded from Mac App Store: "},
    {74, "Minimum macOS Version: "},
    {75, "Catalyst/iOS App: "},
    {76, "Security & Privacy"},
    {77, "Signature: "},
    {78, "Certificate Expired: "},
    {79, "Notarized App: "},
    {80, "Sandboxed App: "},
    {81, "Has Camera Permission: "},
    {82, "Has Microphone Permission: "},
    {83, "Has Location Services Permission: "},
    {84, "Launch Agent Present: "},
    {85, "Details for "},
    {86, "Error!"},
    {87, "This app cannot be deleted because it is either from the Mac App Store or made by Apple."},
    {88, "Could not move the app to the Trash. Try running with elevated permissions."},
    {89, " was moved to the Trash. You can still retrieve it before emptying the Trash and deleting it permanently."},
    {90, "Confirm Trashing App"},
    {91, "Are you sure you want to move '"},
    {92, "App was Trashed!"},
    {93, "Export Complete!"},
    {94, " report was successfully exported!"},
    {95, "' to the Trash?"},
    {96, "See My Other Apps"},
    {97, "Close"},
    {98, "Unknown (usually only App Store Apps have this)"},
    {100, "Total Electron Apps: "},
    {101, "Electron App: "},
    {102, "Electron Apps"},
    {103, "Launch App"},
};

// Laid over the English texts. Slot 21 has no row and so stays "App Store Apps" in German. Slots
// 13 and 41 go the other way: English has an empty text for 13 and no row for 41, while German
// fills both. Word order differs too: the verbs of the English slot 38, " found and scanned ",
// stand at the end of 39 and 40 in German, so translate such slots as a group.
constexpr SlotText kGerman[] = {
    {0, "Alle Apps scannen"},
    {1, "Daten exportieren"},
    {3, "Anzeigename"},
    {4, "Typ"},
    {5, "Architektur"},
    {6, "Erstellt am"},
    {7, "Dateigröße"},
    {8, "Zusammenfassung"},
    {9, "Klicken Sie auf die Schaltfläche „Alle Apps scannen“"},
    {10, "Wenn dieses Kästchen aktiviert ist, werden auch von Apple installierte Anwendungen wie 'Terminal' sowie alle Anwendungen in Ihrem Benutzerordner einbezogen.\n\rDies kann informativ sein, aber auch die Zeit für den Scan erheblich verlängern."},
    {11, "Wenn dieses Kästchen aktiviert ist, wird nach LaunchAgents (Prozesse, die beim Benutzerlogin Aufgaben ausführen können) gesucht, die mit Ihren installierten Anwendungen verbunden sind.\n\rDies kann interessant sein, aber auch die Zeit für den Scan erheblich verlängern.\n\rHINWEIS: Dieser Scan zeigt nicht alle LaunchAgents an, da nicht alle mit der BundleID einer App verknüpft sind. Außerdem werden LaunchAgents, die von Apple installiert und von macOS benötigt werden, nicht erfasst. Anwendungen können jederzeit neue LaunchAgents installieren, daher kann ein nicht gefundener Agent später bei einem zukünftigen Scan erscheinen."},
    {12, "Gönn mir ’nen Kaffee!"},
    {13, "Wenn dir das Programm gefällt, unterstütze die Entwicklung doch mit ’ner kleinen Spende.\n\rDafür bekommst du auch ’ne Version ganz ohne nervige Hinweise."},
    {14, " scannt Ihre Apps...dies kann eine Minute dauern!"},
    {15, "App anklicken für Scan-Ergebnis"},
    {16, "Scanne "},
    {17, "Alle Apps"},
    {18, "Nicht signierte Apps"},
    {19, "Sandbox-Apps"},
    {20, "Notarisierte Apps"},
    {22, "Nur-Intel-Apps"},
    {23, "Nur-ARM-Apps"},
    {24, "Catalyst/iOS-Apps"},
    {25, "AppleScript aktiviert"},
    {26, "Wenig genutzte Apps"},
    {27, "Aktualisierte Apps"},
    {28, "Apps mit Kamerazugriff"},
    {29, "Apps mit Mikrofonzugriff"},
    {30, "Apps mit Standortzugriff"},
    {31, "Apps mit LaunchAgents"},
    {32, "Erweiterte App-Ordner scannen"},
    {33, "Nach LaunchAgents scannen"},
    {34, "App im Finder anzeigen"},
    {35, "App in den Papierkorb verschieben"},
    {36, "Als CSV exportieren..."},
    {37, "Als JSON exportieren..."},
    {38, " hat "},
    {39, " installierte Benutzer-Apps gefunden und gescannt"},
    {40, " Apps gefunden und gescannt"},
    {41, " App(s) angezeigt"},
    {42, "Installierte Apps gescannt: "},
    {43, "Apps aus dem App Store: "},
    {44, "Catalyst/iOS-Apps: "},
    {45, "AppleScript-Apps: "},
    {46, "Signierte Apps: "},
    {47, "Unsignierte Apps: "},
    {48, "Apps mit abgel. Zertifikat: "},
    {49, "Apps mit gültigem Zertifikat: "},
    {50, "Sandboxed Apps: "},
    {51, "Mikrofonzugriff: "},
    {52, "Kamerazugriff: "},
    {53, "Standortzugriff: "},
    {54, "Universelle Apps: "},
    {55, "Nur-Intel Apps: "},
    {56, "Nur-ARM Apps: "},
    {57, "Desktop-Apps: "},
    {58, "Menüleisten-Apps: "},
    {59, "Hintergrund-Apps: "},
    {60, "Apps mit Launch Agents: "},
    {61, "Zusammenfassung Ihres Pivra-Scans um "},
    {62, "Allgemein"},
    {63, "Dateipfad: "},
    {64, "Herausgeber: "},
    {65, "App erstellt: "},
    {66, "Zuletzt geöffnet: "},
    {67, "App-Größe: "},
    {68, "App-Typ: "},
    {69, "App-Architektur: "},
    {70, "Kategorie: "},
    {71, "Geschätzte Starts: "},
    {72, "AppleScript-Unterstützung: "},
    {73, "Aus dem Mac App Store geladen: "},
    {74, "Minimale macOS-Version: "},
    {75, "Catalyst/iOS-App: "},
    {76, "Sicherheit & Datenschutz"},
    {77, "Signatur: "},
    {78, "Zertifikat abgelaufen: "},
    {79, "Notarisierte App: "},
    {80, "App in Sandbox: "},
    {81, "Kamerazugriff: "},
    {82, "Mikrofonzugriff: "},
    {83, "Standortzugriff: "},
    {84, "Launch Agent vorhanden: "},
    {85, "Details für "},
    {86, "Fehler"},
    {87, "Diese App kann nicht gelöscht werden, da sie entweder aus dem Mac App Store stammt oder von Apple entwickelt wurde."},
    {88, "Die App konnte nicht in den Papierkorb verschoben werden. Versuchen Sie, das Programm mit höheren Rechten auszuführen."},
    {89, " wurde in den Papierkorb verschoben. Sie können sie noch wiederherstellen, bevor Sie den Papierkorb entleeren und sie endgültig löschen."},
    {90, "Löschen der App bestätigen"},
    {91, "Sind Sie sicher, dass Sie '"},
    {92, "App wurde gelöscht!"},
    {93, "Export abgeschlossen!"},
    {94, " Bericht wurde erfolgreich exportiert!"},
    {95, "' in den Papierkorb packen?"},
    {96, "Schau dir meine anderen Apps an"},
    {97, "Schließen"},
    {98, "Unbekannt (meist nur App-Store-Apps haben das)"},
    {100, "Electron-Apps insgesamt:"},
    {101, "Electron-App:"},
    {102, "Electron-Apps"},
    {103, "App starten"},
};
}  // namespace

// Builds the set from kEnglish alone and doesn't touch german_, which keeps the value a new UiText
// has.
UiText UiText::English() {
    UiText t;
    // If a slot stood in the table twice, the later row would win. Unlike operator[], this indexes
    // slots_ unchecked, so each slot number in either table must lie between 0 and
    // kUiTextSlotCount - 1.
    for (const auto& [slot, text] : kEnglish) t.slots_[slot] = text;
    return t;
}

// Works in two passes, English first and German over it, so a missing translation shows in
// English: slot 0 becomes "Alle Apps scannen", slot 21 keeps its English text.
UiText UiText::German() {
    UiText t = English();
    // An empty text in kGerman would replace the English one as well; to fall back to English,
    // leave the row out.
    for (const auto& [slot, text] : kGerman) t.slots_[slot] = text;
    // Needed here because English() doesn't set it.
    t.german_ = true;
    return t;
}

// Whatever isn't German, an empty string included, gets English. Each call builds a full set and
// returns it by value, so keep the result rather than calling again for each text.
UiText UiText::ForLanguage(std::string_view preferredLanguage) {
    return IsGermanLanguage(preferredLanguage) ? German() : English();
}

// Returns a reference, not a copy. For a slot in range it points into this UiText and ends with
// it, so don't keep one taken from a temporary, as in UiText::English()[3]. A slot out of range
// gives an empty text and no error, which looks the same as slot 13 in English.
const std::string& UiText::operator[](int slot) const {
    // Static, because the returned reference has to outlive the call.
    static const std::string kEmpty;
    // Slots count from 0, so kUiTextSlotCount itself is already out of range.
    if (slot < 0 || slot >= kUiTextSlotCount) return kEmpty;
    return slots_[slot];
}

// Compares just the first two characters and minds case: "de", "de-DE" and "de_AT" are German;
// "en-US", "DE", "d" and "" are not. ForLanguage and GermanInUse both decide through it, so they
// agree on the same language string.
bool IsGermanLanguage(std::string_view preferredLanguage) {
    return preferredLanguage.size() >= 2 && preferredLanguage.substr(0, 2) == "de";
}

// Asks PreferredLanguage() on each call and stores nothing here. The answer is separate from any
// UiText built earlier, which keeps the language it was made with.
bool GermanInUse() { return IsGermanLanguage(PreferredLanguage()); }

}  // namespace pivra
