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
};

struct ScanCommandIo {
    std::ostream* out = nullptr;  // standard output ("-")
    std::ostream* err = nullptr;  // standard error
    bool errIsTerminal = false;   // draw the progress bar
    std::shared_ptr<ToolRunner> tools;  // null: the system's
};

// Runs pivra-scan with its arguments (without the program name). Returns the exit status.
int RunScanCommand(const std::vector<std::string>& args, const ScanCommandIo& io);

std::string ScanCommandUsage();
std::string ScanCommandHelp();

}  // namespace pivra
