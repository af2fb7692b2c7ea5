#pragma once

namespace pivra {

// Sets the process locale so that the toolkit's own texts (GTK's stock buttons, the file and
// print dialogs) follow the program's language. Numbers keep the C rules, so nothing that
// formats a number with the C library starts writing a decimal comma. Call once at start-up,
// before the toolkit shows anything and before any thread starts.
void SetToolkitLanguage(bool german);

// The labels of the application menu's About and Quit items in the program's language.
struct AppMenuLabels {
    const char* about;
    const char* quit;
};
AppMenuLabels AppMenuLabelsFor(bool german);

}  // namespace pivra
