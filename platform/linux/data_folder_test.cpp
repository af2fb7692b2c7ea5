/*
 * Runs UserDataFolder over a table of XDG_DATA_HOME and HOME values and compares the resulting
 * paths.
 */
#include "platform/data_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/env_guard.h"

namespace pivra {
namespace {

// XDG_DATA_HOME counts only as an absolute path; otherwise the home folder's .local/share.
TEST(LinuxDataFolder, FollowsTheXdgRules) {
    using Env = std::optional<std::string>;
    // The rows cover trailing slashes, the root folder by itself, and the three values that must
    // fall back to the home folder: relative, empty and unset (nullopt).
    const struct {
        Env xdg;
        Env home;
        const char* folder;
    } cases[] = {
        {"/srv/data/u", "/home/u", "/srv/data/u/pivra"},
        {"/srv/data/u//", "/home/u", "/srv/data/u/pivra"},
        {"/", "/home/u", "/pivra"},
        {"relative/data", "/home/u", "/home/u/.local/share/pivra"},
        {"", "/home/u/", "/home/u/.local/share/pivra"},
        {std::nullopt, "/home/u", "/home/u/.local/share/pivra"},
    };
    // Both variables are set for every case, so no row depends on the one before.
    for (const auto& c : cases) {
        testing::EnvGuard env;
        env.Set("XDG_DATA_HOME", c.xdg).Set("HOME", c.home);
        EXPECT_EQ(UserDataFolder(), c.folder) << c.xdg.value_or("(unset)");
    }
}

}  // namespace
}  // namespace pivra
