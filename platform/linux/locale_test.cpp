/*
 * Checks how CurrentLocaleIdentifier() picks a locale from the environment, row by row from a
 * table of LC_ALL, LC_TIME and LANG values.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/env_guard.h"

namespace pivra {
namespace {

// The first of LC_ALL, LC_TIME and LANG that is set and not empty decides, as for setlocale.
TEST(LinuxLocale, CurrentLocaleIsTheFirstSetTimeVariable) {
    using Env = std::optional<std::string>;
    // An empty string and nullopt are separate inputs, yet both must fall through to the next
    // variable.
    const struct {
        Env lcAll;
        Env lcTime;
        Env lang;
        // Expected result; "" comes either from a deciding C or POSIX value, which stops the
        // search before LANG, or from no variable having a value.
        const char* id;
    } cases[] = {
        {"C", std::nullopt, "en_US.UTF-8", ""},
        {"POSIX", "en_US.UTF-8", "en_US.UTF-8", ""},
        {"C.UTF-8", std::nullopt, "en_CA.UTF-8", ""},
        {"", "en_US.UTF-8", "de_DE.UTF-8", "en_US"},
        {std::nullopt, "C", "en_US.UTF-8", ""},
        {std::nullopt, "", "en_CA.UTF-8", "en_CA"},
        {std::nullopt, std::nullopt, "de_DE.UTF-8@euro", "de_DE"},
        {"en_GB.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "en_GB"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        testing::EnvGuard env;
        env.Set("LC_ALL", c.lcAll).Set("LC_TIME", c.lcTime).Set("LANG", c.lang);
        EXPECT_EQ(CurrentLocaleIdentifier(), c.id)
            << c.lcAll.value_or("-") << " / " << c.lcTime.value_or("-") << " / "
            << c.lang.value_or("-");
    }
}

}  // namespace
}  // namespace pivra
