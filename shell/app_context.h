#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "scanner/scan_data.h"
#include "scanner/tool_runner.h"
#include "text/ui_text.h"
#include "views/signature_batch.h"
#include "views/view_state.h"

namespace pivra {

// The three web addresses, settings of the build.
struct WebAddresses {
    std::string guide;
    std::string otherApps;
    std::string donation;
};

// Everything the shell works with, created once at start-up and passed by reference.
struct AppContext {
    std::shared_ptr<ScanData> data = std::make_shared<ScanData>();
    ViewState view;
    std::shared_ptr<const UiText> texts;
    bool german = false;  // German is in use (the texts above are the German ones)
    std::shared_ptr<ToolRunner> tools;
    Dialogs* dialogs = nullptr;
    Desktop* desktop = nullptr;
    WebAddresses urls;
    // The folders a scan walks, given the extended-folders option. The program walks its
    // fixed roots; the window tests point it at a fixture tree.
    std::function<std::vector<std::string>(bool extended)> scanRoots;
    // The signature check of "Check Signatures"; empty: the full bundle check (tests replace
    // it).
    VerifyFunction verify;
    // An extra CA bundle for "Check for Updates"; empty: the system's trust alone (the window
    // tests trust their local feed server with it).
    std::string updateCaFile;
    // Feeds on loopback and local-network addresses are asked too (pivra-scan's
    // --allow-private-feeds; the window tests' feed server is on 127.0.0.1).
    bool allowPrivateFeeds = false;
    // The proxy of every update request; empty: the proxy variables, else the system's
    // settings, as in pivra-scan.
    std::string updateProxy;
    // The file keeping the list's column widths and hidden columns between starts; empty:
    // nothing is kept (the window tests).
    std::string settingsFile;
    // Ends the process at the end of the quit sequence (tests replace it).
    std::function<void(bool workersRunning)> endProcess;
};

}  // namespace pivra
