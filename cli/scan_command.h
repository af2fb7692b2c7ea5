#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "scanner/tool_runner.h"

namespace pivra {

// Exit statuses of pivra-scan.
enum ScanExit : int {
    kExitWritten = 0,
    kExitNoBundles = 1,
    kExitUsage = 2,
    kExitWriteFailed = 3,
    kExitChanged = 4,  // --fail-on-change: the scan differs from the baseline
};

struct ScanCommandIo {
    std::ostream* out = nullptr;  // standard output ("-")
    std::ostream* err = nullptr;  // standard error
    bool errIsTerminal = false;   // draw the progress bar
    bool outIsTerminal = false;   // colour the change table on standard output
    std::shared_ptr<ToolRunner> tools;  // null: the system's
};

// Runs pivra-scan with its arguments (without the program name). Returns the exit status.
int RunScanCommand(const std::vector<std::string>& args, const ScanCommandIo& io);

std::string ScanCommandUsage();
std::string ScanCommandHelp();

}  // namespace pivra
