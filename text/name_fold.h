#pragma once

#include <string>
#include <string_view>

// File names compared the way the Mac's usual volumes compare them (APFS and HFS+ ignore case
// and Unicode normalisation), for bundles copied onto a file system that does neither.
namespace pivra {

// The text in canonical decomposition (Unicode NFD): precomposed letters split into base and
// marks, marks in canonical order. Invalid UTF-8 becomes U+FFFD.
std::u32string CanonicalDecomposition(std::string_view utf8);

// A key that two valid UTF-8 names share exactly when they differ only in case (the simple
// lower-case mapping) or in normalisation (NFC, NFD or any mix). A name that is not valid
// UTF-8 is its own key: it equals only itself.
std::string FoldedNameKey(std::string_view name);

}  // namespace pivra
