#pragma once

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "shell/app_context.h"
#include "text/ui_text.h"

namespace pivra {

// The about box's informative text: the tag line and the credits.
std::string AboutText();

// Help button: opens the online guide.
void OpenGuide(Desktop& desktop, const WebAddresses& urls);
// The about box; "See My Other Apps" opens that page.
void ShowAboutBox(Dialogs& dialogs, Desktop& desktop, const UiText& texts,
                  const WebAddresses& urls);
// The support prompt shown first at every quit; Yes opens the donation page.
void ShowSupportPrompt(Dialogs& dialogs, Desktop& desktop, const UiText& texts,
                       const WebAddresses& urls);

}  // namespace pivra
