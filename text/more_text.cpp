#include "text/more_text.h"

#include <array>

namespace pivra {

namespace {

struct Row {
    MoreText id;
    const char* english;
    const char* german;
};

// Rows in enum order; more_text_test.cpp checks that every id has its row.
constexpr Row kRows[] = {
    // Window.
    {MoreText::kWindowFirst, "", ""},

    // Signature check.
    {MoreText::kSignatureFirst, "", ""},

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
    {MoreText::kComponentsAtMost, "At most 256 are listed.",
     "Es werden höchstens 256 aufgeführt."},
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
};

}  // namespace

const char* MoreTextFor(MoreText id, bool german) {
    const auto index = static_cast<std::size_t>(id);
    if (index >= std::size(kRows) || kRows[index].id != id) return "";
    return german ? kRows[index].german : kRows[index].english;
}

}  // namespace pivra
