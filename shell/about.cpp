/*
 * Shows the about box and the support prompt and opens the web pages that belong to them. Both
 * dialogs activate the application before they appear.
 */
#include "shell/about.h"

namespace pivra {

std::string AboutText() {
    return "\nAn app scanner for macOS\nmade with great angst\n\n"
           "Pivra " PIVRA_VERSION "\n"
           "Built with wxWidgets and libplist.";
}

void OpenGuide(Desktop& desktop, const WebAddresses& urls) { desktop.OpenUrl(urls.guide); }

void ShowAboutBox(Dialogs& dialogs, Desktop& desktop, const UiText& texts,
                  const WebAddresses& urls) {
    desktop.ActivateApp();
    // The order of the buttons matters: the result counts from 0, so 1 means the second button,
    // the one that opens the page.
    const int pressed = dialogs.ShowAlert("Pivra", AboutText(), {"Ok", texts[96]});
    if (pressed == 1) desktop.OpenUrl(urls.otherApps);
}

void ShowSupportPrompt(Dialogs& dialogs, Desktop& desktop, const UiText& texts,
                       const WebAddresses& urls) {
    desktop.ActivateApp();
    if (dialogs.AskYesNo(MessageStyle::Note, texts[12], texts[13] + "\n")) {
        desktop.OpenUrl(urls.donation);
    }
}

}  // namespace pivra
