#include "platform/locale.h"

#include "platform/posix/locale_override.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace pivra {

namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" name no language.
std::string LocaleNameOf(std::string_view value) {
    const auto cut = value.find_first_of(".@");
    std::string name(value.substr(0, cut));
    if (name == "C" || name == "POSIX") return {};
    return name;
}

std::string FirstSetVariable(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value == nullptr) continue;
        std::string locale = LocaleNameOf(value);
        if (!locale.empty()) return locale;
    }
    return {};
}

}  // namespace

std::string PreferredLanguage() {
    if (auto forced = detail::PreferredLanguageOverride()) return *forced;
    // LANGUAGE is the user's ordered list of languages (colon-separated); its first entry
    // wins, as gettext and the desktops read it.
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
        std::string_view all(list);
        std::string first = LocaleNameOf(all.substr(0, all.find(':')));
        if (!first.empty()) return first;
    }
    return FirstSetVariable({"LC_ALL", "LC_MESSAGES", "LANG"});
}

// The variable that decides LC_TIME, as setlocale reads them: LC_ALL=C means the C locale
// even when LANG names another.
std::string CurrentLocaleIdentifier() {
    if (auto forced = detail::LocaleIdentifierOverride()) return *forced;
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return LocaleNameOf(value);
    }
    return {};
}

int64_t ProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? n : 1;
}

// Linux has no counterpart of the macOS version gate.
int64_t OsMajorVersion() { return 0; }
bool OsVersionGateApplies() { return false; }

std::string HomeFolder() {
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
        home = env;
    } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        home = pw->pw_dir;
    } else {
        home = "/";
    }
    if (home.back() != '/') home += '/';
    return home;
}

}  // namespace pivra
