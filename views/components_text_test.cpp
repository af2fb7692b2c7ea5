/*
 * Checks the components texts against literal expected output in English and German, so a change
 * to a label, the column spacing or the line order shows up here. One sample app feeds most cases,
 * and default or partly filled AppFacts cover the empty ones. The last test follows the text into
 * BuildDetailsText, whose result has to match what the builder returns directly.
 */
#include "views/components_text.h"

#include <gtest/gtest.h>

#include "views/details_text.h"

namespace pivra {
namespace {

// Each component covers a case: a path, a missing version, a framework that serves as the updater,
// and a name with control characters plus an extension point. Component's values are in the order
// kind, name, identifier, version, path, extension point, which differs from the table's column
// order.
AppFacts Electron() {
    AppFacts f;
    f.ComponentsScanned = true;
    f.ElectronVersion = "28.0.0";
    f.ChromiumVersion = "120.0.6099.56";
    f.UpdateFeedURL = "http://chat.example/cast.xml";
    f.UpdateFeedInsecure = 1;
    f.UpdateSigned = 1;
    f.Components = {
        {"Framework", "Electron Framework", "com.github.Electron.framework", "28.0.0",
         "Contents/Frameworks/Electron Framework.framework", ""},
        {"HelperApp", "Chat Helper (GPU)", "com.chat.helper", "", "", ""},
        {"Framework", "Sparkle", "org.sparkle-project.Sparkle", "2.5.1", "", ""},
        {"AppExtension", "Share\n\x1b[31m", "com.chat.share", "1", "", "com.apple.share-services"},
    };
    return f;
}

// The column widths come from the widest cells: "App Extension" gives 13, "Electron Framework" 18
// and "28.0.0" 6, each followed by two spaces. The helper without a version therefore has eleven
// spaces after its name: one of padding, two of separator, six for the empty version and two more.
TEST(ComponentsText, ElectronAppInBothLanguages) {
    EXPECT_EQ(BuildComponentsText(Electron(), false),
              "Electron Version: 28.0.0\n"
              "Chromium Version: 120.0.6099.56\n"
              "Updater: Sparkle 2.5.1\n"
              "Update Feed: http://chat.example/cast.xml\n"
              "Feed Connection: Not encrypted (http)\n"
              "Updates Signed: Yes\n"
              "Inside the App: 4\n"
              "\n"
              "Framework      Electron Framework  28.0.0  com.github.Electron.framework\n"
              "Helper App     Chat Helper (GPU)           com.chat.helper\n"
              "Framework      Sparkle             2.5.1   org.sparkle-project.Sparkle\n"
              "App Extension  Share??[31m         1       com.chat.share "
              "(com.apple.share-services)");
    // Only labels and kinds change with the language; the bundle's own strings stay. The kind
    // column grows to 15 for "App-Erweiterung", which moves the columns after it.
    EXPECT_EQ(BuildComponentsText(Electron(), true),
              "Electron-Version: 28.0.0\n"
              "Chromium-Version: 120.0.6099.56\n"
              "Aktualisierer: Sparkle 2.5.1\n"
              "Update-Feed: http://chat.example/cast.xml\n"
              "Feed-Verbindung: Unverschlüsselt (http)\n"
              "Updates signiert: Ja\n"
              "In der App: 4\n"
              "\n"
              "Framework        Electron Framework  28.0.0  com.github.Electron.framework\n"
              "Hilfsprogramm    Chat Helper (GPU)           com.chat.helper\n"
              "Framework        Sparkle             2.5.1   org.sparkle-project.Sparkle\n"
              "App-Erweiterung  Share??[31m         1       com.chat.share "
              "(com.apple.share-services)");
}

TEST(ComponentsText, TableAndTheTextAboveIt) {
    const std::string summary = BuildComponentsSummaryText(Electron(), false);
    // Everything after the last newline has to be the count line, which shows that neither a
    // component line nor a trailing newline is left.
    EXPECT_EQ(summary.substr(summary.rfind('\n') + 1), "Inside the App: 4");
    // rfind with position 0 can match only at the start, so this tests that the summary is a
    // prefix of the full text.
    EXPECT_EQ(BuildComponentsText(Electron(), false).rfind(summary, 0), 0u);

    const ComponentsTable en = BuildComponentsTable(Electron(), false);
    EXPECT_EQ(en.titles,
              (std::array<std::string, 5>{"Kind", "Name", "Version", "Identifier", "Path"}));
    // ASSERT rather than EXPECT, because the checks below index into the rows and must not run on
    // a shorter table.
    ASSERT_EQ(en.rows.size(), 4u);
    EXPECT_EQ(en.rows[0],
              (std::array<std::string, 5>{"Framework", "Electron Framework", "28.0.0",
                                          "com.github.Electron.framework",
                                          "Contents/Frameworks/Electron Framework.framework"}));
    // Controls from the bundle are shown, the extension point follows the identifier.
    EXPECT_EQ(en.rows[3][1], "Share??[31m");
    EXPECT_EQ(en.rows[3][3], "com.chat.share (com.apple.share-services)");

    const ComponentsTable de = BuildComponentsTable(Electron(), true);
    EXPECT_EQ(de.titles[0], "Art");
    EXPECT_EQ(de.rows[1][0], "Hilfsprogramm");

    // With default facts the table has no rows and the summary is empty, although the titles would
    // still be filled.
    AppFacts none;
    EXPECT_TRUE(BuildComponentsTable(none, false).rows.empty());
    EXPECT_EQ(BuildComponentsSummaryText(none, false), "");
}

TEST(ComponentsText, NothingInsideAndNotScanned) {
    AppFacts f;
    EXPECT_EQ(BuildComponentsText(f, false), "");
    // Setting the flag alone turns the empty text into a full one: the Chromium and connection
    // lines are missing, the other facts read "None" or "No", and the last line has no newline.
    f.ComponentsScanned = true;
    EXPECT_EQ(BuildComponentsText(f, false),
              "Electron Version: None\n"
              "Updater: None\n"
              "Update Feed: None\n"
              "Updates Signed: No\n"
              "Inside the App: No frameworks, helpers or extensions");
    // German needs two words for "None" here, "Keine" for the version and "Keiner" for updater and
    // feed, which is why they are separate texts.
    EXPECT_EQ(BuildComponentsText(f, true),
              "Electron-Version: Keine\n"
              "Aktualisierer: Keiner\n"
              "Update-Feed: Keiner\n"
              "Updates signiert: Nein\n"
              "In der App: Keine Frameworks, Hilfsprogramme oder Erweiterungen");
    f.UpdateFeedURL = "https://a.example/cast";
    // 256 entries reach the limit, so the note follows the count. With no version or identifier
    // each line ends right after "Fetch", which the newline in the expected text confirms.
    f.Components.assign(256, Component{"XPCService", "Fetch", "", "", "", ""});
    const std::string text = BuildComponentsText(f, false);
    EXPECT_NE(text.find("Feed Connection: Encrypted (https)\n"), std::string::npos);
    EXPECT_NE(text.find("Inside the App: 256 - At most 256 are listed.\n\nXPC Service  Fetch\n"),
              std::string::npos)
        << text;
}

TEST(ComponentsText, DetailsTextCarriesTheTab) {
    AppRecord r = MakeRecord(Electron());
    const DetailsText de = BuildDetailsText(r, UiText::German(), true, false);
    EXPECT_EQ(de.componentsTab, "Komponenten");
    EXPECT_EQ(de.components, BuildComponentsText(r.Facts, true));
    // Only the flag is cleared and the components stay in the record, so the empty title and text
    // below depend on the flag and not on an empty list.
    r.Facts.ComponentsScanned = false;
    const DetailsText none = BuildDetailsText(r, UiText::English(), false, false);
    EXPECT_EQ(none.componentsTab, "");
    EXPECT_EQ(none.components, "");
}

}  // namespace
}  // namespace pivra
