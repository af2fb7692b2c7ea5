#pragma once

#include <string>
#include <string_view>

namespace pivra {

// A version text that sorts as a version in plain text order: every run of digits is padded
// with zeros to six places ("9.1.0" -> "000009.000001.000000", before "10.0" ->
// "000010.000000"); other characters stay. Empty stays empty.
std::string VersionSortKey(std::string_view version);

}  // namespace pivra
