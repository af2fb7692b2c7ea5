/*
 * Declares a builder that gathers keys through chained calls and then yields the property list as
 * XML or binary. It keeps libplist's handle as a plain pointer, so including code needs no
 * libplist header.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::writers {

// A property-list dictionary built key by key.
class PlistBuilder {
  public:
    PlistBuilder();
    ~PlistBuilder();
    // These copy the whole tree. Declaring them leaves the class without a move constructor, so
    // std::move on a builder copies too and the source keeps its content.
    PlistBuilder(const PlistBuilder& other);
    PlistBuilder& operator=(const PlistBuilder& other);

    PlistBuilder& String(const std::string& key, const std::string& value);
    PlistBuilder& Bool(const std::string& key, bool value);
    PlistBuilder& Integer(const std::string& key, int64_t value);
    PlistBuilder& Real(const std::string& key, double value);
    PlistBuilder& Strings(const std::string& key, const std::vector<std::string>& values);
    PlistBuilder& Integers(const std::string& key, const std::vector<int64_t>& values);
    PlistBuilder& Dict(const std::string& key, const PlistBuilder& value);
    PlistBuilder& Dicts(const std::string& key, const std::vector<PlistBuilder>& values);
    PlistBuilder& Data(const std::string& key, std::string_view bytes);
    PlistBuilder& DataArray(const std::string& key, const std::vector<std::string>& values);

    std::string Xml() const;
    std::string Binary() const;

  private:
    void* dict_;  // plist_t
};

}  // namespace pivra::writers
