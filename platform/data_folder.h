#pragma once

#include <string>

namespace pivra {

// The program's folder for what it keeps between runs (stored scans, their setting), without
// a trailing "/": on Linux $XDG_DATA_HOME/pivra when that is an absolute path, else
// ~/.local/share/pivra; on the Mac ~/Library/Application Support/Pivra. Not created; empty
// when no home folder is known.
std::string UserDataFolder();

}  // namespace pivra
