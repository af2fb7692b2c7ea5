#pragma once

#include <cstdint>
#include <string>

// Counts and shares as people read them in the interface language.
namespace pivra {

// Digits grouped by three: "4,963" in English, "4.963" in German.
std::string GroupedNumberText(int64_t n, bool german);

// count / total as a percentage with one decimal: "17.4%" in English, "17,4 %" in German
// (a no-break space before the sign); "0%" / "0 %" when total is 0.
std::string ShareTextIn(int64_t count, int64_t total, bool german);

}  // namespace pivra
