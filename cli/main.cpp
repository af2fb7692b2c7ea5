#include <unistd.h>

#include <iostream>

#include "cli/scan_command.h"
#include "reports/output_file.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Ctrl-C, a stop by launchd or a closed terminal leave no half-written temporary files.
    pivra::InstallOutputSignalCleanup();
    pivra::ScanCommandIo io;
    io.out = &std::cout;
    io.err = &std::cerr;
    io.errIsTerminal = isatty(STDERR_FILENO) == 1;
    io.outIsTerminal = isatty(STDOUT_FILENO) == 1;
    const int status = pivra::RunScanCommand({argv + 1, argv + argc}, io);
    std::cout.flush();
    // Workers are done; skip tearing down what the process is about to drop anyway.
    return status;
}
