#pragma once

class wxMenuBar;

namespace pivra {

// The application menu's words in the program's language. On macOS the system's own items of
// that menu (Services, Hide, Hide Others, Show All) take them too; elsewhere only About and Quit
// are shown.
struct AppMenuLabels {
    const char* about;
    const char* quit;
    const char* services;
    const char* hide;
    const char* hideOthers;
    const char* showAll;
};

// The main window's menu bar, with About under wxID_ABOUT and Quit under wxID_EXIT. On macOS
// both sit in the application menu the system provides and the bar holds no menu of its own;
// elsewhere they sit in a menu named after the program. Call on the main thread.
wxMenuBar* MakeAppMenuBar(const AppMenuLabels& labels);

}  // namespace pivra
