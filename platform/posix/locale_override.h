#pragma once

#include <optional>
#include <string>

namespace pivra::detail {

// The texts set through OverridePreferredLanguage and OverrideLocaleIdentifier.
std::optional<std::string> PreferredLanguageOverride();
std::optional<std::string> LocaleIdentifierOverride();

}  // namespace pivra::detail
