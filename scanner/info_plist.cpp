/*
 * Reads a bundle's Info.plist and answers lookups by key. Load reads the file and passes its bytes
 * to FromBytes, which keeps the parsed tree only when its root is a dictionary. Otherwise root_
 * stays unset, and each lookup tests for that first, so an unreadable file behaves like one
 * without keys.
 */
#include "scanner/info_plist.h"

#include <plist/plist.h>

#include "scanner/file_access.h"
#include "text/utf16.h"

namespace pivra {

InfoDictionary InfoDictionary::Load(const std::string& bundlePath) {
    std::string bytes;
    if (ReadRegularFile(bundlePath + "/Contents/Info.plist", kMaxPlistBytes, bytes) !=
        ReadStatus::Ok) {
        return {};
    }
    return FromBytes(bytes);
}

InfoDictionary InfoDictionary::FromBytes(std::string_view bytes) {
    InfoDictionary info;
    PlistPtr root = ParsePlist(bytes);
    if (root && plist_get_node_type(static_cast<plist_t>(root.get())) == PLIST_DICT) {
        info.root_ = std::move(root);
    }
    return info;
}

std::string InfoDictionary::Value(const std::string& key) const {
    if (!root_) return {};
    const plist_t value = plist_dict_get_item(static_cast<plist_t>(root_.get()), key.c_str());
    if (value == nullptr) return {};
    // Values of other types are turned into text too, so an empty result can mean a missing key or
    // an empty value; String tells these apart.
    return SanitizeUtf8(PlistValueText(value));
}

bool InfoDictionary::IsString(const std::string& key) const {
    if (!root_) return false;
    const plist_t value = plist_dict_get_item(static_cast<plist_t>(root_.get()), key.c_str());
    return value != nullptr && plist_get_node_type(value) == PLIST_STRING;
}

std::optional<std::string> InfoDictionary::String(const std::string& key) const {
    if (!root_) return std::nullopt;
    const plist_t value = plist_dict_get_item(static_cast<plist_t>(root_.get()), key.c_str());
    if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    // libplist returns a pointer into the node, not a copy, so it is not freed here and the text
    // is copied out.
    const char* text = plist_get_string_ptr(value, &length);
    if (text == nullptr) return std::string();
    return SanitizeUtf8(std::string_view(text, static_cast<std::size_t>(length)));
}

// An empty dictionary gives 0, while nullopt means that no dictionary was loaded.
std::optional<std::size_t> InfoDictionary::EntryCount() const {
    if (!root_) return std::nullopt;
    return plist_dict_get_size(static_cast<plist_t>(root_.get()));
}

// Reads and parses the file on each call; for several keys, load one InfoDictionary and query
// that.
std::string InfoValue(const std::string& bundlePath, const std::string& key) {
    return InfoDictionary::Load(bundlePath).Value(key);
}

// A key that is present with empty text counts as 0, the same as a missing one.
int InfoHas(const std::string& bundlePath, const std::string& key) {
    return InfoValue(bundlePath, key).empty() ? 0 : 1;
}

}  // namespace pivra
