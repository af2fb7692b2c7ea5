/*
 * Derives the data path from HomeFolder(), giving an empty string when home is only "/".
 */
#include "platform/data_folder.h"

#include "platform/locale.h"

namespace pivra {

std::string UserDataFolder() {
    const std::string home = HomeFolder();
    if (home.empty() || home == "/") return {};
    return home + "Library/Application Support/Pivra";
}

}  // namespace pivra
