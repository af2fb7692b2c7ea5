#pragma once

#include <wx/app.h>

#include <memory>

#include "shell/app_context.h"

namespace pivra {

class MainWindow;

class PivraApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;

private:
    // A termination signal or the session's end: the window ends without asking.
    void EndFromOutside();

    AppContext context_;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<Desktop> desktop_;
    MainWindow* window_ = nullptr;
};

}  // namespace pivra
