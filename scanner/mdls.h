#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pivra {

// `mdls -name kMDItemLastUsedDate` output -> LastOpened: the text after the first "=" (up to
// a second "="), spaces trimmed, line feeds and carriage returns removed, as printed
// ("(null)" included); "Unknown" when the output has no "=".
std::string ParseMdlsDate(std::string_view output);

// `mdls -name kMDItemUseCount` output -> LaunchCount: the leading integer (optional sign,
// decimal digits; saturating) of the trimmed text after the first "="; 0 otherwise.
int64_t ParseMdlsCount(std::string_view output);

}  // namespace pivra
