/*
 * Answers --help, -h and --version by writing to the given stream and returning status 0, so the
 * caller can exit without a window.
 */
#include "shell/command_line.h"

namespace pivra {

std::optional<int> AnswerCommandLine(const std::vector<std::string>& args, std::ostream& out) {
    // Arguments are tried in order and unknown ones are passed over, so "--display=:1 --version"
    // still prints the version, while "--version --help" never reaches the help.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            out << "Usage: pivra [--help] [--version]\n"
                   "\n"
                   "Takes an inventory of the .app bundles installed on a Mac and lists them in\n"
                   "a window. The window has no options: everything is chosen in it. pivra-scan\n"
                   "runs the same scan without a window (see pivra-scan --help).\n"
                   "\n"
                   "  -h, --help     show this help and exit\n"
                   "      --version  show the version and exit\n";
            return 0;
        }
        if (arg == "--version") {
            out << "pivra " PIVRA_VERSION "\n";
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace pivra
