/*
 * Checks the details window's texts without opening a window. Most tests start from the
 * PixelmatorRecord fixture, change the facts they are about and compare what BuildDetailsText
 * returns; the last two call the signature line functions directly. Where whole strings are
 * compared, row order, "\n\r" breaks, labels and invisible isolates are all pinned, so a changed
 * label or a moved row fails here. Both languages are covered, with the UiText table and the
 * `german` flag set to match.
 */
#include "views/details_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/record_factory.h"

namespace pivra {
namespace {

using testing::PixelmatorRecord;

// Pins both tabs in full, with the launch agent option on, so Security has eight rows. The path
// and the publisher stand between U+2068 and U+2069, while the title holds the name without them.
// The fixture has no update status, so General starts with the path.
TEST(DetailsTextTest, FullRecordInEnglish) {
    const DetailsText d = BuildDetailsText(PixelmatorRecord(), UiText::English(), false, true);
    EXPECT_EQ(d.title, "Details for Pixelmator Pro (3.5)");
    EXPECT_EQ(d.general,
              "File Path: \u2068/Applications/Pixelmator Pro.app\u2069\n\r"
              "Publisher: \u2068Pixelmator Team\u2069\n\r"
              "App Created: 2024-03-01 09:15:00\n\r"
              "Last Opened: 2024-05-30 18:00:02 +0000\n\r"
              "App Size: 532 bytes\n\r"
              "App Type: Desktop App\n\r"
              "App Architecture: Universal\n\r"
              "Category: Graphics & Design\n\r"
              "Estimated Times Launched: 42\n\r"
              "Supports AppleScript: Yes\n\r"
              "Downloaded from Mac App Store: Yes\n\r"
              "Minimum macOS Version: 12.0\n\r"
              "Electron App: No\n\r"
              "Catalyst/iOS App: No");
    EXPECT_EQ(d.security,
              "Signature: Apple Mac OS Application Signing\n\r"
              "Certificate Expired: No\n\r"
              "Notarized App: Yes\n\r"
              "Sandboxed App: Yes\n\r"
              "Has Camera Permission: No\n\r"
              "Has Microphone Permission: Yes\n\r"
              "Has Location Services Permission: No\n\r"
              "Launch Agent Present: Yes");
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(kDetailsCloseText, "Close");
}

// Adding the one row to the text without it must give the text with it, which shows that the
// option changes nothing else and that the row comes last.
TEST(DetailsTextTest, LaunchAgentRowOnlyWithTheOptionOn) {
    const UiText en = UiText::English();
    const std::string on = BuildDetailsText(PixelmatorRecord(), en, false, true).security;
    const std::string off = BuildDetailsText(PixelmatorRecord(), en, false, false).security;
    EXPECT_EQ(off + "\n\rLaunch Agent Present: Yes", on);
    EXPECT_EQ(off.find("Launch Agent"), std::string::npos);
    // The last row is then the location permission, "No" in the fixture.
    EXPECT_EQ(off.substr(off.size() - 2), "No");  // no trailing separator
}

// The update check's rows close the General tab once the check ran; the feed's words are
// isolated, and a failure says why.
TEST(DetailsTextTest, UpdateRowsOnlyWhenTheCheckRan) {
    const UiText en = UiText::English();
    const std::string plain = BuildDetailsText(PixelmatorRecord(), en, false, false).general;
    // None of the fixture's General rows contains the word "Update", so finding it would mean that
    // an update row had slipped in.
    EXPECT_EQ(plain.find("Update"), std::string::npos);
    // The first four strings are stored in the record as they are; `rows` is the text expected in
    // front of the usual General rows.
    struct Case {
        const char* status;
        const char* latest;
        const char* source;
        const char* failure;
        bool german;
        const char* rows;
    };
    // The cases cover each part being present or left out: all three rows in both languages, a
    // status alone for "no-source", and a failure with a reason and a source but no version. In
    // the last one U+202E becomes a visible U+FFFD and stays inside the isolate.
    const Case cases[] = {
        {"available", "2.4", "sparkle", "", false,
         "Update Status: Update available\n\rLatest Version: \u20682.4\u2069\n\r"
         "Update Source: Sparkle"},
        {"current", "1.0", "app-store", "", true,
         "Update-Status: Aktuell\n\rNeueste Version: \u20681.0\u2069\n\r"
         "Update-Quelle: App Store"},
        {"no-source", "", "", "", false, "Update Status: No update source"},
        {"failed", "", "electron", "HTTP 404", false,
         "Update Status: Check failed (\u2068HTTP 404\u2069)\n\rUpdate Source: electron-updater"},
        // A feed's version cannot turn the text around it.
        {"current", "1.0\u202E", "sparkle", "", false,
         "Update Status: Up to date\n\rLatest Version: \u20681.0\uFFFD\u2069\n\r"
         "Update Source: Sparkle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        AppRecord r = PixelmatorRecord();
        r.Facts.UpdateStatus = c.status;
        r.Facts.LatestVersion = c.latest;
        r.Facts.UpdateSource = c.source;
        r.Facts.UpdateFailure = c.failure;
        // The table and the flag are separate arguments, so both follow the case's language;
        // otherwise German labels would meet English words.
        const UiText texts = c.german ? UiText::German() : UiText::English();
        const std::string general = BuildDetailsText(r, texts, c.german, false).general;
        // The same fixture without update facts, in the same language, so the two texts can differ
        // only by the update rows.
        const std::string base =
            BuildDetailsText(PixelmatorRecord(), texts, c.german, false).general;
        // The update rows come first, then one break, then the unchanged rows. Comparing the whole
        // text also catches a doubled or missing break.
        EXPECT_EQ(general, std::string(c.rows) + "\n\r" + base);
    }
}

// Without a version the title drops the brackets too, instead of ending in "()".
TEST(DetailsTextTest, EmptyVersionGivesTheBareName) {
    AppRecord r = PixelmatorRecord();
    r.Facts.Version.clear();
    EXPECT_EQ(BuildDetailsText(r, UiText::English(), false, false).title,
              "Details for Pixelmator Pro");
}

// A bundle's name cannot reorder the title around it, and an app that carries the Electron
// framework is called an Electron app in the General tab as the Components tab says.
TEST(DetailsTextTest, BundleTextIsolatedAndElectronByItsFramework) {
    // The override U+202E in the name has to come out as U+FFFD, so the version after it keeps its
    // place. The exact comparison also proves that the title carries no isolates.
    AppRecord r = PixelmatorRecord();
    r.Facts.DisplayName = "gnp.\u202Eexe";
    r.Facts.Version = "2.0";
    EXPECT_EQ(BuildDetailsText(r, UiText::English(), false, false).title,
              "Details for gnp.\uFFFDexe (2.0)");

    // Where the stored flag and the framework disagree, a line says which the row follows.
    struct Case {
        // `flag` is the stored IsElectronApp and `framework` says whether the bundle holds the
        // Electron framework; `version` goes to both the record and that component. A null `note`
        // means that no note may appear.
        const char* name;
        uint8_t flag;
        std::string version;
        bool framework;
        const char* row;
        const char* note;
    };
    // The row says "Yes" when either the flag or the framework is there, and a note is expected
    // only when one of them stands alone. The last case has flag 0 and no version, so the listed
    // component by itself must be enough for "Yes".
    const Case cases[] = {
        {"neither", 0, "", false, "Electron App: No", nullptr},
        {"bundle looks like one", 1, "", false, "Electron App: Yes",
         "IsElectronApp is set because the bundle is laid out like an Electron app"},
        {"both", 1, "30.0.0", true, "Electron App: Yes", nullptr},
        {"framework with a version", 0, "1.0", true, "Electron App: Yes",
         "Counted as an Electron app because it carries the Electron framework. Its stored "
         "IsElectronApp is 0"},
        {"framework without a version", 0, "", true, "Electron App: Yes",
         "Counted as an Electron app because it carries the Electron framework."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRecord e = PixelmatorRecord();
        e.Facts.IsElectronApp = c.flag;
        e.Facts.ComponentsScanned = true;
        e.Facts.ElectronVersion = c.version;
        if (c.framework) {
            // The component is added even when its version is empty, which separates "framework
            // without a version" from "neither".
            e.Facts.Components.push_back({"Framework", "Electron Framework", "", c.version,
                                          "Contents/Frameworks/Electron Framework.framework", ""});
        }
        const std::string general = BuildDetailsText(e, UiText::English(), false, false).general;
        // Searches for the row instead of comparing the whole tab, since the other rows are pinned
        // by the full record tests.
        EXPECT_NE(general.find(c.row), std::string::npos);
        if (c.note != nullptr) {
            EXPECT_NE(general.find(c.note), std::string::npos) << general;
        } else {
            // The row's label reads "Electron App", so the field name IsElectronApp could only
            // come from a note.
            EXPECT_EQ(general.find("IsElectronApp"), std::string::npos) << general;
        }
    }
}

// Two kinds of yes/no values meet here. Flags such as the App Store one are worded when the text
// is built and read "Ja" or "Nein"; the AppleScript and Catalyst/iOS values are stored words and
// stay "Yes" and "No" under German labels.
TEST(DetailsTextTest, GermanLabelsAndWordsKeepStoredEnglishWords) {
    const DetailsText d = BuildDetailsText(PixelmatorRecord(), UiText::German(), true, true);
    EXPECT_EQ(d.title, "Details für Pixelmator Pro (3.5)");
    EXPECT_EQ(d.general,
              "Dateipfad: \u2068/Applications/Pixelmator Pro.app\u2069\n\r"
              "Herausgeber: \u2068Pixelmator Team\u2069\n\r"
              "App erstellt: 2024-03-01 09:15:00\n\r"
              "Zuletzt geöffnet: 2024-05-30 18:00:02 +0000\n\r"
              "App-Größe: 532 bytes\n\r"
              "App-Typ: Desktop App\n\r"
              "App-Architektur: Universal\n\r"
              "Kategorie: Graphics & Design\n\r"
              "Geschätzte Starts: 42\n\r"
              "AppleScript-Unterstützung: Yes\n\r"
              "Aus dem Mac App Store geladen: Ja\n\r"
              "Minimale macOS-Version: 12.0\n\r"
              "Electron-App:Nein\n\r"
              "Catalyst/iOS-App: No");
    // Every row but the signature comes from a flag, so all of those turn German while the stored
    // signature text stays as it is.
    EXPECT_EQ(d.security,
              "Signatur: Apple Mac OS Application Signing\n\r"
              "Zertifikat abgelaufen: Nein\n\r"
              "Notarisierte App: Ja\n\r"
              "App in Sandbox: Ja\n\r"
              "Kamerazugriff: Nein\n\r"
              "Mikrofonzugriff: Ja\n\r"
              "Standortzugriff: Nein\n\r"
              "Launch Agent vorhanden: Ja");
}

// The reverse of the German test: a record holding German words, shown in English. The App Store
// row is checked as well because it comes from a flag and must follow the window's language.
TEST(DetailsTextTest, StoredGermanWordsUnderEnglish) {
    AppRecord r = PixelmatorRecord();
    r.Facts.AppleScript = "Ja";
    r.Facts.IsCatalystOrIOSApp = "Nein";
    const std::string general = BuildDetailsText(r, UiText::English(), false, false).general;
    EXPECT_NE(general.find("Supports AppleScript: Ja\n\r"), std::string::npos);
    EXPECT_NE(general.find("Downloaded from Mac App Store: Yes\n\r"), std::string::npos);
    // No break is expected after this one, as it is the last General row.
    EXPECT_NE(general.find("Catalyst/iOS App: Nein"), std::string::npos);
}

// The expected text starts with the row break, which the window relies on when it appends this
// line to the signature check's line.
TEST(DetailsTextTest, DesignatedRequirementLineInBothLanguages) {
    const std::string dr = "identifier \"com.example.app\" and anchor apple generic";
    EXPECT_EQ(DesignatedRequirementLine(dr, false), "\n\rDesignated requirement: " + dr);
    EXPECT_EQ(DesignatedRequirementLine(dr, true), "\n\rDesignierte Anforderung: " + dr);
    // Code that states none adds no line.
    EXPECT_EQ(DesignatedRequirementLine("", false), "");
}

TEST(DetailsTextTest, SignatureCheckLineInBothLanguages) {
    // An empty `verdict` stands for a check that is still running.
    struct Case {
        std::optional<SignatureVerdict> verdict;
        const char* english;
        const char* german;
    };
    // Each SignatureCheck value appears at least once. "code (x86_64, page 12)" shows how the
    // German is pieced together: "code (" and ", page " are replaced, while "x86_64" and "12)" are
    // copied. The details "CMS" and "root" must not show up, because Broken and Untrusted print no
    // reason. "resource seal rules over 4096" also begins with the shorter phrase "resource seal",
    // so it fails if the longest match does not win.
    const Case cases[] = {
        {std::nullopt, "Signature check: Checking\u2026", "Signaturprüfung: Wird geprüft\u2026"},
        {SignatureVerdict{SignatureCheck::Valid, ""}, "Signature check: Valid",
         "Signaturprüfung: Gültig"},
        {SignatureVerdict{SignatureCheck::ValidAdhoc, ""}, "Signature check: Valid (ad hoc)",
         "Signaturprüfung: Gültig (ad hoc)"},
        {SignatureVerdict{SignatureCheck::Modified, "code (x86_64, page 12)"},
         "Signature check: Modified: code (x86_64, page 12)",
         "Signaturprüfung: Verändert: Code (x86_64, Seite 12)"},
        {SignatureVerdict{SignatureCheck::Modified, "data between slices"},
         "Signature check: Modified: data between slices",
         "Signaturprüfung: Verändert: Daten zwischen Slices"},
        // A phrase the table does not know stays as it is; the known ones around it do not.
        {SignatureVerdict{SignatureCheck::Modified, "nested code Helper.app: a frobnicated seal"},
         "Signature check: Modified: nested code Helper.app: a frobnicated seal",
         "Signaturprüfung: Verändert: verschachtelter Code Helper.app: a frobnicated seal"},
        {SignatureVerdict{SignatureCheck::Broken, "CMS"}, "Signature check: Signature broken",
         "Signaturprüfung: Signatur beschädigt"},
        {SignatureVerdict{SignatureCheck::Untrusted, "root"},
         "Signature check: Untrusted certificate",
         "Signaturprüfung: Zertifikat nicht vertrauenswürdig"},
        {SignatureVerdict{SignatureCheck::NotSigned, ""}, "Signature check: Not signed",
         "Signaturprüfung: Nicht signiert"},
        {SignatureVerdict{SignatureCheck::NotChecked, "changed while read"},
         "Signature check: Not checked: changed while read",
         "Signaturprüfung: Nicht geprüft: beim Lesen verändert"},
        {SignatureVerdict{SignatureCheck::NotChecked, "resource seal rules over 4096"},
         "Signature check: Not checked: resource seal rules over 4096",
         "Signaturprüfung: Nicht geprüft: Regeln des Ressourcensiegels über 4096"},
    };
    for (const Case& c : cases) {
        // The English text must carry the detail unchanged; only the German call goes through the
        // phrase table.
        EXPECT_EQ(SignatureCheckLine(c.verdict, false), c.english);
        EXPECT_EQ(SignatureCheckLine(c.verdict, true), c.german);
    }
}

}  // namespace
}  // namespace pivra
