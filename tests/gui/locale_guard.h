/*
 * Saves the process locale and LANGUAGE when constructed and restores both when destroyed, so a
 * scope can change them freely.
 */
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

namespace pivra::testing {

// Puts the locale and LANGUAGE back as they were, whatever a test set.
class LocaleGuard {
public:
    // With a null locale setlocale only reports; its result is copied because later calls may
    // overwrite it.
    LocaleGuard() : locale_(std::setlocale(LC_ALL, nullptr)) {
        if (const char* language = std::getenv("LANGUAGE")) language_ = language;
        // Tells an unset variable from an empty one.
        hadLanguage_ = std::getenv("LANGUAGE") != nullptr;
    }
    ~LocaleGuard() {
        std::setlocale(LC_ALL, locale_.c_str());
        if (hadLanguage_) {
            setenv("LANGUAGE", language_.c_str(), 1);
        } else {
            unsetenv("LANGUAGE");
        }
    }

private:
    std::string locale_;
    std::string language_;
    bool hadLanguage_ = false;
};

inline bool HasGermanLocale() {
    LocaleGuard guard;
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

}  // namespace pivra::testing
