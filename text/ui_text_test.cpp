// Every slot in both languages, as the translators delivered them.
#include <gtest/gtest.h>

#include "platform/locale.h"
#include "tests/support/env_guard.h"
#include "text/ui_text.h"

namespace pivra {
namespace {

// One table row: a slot number and the exact text expected there in each language. The pointers
// refer to string literals, so the table can be constexpr and nothing has to be freed.
struct SlotCase {
    int slot;
    const char* english;
    const char* german;
};

// Texts are compared by content, so leading and trailing spaces count. Some entries are fragments,
// so a change to one needs a look at its partners in both languages. Slots 91 and 95 hold the
// opening and the closing quote of one question. Slots 38 and 39 split differently per language:
// the English verbs stand in 38, while German has "hat" there and its participles at the end of
// 39. Slots 2, 99 and 104 have no row and fall to the second loop of the test below.
constexpr SlotCase kSlots[] = {
    {0, " Scan All Apps ",
     "Alle Apps scannen"},
    {1, "Export Scan Data",
     "Daten exportieren"},
    {3, "Display Name",
     "Anzeigename"},
    {4, "Type",
     "Typ"},
    {5, "Architecture",
     "Architektur"},
    {6, "Created On",
     "Erstellt am"},
    {7, "File Size",
     "Dateigröße"},
    {8, "Show Scan Summary",
     "Zusammenfassung"},
    {9, "Click the 'Scan All Apps' button to begin",
     "Klicken Sie auf die Schaltfläche „Alle Apps scannen“"},
    {10, "Checking this box will include applications installed by Apple such as the 'Terminal' and any applications installed in your Home folder.\n\rThis can be informational, but can also dramatically increase the time to perform a scan.",
     "Wenn dieses Kästchen aktiviert ist, werden auch von Apple installierte Anwendungen wie 'Terminal' sowie alle Anwendungen in Ihrem Benutzerordner einbezogen.\n\rDies kann informativ sein, aber auch die Zeit für den Scan erheblich verlängern."},
    {11, "Checking this box will scan for any LaunchAgents (processes that can run and perform tasks when the user is logged in) associated with your installed applications.\n\rThis can be interesting, but can also dramatically increase the time to perform a scan.\n\rNOTE: This scan will not reveal all LaunchAgents since not all of them are tied to a given's apps BundleID nor does it report on any of the Apple-installed LaunchAgents needed by macOS. Furthermore, apps can install LaunchAgents at anytime, so just because one isn't found now, it could appear in a future scan.",
     "Wenn dieses Kästchen aktiviert ist, wird nach LaunchAgents (Prozesse, die beim Benutzerlogin Aufgaben ausführen können) gesucht, die mit Ihren installierten Anwendungen verbunden sind.\n\rDies kann interessant sein, aber auch die Zeit für den Scan erheblich verlängern.\n\rHINWEIS: Dieser Scan zeigt nicht alle LaunchAgents an, da nicht alle mit der BundleID einer App verknüpft sind. Außerdem werden LaunchAgents, die von Apple installiert und von macOS benötigt werden, nicht erfasst. Anwendungen können jederzeit neue LaunchAgents installieren, daher kann ein nicht gefundener Agent später bei einem zukünftigen Scan erscheinen."},
    {12, "Buy me a Coffee!",
     "Gönn mir ’nen Kaffee!"},
    {13, "",
     "Wenn dir das Programm gefällt, unterstütze die Entwicklung doch mit ’ner kleinen Spende.\n\rDafür bekommst du auch ’ne Version ganz ohne nervige Hinweise."},
    {14, " is scanning your Apps...this may take a minute!",
     " scannt Ihre Apps...dies kann eine Minute dauern!"},
    {15, "Double-click on any App to view its scan results",
     "App anklicken für Scan-Ergebnis"},
    {16, "Scanning ",
     "Scanne "},
    {17, "All Apps",
     "Alle Apps"},
    {18, "Unsigned Apps",
     "Nicht signierte Apps"},
    {19, "Sandboxed Apps",
     "Sandbox-Apps"},
    {20, "Notarized Apps",
     "Notarisierte Apps"},
    {21, "App Store Apps",
     "App Store Apps"},
    {22, "Intel-only Apps",
     "Nur-Intel-Apps"},
    {23, "Apple Silicon Apps",
     "Nur-ARM-Apps"},
    {24, "Catalyst/iOS Aops",
     "Catalyst/iOS-Apps"},
    {25, "AppleScript Enabled",
     "AppleScript aktiviert"},
    {26, "Low Usage Apps",
     "Wenig genutzte Apps"},
    {27, "Added / Updated Apps",
     "Aktualisierte Apps"},
    {28, "Apps using Camera",
     "Apps mit Kamerazugriff"},
    {29, "Apps using Microphone",
     "Apps mit Mikrofonzugriff"},
    {30, "Apps using Location",
     "Apps mit Standortzugriff"},
    {31, "Apps with LaunchAgents",
     "Apps mit LaunchAgents"},
    {32, "Scan Extended App Folders",
     "Erweiterte App-Ordner scannen"},
    {33, "Scan for LaunchAgents",
     "Nach LaunchAgents scannen"},
    {34, "Show App in Finder",
     "App im Finder anzeigen"},
    {35, "Move App to the Trash",
     "App in den Papierkorb verschieben"},
    {36, "Export to CSV...",
     "Als CSV exportieren..."},
    {37, "Export to JSON...",
     "Als JSON exportieren..."},
    {38, " found and scanned ",
     " hat "},
    {39, " user installed Apps",
     " installierte Benutzer-Apps gefunden und gescannt"},
    {40, " filtered view: ",
     " Apps gefunden und gescannt"},
    {41, "",
     " App(s) angezeigt"},
    {42, "Total User Installed Apps Scanned: ",
     "Installierte Apps gescannt: "},
    {43, "Total Apps from the Mac App Store: ",
     "Apps aus dem App Store: "},
    {44, "Total Catalyst/iOS Apps: ",
     "Catalyst/iOS-Apps: "},
    {45, "Total AppleScript Enabled Apps: ",
     "AppleScript-Apps: "},
    {46, "Total Signed Apps: ",
     "Signierte Apps: "},
    {47, "Total Unsigned Apps: ",
     "Unsignierte Apps: "},
    {48, "Total Apps with Expired Certificates: ",
     "Apps mit abgel. Zertifikat: "},
    {49, "Total Apps With Valid Certificates: ",
     "Apps mit gültigem Zertifikat: "},
    {50, "Total Sandboxed Apps: ",
     "Sandboxed Apps: "},
    {51, "Total Apps with Microphone Permissions: ",
     "Mikrofonzugriff: "},
    {52, "Total Apps with Camera Permissions: ",
     "Kamerazugriff: "},
    {53, "Total Apps that with Location Services Permissions: ",
     "Standortzugriff: "},
    {54, "Total Universal Apps: ",
     "Universelle Apps: "},
    {55, "Total Intel-only Apps: ",
     "Nur-Intel Apps: "},
    {56, "Total Apple Silicon-only Apps: ",
     "Nur-ARM Apps: "},
    {57, "Total Desktop Apps: ",
     "Desktop-Apps: "},
    {58, "Total Menu Bar Apps: ",
     "Menüleisten-Apps: "},
    {59, "Total Background Service Apps: ",
     "Hintergrund-Apps: "},
    {60, "Total Apps With Launch Agents/Daemons: ",
     "Apps mit Launch Agents: "},
    {61, "Summary of Your Pivra Scan at ",
     "Zusammenfassung Ihres Pivra-Scans um "},
    {62, "General",
     "Allgemein"},
    {63, "File Path: ",
     "Dateipfad: "},
    {64, "Publisher: ",
     "Herausgeber: "},
    {65, "App Created: ",
     "App erstellt: "},
    {66, "Last Opened: ",
     "Zuletzt geöffnet: "},
    {67, "App Size: ",
     "App-Größe: "},
    {68, "App Type: ",
     "App-Typ: "},
    {69, "App Architecture: ",
     "App-Architektur: "},
    {70, "Category: ",
     "Kategorie: "},
    {71, "Estimated Times Launched: ",
     "Geschätzte Starts: "},
    {72, "Supports AppleScript: ",
     "AppleScript-Unterstützung: "},
    {73, "Downloaded from Mac App Store: ",
     "Aus dem Mac App Store geladen: "},
    {74, "Minimum macOS Version: ",
     "Minimale macOS-Version: "},
    {75, "Catalyst/iOS App: ",
     "Catalyst/iOS-App: "},
    {76, "Security & Privacy",
     "Sicherheit & Datenschutz"},
    {77, "Signature: ",
     "Signatur: "},
    {78, "Certificate Expired: ",
     "Zertifikat abgelaufen: "},
    {79, "Notarized App: ",
     "Notarisierte App: "},
    {80, "Sandboxed App: ",
     "App in Sandbox: "},
    {81, "Has Camera Permission: ",
     "Kamerazugriff: "},
    {82, "Has Microphone Permission: ",
     "Mikrofonzugriff: "},
    {83, "Has Location Services Permission: ",
     "Standortzugriff: "},
    {84, "Launch Agent Present: ",
     "Launch Agent vorhanden: "},
    {85, "Details for ",
     "Details für "},
    {86, "Error!",
     "Fehler"},
    {87, "This app cannot be deleted because it is either from the Mac App Store or made by Apple.",
     "Diese App kann nicht gelöscht werden, da sie entweder aus dem Mac App Store stammt oder von Apple entwickelt wurde."},
    {88, "Could not move the app to the Trash. Try running with elevated permissions.",
     "Die App konnte nicht in den Papierkorb verschoben werden. Versuchen Sie, das Programm mit höheren Rechten auszuführen."},
    {89, " was moved to the Trash. You can still retrieve it before emptying the Trash and deleting it permanently.",
     " wurde in den Papierkorb verschoben. Sie können sie noch wiederherstellen, bevor Sie den Papierkorb entleeren und sie endgültig löschen."},
    {90, "Confirm Trashing App",
     "Löschen der App bestätigen"},
    {91, "Are you sure you want to move '",
     "Sind Sie sicher, dass Sie '"},
    {92, "App was Trashed!",
     "App wurde gelöscht!"},
    {93, "Export Complete!",
     "Export abgeschlossen!"},
    {94, " report was successfully exported!",
     " Bericht wurde erfolgreich exportiert!"},
    {95, "' to the Trash?",
     "' in den Papierkorb packen?"},
    {96, "See My Other Apps",
     "Schau dir meine anderen Apps an"},
    {97, "Close",
     "Schließen"},
    {98, "Unknown (usually only App Store Apps have this)",
     "Unbekannt (meist nur App-Store-Apps haben das)"},
    {100, "Total Electron Apps: ",
     "Electron-Apps insgesamt:"},
    {101, "Electron App: ",
     "Electron-App:"},
    {102, "Electron Apps",
     "Electron-Apps"},
    {103, "Launch App",
     "App starten"},
};

// Works in two passes: the table rows mark their slots in a local array while being compared, then
// the slots left unmarked are checked. A slot that gains a text therefore needs a row above, or
// the second pass fails.
TEST(UiTextTest, EverySlotInBothLanguages) {
    const UiText en = UiText::English();
    const UiText de = UiText::German();
    // The empty braces set every flag to false; without them the second pass would read
    // indeterminate values.
    bool listed[kUiTextSlotCount] = {};
    for (const auto& c : kSlots) {
        // Plain array access has no range check, unlike UiText's operator[], so each row's slot
        // must lie in 0..104.
        listed[c.slot] = true;
        // EXPECT lets the loop go on after a mismatch, so one run reports each wrong slot with its
        // language and number.
        EXPECT_EQ(en[c.slot], c.english) << "English slot " << c.slot;
        EXPECT_EQ(de[c.slot], c.german) << "German slot " << c.slot;
    }
    // Unused slots stay empty in both languages.
    for (int slot = 0; slot < kUiTextSlotCount; ++slot) {
        if (listed[slot]) continue;
        EXPECT_EQ(en[slot], "") << slot;
        EXPECT_EQ(de[slot], "") << slot;
    }
    // The two indexes just outside the range must give a text rather than reach past the array:
    // the count is 105, so the last valid slot is 104.
    EXPECT_EQ(en[-1], "");
    EXPECT_EQ(en[105], "");
}

// Pins German texts that equal another text, so a change to one side alone shows up here even if
// its table row was changed along with it.
TEST(UiTextTest, GermanSharesSomeTexts) {
    const UiText de = UiText::German();
    EXPECT_EQ(de[21], "App Store Apps");
    // The permission slots cross over: the totals list microphone (51) before camera (52), the
    // lines for a single app list camera (81) before microphone (82). Camera therefore pairs 81
    // with 52, and microphone 82 with 51.
    EXPECT_EQ(de[81], de[52]);
    EXPECT_EQ(de[82], de[51]);
    EXPECT_EQ(de[83], de[53]);
    EXPECT_EQ(de[81], "Kamerazugriff: ");
    EXPECT_EQ(UiText::English()[24], "Catalyst/iOS Aops");
}

// Sends the same input through three calls: the bare test, the flag of the chosen set, and a text
// from that set. A mismatch thus tells whether the decision, the flag or the filling is wrong.
TEST(UiTextTest, GermanTestOnFirstTwoCharacters) {
    struct Case {
        const char* language;
        bool german;
    };
    // Only the start of the text decides. "de_DE" passes although its separator differs from
    // "de-DE", "en-DE" fails because the region does not count, "DE" and "De-DE" fail on case, and
    // "d" is too short to hold both characters.
    const Case cases[] = {{"de", true},     {"de-DE", true}, {"de-CH", true}, {"de-AT", true},
                          {"de_DE", true},  {"en-US", false}, {"en-DE", false}, {"DE", false},
                          {"De-DE", false}, {"d", false},     {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsGermanLanguage(c.language), c.german) << c.language;
        EXPECT_EQ(UiText::ForLanguage(c.language).german(), c.german) << c.language;
        // Slot 0 can tell the languages apart because its two texts differ; slot 21, equal in
        // both, could not.
        EXPECT_EQ(UiText::ForLanguage(c.language)[0],
                  c.german ? "Alle Apps scannen" : " Scan All Apps ");
    }
}

// macOS takes the language from the user's settings, never from the environment.
#if !defined(__APPLE__)
TEST(UiTextTest, PreferredLanguageReadAfreshFromTheEnvironment) {
    // Values of the four variables for one row and the answer expected. Pointers rather than
    // strings let a row tell an unset variable from one that is set but empty.
    struct Case {
        const char* language;  // nullptr: unset
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        bool german;
    };
    // The rows show which variable counts first. In the first, "de_DE:en_US" in LANGUAGE beats the
    // en_US of LANG; in the second only the first entry of the list matters, so en_US wins
    // although German follows and LANG names it too. The next two let LC_ALL and LC_MESSAGES each
    // beat LANG, and LANG decides once the others are unset.
    const Case cases[] = {
        {"de_DE:en_US", nullptr, nullptr, "en_US.UTF-8", true},
        {"en_US:de_DE", nullptr, nullptr, "de_DE.UTF-8", false},
        {nullptr, "de_AT.UTF-8", nullptr, "en_US.UTF-8", true},
        {nullptr, nullptr, "de_CH.UTF-8", "en_US.UTF-8", true},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", true},
        {nullptr, "C", nullptr, "de_DE.UTF-8", true},  // C names no language
        {"", nullptr, nullptr, "de_DE.UTF-8", true},   // empty list: the next variable
        {nullptr, nullptr, nullptr, nullptr, false},   // nothing at all: English
        {nullptr, "POSIX", nullptr, nullptr, false},
    };
    // Null has to become nullopt before a std::string is made from it, since constructing a string
    // from a null pointer is undefined.
    auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    for (const auto& c : cases) {
        testing::EnvGuard env;
        // All four variables are set for each row, the unset ones included, so neither the
        // developer's shell nor an earlier row can influence the answer.
        env.Set("LANGUAGE", opt(c.language))
            .Set("LC_ALL", opt(c.lcAll))
            .Set("LC_MESSAGES", opt(c.lcMessages))
            .Set("LANG", opt(c.lang));
        // The guard is still in scope during this call, so the row's variables are in force. A
        // dash in the message marks an unset one.
        EXPECT_EQ(GermanInUse(), c.german)
            << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}
#endif

// The system's answer (or a test's stand-in for it) is asked at every call, never remembered.
TEST(UiTextTest, PreferredLanguageReadAfreshFromTheSystem) {
    // The expected answers alternate from row to row, so an answer remembered from the row before
    // would fail in each row after the first.
    const struct {
        const char* language;
        bool german;
    } cases[] = {{"de-DE", true}, {"en-US", false}, {"de", true}, {"", false}, {"de-CH", true}};
    for (const auto& c : cases) {
        OverridePreferredLanguage(c.language);
        EXPECT_EQ(GermanInUse(), c.german) << c.language;
    }
    // The last row would otherwise leave "de-CH" in force for tests that run later in the same
    // process. EXPECT rather than ASSERT in the loop means a mismatch does not keep this line from
    // being reached.
    OverridePreferredLanguage(std::nullopt);
}

}  // namespace
}  // namespace pivra
