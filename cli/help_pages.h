#pragma once

#include <string>
#include <string_view>

namespace pivra {

// The man page and the bash completion are made from the text of `pivra-scan --help` at build
// time, so an option added to the help reaches both without a second list to keep.
//
// The help's layout is the contract: a section title alone on a line in capitals; body lines
// indented by four blanks; an entry of OPTIONS or EXIT STATUS starts at that indent with an
// option (and, one blank after it, its argument in capitals) or a number, and continues on
// deeper-indented lines.

// A man(7) page for section 1; `date` (YYYY-MM-DD) is the release's, for the .TH line.
std::string ManPageFromHelp(std::string_view help, std::string_view version,
                            std::string_view date);

// A bash completion script: option names, directories after options that take a DIR, file
// names after the other options that take a value.
std::string BashCompletionFromHelp(std::string_view help);

}  // namespace pivra
