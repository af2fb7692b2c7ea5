/*
 * Takes the cache folder from an absolute XDG_CACHE_HOME, or else from the home folder.
 */
#include "platform/cache_folder.h"

#include <cstdlib>

#include "platform/locale.h"

namespace pivra {

std::string UserCacheFolder() {
    // The XDG base-directory rules ignore a relative value.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        std::string folder = xdg;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder + "/pivra";
    }
    const std::string home = HomeFolder();
    if (home.empty() || home == "/") return {};
    // Relies on the home folder ending in a slash: "/home/u/" becomes "/home/u/.cache/pivra".
    return home + ".cache/pivra";
}

}  // namespace pivra
