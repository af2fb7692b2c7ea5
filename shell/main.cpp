#include <iostream>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/pivra_app.h"

wxIMPLEMENT_APP_NO_MAIN(pivra::PivraApp);

int main(int argc, char** argv) {
    // --help and --version answer before the toolkit starts, so they need no display.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto status = pivra::AnswerCommandLine(args, std::cout)) return *status;
    return wxEntry(argc, argv);
}
