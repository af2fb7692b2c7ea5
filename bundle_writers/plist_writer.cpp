/*
 * Builds a property-list dictionary as a libplist node tree and serialises it as XML or binary. A
 * setter creates a node, hands it to the dictionary, which then owns it, and returns the builder
 * so that calls chain. Another builder's tree is deep-copied on the way in, so builders share no
 * nodes and can be destroyed in any order.
 */
#include "bundle_writers/plist_writer.h"

#include <plist/plist.h>

namespace pivra::writers {

namespace {
plist_t Node(void* p) {
    return static_cast<plist_t>(p);
}
}  // namespace

PlistBuilder::PlistBuilder() : dict_(plist_new_dict()) {}
PlistBuilder::~PlistBuilder() {
    plist_free(Node(dict_));
}
PlistBuilder::PlistBuilder(const PlistBuilder& other) : dict_(plist_copy(Node(other.dict_))) {}
PlistBuilder& PlistBuilder::operator=(const PlistBuilder& other) {
    // Self-assignment must be caught first: the old tree is freed before the other is copied, so
    // the copy would otherwise read freed memory.
    if (this != &other) {
        plist_free(Node(dict_));
        dict_ = plist_copy(Node(other.dict_));
    }
    return *this;
}

PlistBuilder& PlistBuilder::String(const std::string& key, const std::string& value) {
    // Setting a key that is already present replaces its value and frees the old node. The value
    // is read up to its first zero byte, so binary content belongs in Data.
    plist_dict_set_item(Node(dict_), key.c_str(), plist_new_string(value.c_str()));
    return *this;
}
PlistBuilder& PlistBuilder::Bool(const std::string& key, bool value) {
    plist_dict_set_item(Node(dict_), key.c_str(), plist_new_bool(value));
    return *this;
}
PlistBuilder& PlistBuilder::Integer(const std::string& key, int64_t value) {
    plist_dict_set_item(Node(dict_), key.c_str(), plist_new_uint(static_cast<uint64_t>(value)));
    return *this;
}
PlistBuilder& PlistBuilder::Real(const std::string& key, double value) {
    plist_dict_set_item(Node(dict_), key.c_str(), plist_new_real(value));
    return *this;
}
PlistBuilder& PlistBuilder::Strings(const std::string& key,
                                    const std::vector<std::string>& values) {
    plist_t array = plist_new_array();
    for (const auto& v : values) plist_array_append_item(array, plist_new_string(v.c_str()));
    // An empty vector still stores an empty array under the key.
    plist_dict_set_item(Node(dict_), key.c_str(), array);
    return *this;
}
PlistBuilder& PlistBuilder::DataArray(const std::string& key,
                                      const std::vector<std::string>& values) {
    plist_t array = plist_new_array();
    for (const auto& v : values) {
        plist_array_append_item(array, plist_new_data(v.data(), v.size()));
    }
    plist_dict_set_item(Node(dict_), key.c_str(), array);
    return *this;
}
PlistBuilder& PlistBuilder::Integers(const std::string& key, const std::vector<int64_t>& values) {
    plist_t array = plist_new_array();
    for (auto v : values) plist_array_append_item(array, plist_new_uint(static_cast<uint64_t>(v)));
    plist_dict_set_item(Node(dict_), key.c_str(), array);
    return *this;
}
PlistBuilder& PlistBuilder::Dict(const std::string& key, const PlistBuilder& value) {
    // The copy is needed because a node has a single parent; both trees would otherwise free it.
    plist_dict_set_item(Node(dict_), key.c_str(), plist_copy(Node(value.dict_)));
    return *this;
}
PlistBuilder& PlistBuilder::Dicts(const std::string& key, const std::vector<PlistBuilder>& values) {
    plist_t array = plist_new_array();
    for (const auto& v : values) plist_array_append_item(array, plist_copy(Node(v.dict_)));
    plist_dict_set_item(Node(dict_), key.c_str(), array);
    return *this;
}
PlistBuilder& PlistBuilder::Data(const std::string& key, std::string_view bytes) {
    plist_dict_set_item(Node(dict_), key.c_str(), plist_new_data(bytes.data(), bytes.size()));
    return *this;
}

std::string PlistBuilder::Xml() const {
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(Node(dict_), &text, &length);
    // If libplist produced no buffer, the result is an empty string. The text is copied out before
    // the library's buffer is released.
    std::string out(text != nullptr ? text : "", text != nullptr ? length : 0);
#if PIVRA_HAVE_PLIST_MEM_FREE
    plist_mem_free(text);
#else
    plist_to_xml_free(text);
#endif
    return out;
}

std::string PlistBuilder::Binary() const {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(Node(dict_), &bytes, &length);
    // Binary output can contain zero bytes, so the string is built from the reported length and
    // not from a terminator.
    std::string out(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
#if PIVRA_HAVE_PLIST_MEM_FREE
    plist_mem_free(bytes);
#else
    plist_to_bin_free(bytes);
#endif
    return out;
}

}  // namespace pivra::writers
