#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pivra {

// The window program's own arguments: only --help and --version, answered on standard output
// before any window or display is touched. Returns the exit status when the arguments were
// answered, or nothing when the window should open (no argument, or only ones the toolkit or
// the system adds, which are left to them).
std::optional<int> AnswerCommandLine(const std::vector<std::string>& args, std::ostream& out);

}  // namespace pivra
