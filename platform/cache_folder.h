#pragma once

#include <string>

namespace pivra {

// The program's folder for cached files, without a trailing "/": on Linux $XDG_CACHE_HOME/pivra
// when that is an absolute path, else ~/.cache/pivra; on the Mac
// ~/Library/Caches/app.pivra.Pivra. Not created; empty when no home folder is known.
std::string UserCacheFolder();

}  // namespace pivra
