// GTK's own words through gettext; macOS has neither GTK nor libintl.
#include <gtest/gtest.h>
#include <libintl.h>

#include "shell/toolkit_language.h"
#include "tests/gui/locale_guard.h"

namespace pivra::testing {
namespace {

TEST(ToolkitLanguageTest, GermanReachesGtkCatalogue) {
    if (!HasGermanLocale()) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/setup.sh makes one)";
    LocaleGuard guard;
    SetToolkitLanguage(true);
    EXPECT_STREQ(dgettext("gtk30", "_Cancel"), "_Abbrechen");
    SetToolkitLanguage(false);
    EXPECT_STREQ(dgettext("gtk30", "_Cancel"), "_Cancel");
}

}  // namespace
}  // namespace pivra::testing
