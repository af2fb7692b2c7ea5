/*
 * Takes the data folder from an absolute XDG_DATA_HOME, or else from the home folder.
 */
#include "platform/data_folder.h"

#include <cstdlib>

#include "platform/locale.h"

namespace pivra {

std::string UserDataFolder() {
    // The XDG base-directory rules ignore a relative value.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        std::string folder = xdg;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // The loop above keeps a lone "/", and appending to that would give "//pivra".
        return folder == "/" ? "/pivra" : folder + "/pivra";
    }
    const std::string home = HomeFolder();
    if (home.empty() || home == "/") return {};
    return home + ".local/share/pivra";
}

}  // namespace pivra
