#pragma once

#include <cstddef>
#include <string_view>

// Cheap looks at a feed's nesting before a parser sees it: a few megabytes of "[" make a
// recursive or tree-building parser spend gigabytes, so such text is refused in one pass
// that allocates nothing.
namespace pivra {

// Far above any real feed (an App Store answer nests four deep, a latest-mac.yml three).
inline constexpr int kMaxFeedNesting = 32;

// True when no array or object of the JSON text lies more than `maxDepth` deep (brackets
// inside strings do not count). Says nothing about whether the text is valid JSON.
bool JsonNestingWithin(std::string_view json, int maxDepth = kMaxFeedNesting);

// True when the YAML text's nesting, counted generously, stays within `maxDepth`: block
// levels by indentation, one more for each "- " / "? " / ": " that opens a node on the same
// line, and flow brackets where a node can begin or inside flow collections. Quoted scalars,
// block scalars and comments are skipped. May overcount a little; never undercounts what a
// parser would nest.
bool YamlNestingWithin(std::string_view yaml, int maxDepth = kMaxFeedNesting);

// True when the XML text has at most `maxElements` start tags outside comments and CDATA
// sections. A tree-building parser spends some sixty bytes per element, so 8 MiB of "<a>"
// would cost gigabytes. NUL bytes are passed over, so UTF-16 and UTF-32 text is counted too.
bool XmlElementsWithin(std::string_view xml, std::size_t maxElements);

}  // namespace pivra
