#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pivra {

// The identifier of the user's first preferred language ("de-DE", "en_US"), or "" when the
// system names none. Read afresh at every call.
std::string PreferredLanguage();

// The identifier of the current locale ("en_US", "de_DE"), or "" when none is set.
// Read afresh at every call.
std::string CurrentLocaleIdentifier();

// Test seam: while set, PreferredLanguage() and CurrentLocaleIdentifier() return these texts
// instead of asking the system (a test cannot change the macOS language settings of the user
// running it). nullopt returns to the system's answer. Safe to call from any thread.
void OverridePreferredLanguage(std::optional<std::string> language);
void OverrideLocaleIdentifier(std::optional<std::string> identifier);

// Number of processors, at least 1.
int64_t ProcessorCount();

// The operating system's major version; on systems without a version gate, 0.
int64_t OsMajorVersion();

// True where the minimum-version gate applies (macOS).
bool OsVersionGateApplies();

// The user's home folder, ending in "/".
std::string HomeFolder();

}  // namespace pivra
