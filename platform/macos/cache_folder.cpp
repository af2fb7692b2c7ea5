/*
 * Derives the cache path from HomeFolder(), giving an empty string when home is only "/".
 */
#include "platform/cache_folder.h"

#include "platform/locale.h"

namespace pivra {

std::string UserCacheFolder() {
    const std::string home = HomeFolder();
    if (home.empty() || home == "/") return {};
    return home + "Library/Caches/app.pivra.Pivra";
}

}  // namespace pivra
