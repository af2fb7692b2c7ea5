#pragma once

#include "platform/app_menu_wx.h"

namespace pivra {

// Sets the process locale so that the toolkit's own texts (GTK's stock buttons, the file and
// print dialogs) follow the program's language. Numbers keep the C rules, so nothing that
// formats a number with the C library starts writing a decimal comma. Call once at start-up,
// before the toolkit shows anything and before any thread starts.
void SetToolkitLanguage(bool german);

// The labels of the application menu's items in the program's language; in German the words
// macOS itself uses there.
AppMenuLabels AppMenuLabelsFor(bool german);

}  // namespace pivra
