/*
 * Runs UserCacheFolder over a table of XDG_CACHE_HOME and HOME values and compares the resulting
 * paths.
 */
#include "platform/cache_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/env_guard.h"

namespace pivra {
namespace {

// XDG_CACHE_HOME counts only as an absolute path; otherwise the home folder's .cache.
TEST(LinuxCacheFolder, FollowsTheXdgRules) {
    using Env = std::optional<std::string>;
    // nullopt stands for an unset variable and "" for one set to nothing; both must fall back to
    // the home folder, as a relative path does.
    const struct {
        Env xdg;
        Env home;
        const char* folder;
    } cases[] = {
        {"/var/cache/u", "/home/u", "/var/cache/u/pivra"},
        {"/var/cache/u//", "/home/u", "/var/cache/u/pivra"},
        {"relative/cache", "/home/u", "/home/u/.cache/pivra"},
        {"", "/home/u/", "/home/u/.cache/pivra"},
        {std::nullopt, "/home/u", "/home/u/.cache/pivra"},
    };
    // Both variables are set for every case, so no row depends on the one before.
    for (const auto& c : cases) {
        testing::EnvGuard env;
        env.Set("XDG_CACHE_HOME", c.xdg).Set("HOME", c.home);
        EXPECT_EQ(UserCacheFolder(), c.folder) << c.xdg.value_or("(unset)");
    }
}

}  // namespace
}  // namespace pivra
