#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pivra {

// The system's own renderings of sizes and dates, where the desktop has formatters for them
// (macOS); nullopt elsewhere, where the portable versions of text/ apply. Any thread.

// A byte count as the system shows file sizes (the file count style).
std::optional<std::string> SystemByteCountText(int64_t bytes);

// The current date and time in the local time zone, formatted with a Unicode date pattern
// under the user's current locale (or the locale a test set through OverrideLocaleIdentifier).
std::optional<std::string> SystemDateText(std::string_view pattern);

}  // namespace pivra
