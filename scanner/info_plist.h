#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/property_list.h"

namespace pivra {

// A bundle's info dictionary (Contents/Info.plist, XML or binary), parsed once so that one
// probe can read all its keys. A file that is missing, not a regular file, larger than
// kMaxPlistBytes, malformed, or whose top value is not a dictionary reads as empty.
class InfoDictionary {
  public:
    InfoDictionary() = default;
    static InfoDictionary Load(const std::string& bundlePath);
    static InfoDictionary FromBytes(std::string_view bytes);

    // The text form of the key's value (PlistValueText: "Unnamed" for an empty string, "1"/"0"
    // for booleans, ...), or empty text when the key is missing.
    std::string Value(const std::string& key) const;
    // True when Value gives a non-empty text.
    bool Has(const std::string& key) const { return !Value(key).empty(); }
    // True when the key's value is a string.
    bool IsString(const std::string& key) const;
    // The key's string exactly as stored (empty stays empty); nullopt when the key is missing
    // or its value is not a string.
    std::optional<std::string> String(const std::string& key) const;
    // The number of top-level keys; nullopt when the file did not read as a dictionary.
    std::optional<std::size_t> EntryCount() const;

  private:
    PlistPtr root_;
};

// The value of `key` in the info dictionary of the bundle at `bundlePath` (no trailing "/").
std::string InfoValue(const std::string& bundlePath, const std::string& key);
// 1 when InfoValue gives a non-empty text, else 0.
int InfoHas(const std::string& bundlePath, const std::string& key);

}  // namespace pivra
