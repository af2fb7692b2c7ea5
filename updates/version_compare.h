#pragma once

#include <string_view>

namespace pivra {

// Orders two version texts the way Sparkle 2's standard comparator does, which is what a
// Sparkle app itself decides: everything from the first "-" on is dropped ("1.0-2" is "1.0");
// the rest is cut into runs of digits, runs of other characters (letters, "+", "~", non-ASCII)
// and single separators ("." and other punctuation, white space, all alike). The leading
// numbers and periods of the shorter text are padded with ".0" to the other's count first, so
// "1.0" == "1.0.0". Numbers compare by value (any length, no overflow), letter runs as text; a
// number beats letters and a separator ("1.0" > "1.0b2"); where one text has parts left, it is
// newer unless the next part is letters ("1.0b1" < "1.0").
// Returns < 0 when a is older than b, 0 when the same, > 0 when newer.
int CompareVersions(std::string_view a, std::string_view b);

// Orders two versions by Semantic Versioning 2.0.0, as electron-updater does: major, minor and
// patch as numbers, a pre-release below its release ("3.1.0-rc.1" < "3.1.0"), pre-release
// identifiers one by one (numbers by value and below words, a longer list above its prefix),
// build metadata ignored ("1.0.0+5" == "1.0.0"). A leading "v" or "=" is allowed and a missing
// minor or patch reads 0, as loose readers take them. When either text is no semantic version
// at all, the two are ordered by CompareVersions instead.
int CompareSemanticVersions(std::string_view a, std::string_view b);

}  // namespace pivra
