// Build tool: writes the man page or the bash completion of pivra-scan from its help text.
#include <fstream>
#include <iostream>
#include <string>

#include "cli/help_pages.h"
#include "cli/scan_command.h"

int main(int argc, char** argv) {
    // A wrong argument count leaves this empty, which matches neither word, so argv[2] is used
    // only when it exists.
    const std::string kind = argc == 3 ? argv[1] : "";
    if (kind != "man" && kind != "completion") {
        std::cerr << "usage: pivra-scan-pages man|completion OUTPUT\n";
        return 2;
    }
    const std::string text = kind == "man"
                                 ? pivra::ManPageFromHelp(pivra::ScanCommandHelp(), PIVRA_VERSION,
                                                         PIVRA_RELEASE_DATE)
                                 : pivra::BashCompletionFromHelp(pivra::ScanCommandHelp());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered text, so a full disk shows in the test below; a file that could
    // not be opened fails there too.
    out.close();
    if (!out) {
        std::cerr << "pivra-scan-pages: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
