#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/locale.h"

namespace pivra::testing {

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    EnvGuard& Set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
        return *this;
    }
    // Clears the language variables and sets the preferred language (empty: none). macOS
    // ignores the environment, so there the locale seam carries the language instead.
    EnvGuard& Language(const std::string& lang) {
        Set("LANGUAGE", std::nullopt).Set("LC_ALL", std::nullopt).Set("LC_MESSAGES", std::nullopt);
#if defined(__APPLE__)
        OverridePreferredLanguage(LocaleName(lang));
        languageForced_ = true;
#endif
        return Set("LANG", lang.empty() ? std::nullopt : std::optional<std::string>(lang));
    }
    // Sets the locale that names date orders ("en_US.UTF-8"; "C"), the same way.
    EnvGuard& Locale(const std::string& locale) {
        Set("LC_TIME", std::nullopt).Set("LANG", std::nullopt);
#if defined(__APPLE__)
        OverrideLocaleIdentifier(LocaleName(locale));
        localeForced_ = true;
#endif
        return Set("LC_ALL", locale);
    }
    ~EnvGuard() {
        if (languageForced_) OverridePreferredLanguage(std::nullopt);
        if (localeForced_) OverrideLocaleIdentifier(std::nullopt);
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    // "de_DE.UTF-8" -> "de_DE", the form the system gives.
    static std::string LocaleName(const std::string& value) {
        return value.substr(0, value.find_first_of(".@"));
    }

    bool languageForced_ = false;
    bool localeForced_ = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace pivra::testing
