#pragma once

#include <string_view>

namespace pivra {

// Orders two version texts the way Sparkle's standard comparator does: each text is cut into
// runs of digits, runs of other characters and single separators (punctuation, spaces);
// numbers compare by value, letter runs as text; a number is newer than letters
// ("1.0" > "1.0b2"), letters or a separator beat nothing ("1.0.1" > "1.0") except where the
// extra part starts with letters ("1.0b1" < "1.0"). Differing from Sparkle, a tail of only
// zeros and separators adds nothing ("1.0" == "1.0.0"), so an app is not told to update to the
// version it has. Digit runs of any length compare without overflow.
// Returns < 0 when a is older than b, 0 when the same, > 0 when newer.
int CompareVersions(std::string_view a, std::string_view b);

}  // namespace pivra
