/*
 * Keeps two optional texts for the whole process, one for the language and one for the locale. The
 * setters replace them and the detail getters hand out copies. One mutex guards both, so threads
 * may set and read at the same time; nullopt takes an override away again.
 */
#include "platform/posix/locale_override.h"

#include <mutex>

#include "platform/locale.h"

namespace pivra {

namespace {

struct Overrides {
    std::mutex mutex;
    std::optional<std::string> language;
    std::optional<std::string> locale;
};

// Built on first use, so a call during another file's static initialisation finds it ready.
Overrides& TheOverrides() {
    static Overrides overrides;
    return overrides;
}

}  // namespace

void OverridePreferredLanguage(std::optional<std::string> language) {
    Overrides& o = TheOverrides();
    std::lock_guard lock(o.mutex);
    o.language = std::move(language);
}

void OverrideLocaleIdentifier(std::optional<std::string> identifier) {
    Overrides& o = TheOverrides();
    std::lock_guard lock(o.mutex);
    o.locale = std::move(identifier);
}

namespace detail {

std::optional<std::string> PreferredLanguageOverride() {
    Overrides& o = TheOverrides();
    std::lock_guard lock(o.mutex);
    return o.language;
}

std::optional<std::string> LocaleIdentifierOverride() {
    Overrides& o = TheOverrides();
    std::lock_guard lock(o.mutex);
    return o.locale;
}

}  // namespace detail

}  // namespace pivra
