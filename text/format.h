#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The display formats every layer shares: sizes, yes/no words, app labels, record dates and
// timestamps. No state of their own; language, locale and clock are read at every call.
namespace pivra {

// A byte count as the system shows file sizes (decimal units): "Zero KB", "1 byte",
// "532 bytes", "12 KB", "1.2 MB", "3.45 GB".
std::string ByteCountText(int64_t bytes);

// The yes or no word ("Yes"/"No", German "Ja"/"Nein") for a flag; nonzero is yes. The
// one-argument form reads the preferred language afresh.
std::string YesNoText(int64_t flag);
std::string YesNoText(int64_t flag, bool german);

// True when the text is "Yes" or "Ja" in any letter case; no trimming.
bool IsAffirmative(std::string_view text);

// "Name (Version)", or the name alone when the version is empty.
std::string AppLabel(std::string_view name, std::string_view version);

// The stored date mask, "%yyyy-%mm-%dd %hh:%ii:%ss".
inline constexpr std::string_view kRecordDateMask = "%yyyy-%mm-%dd %hh:%ii:%ss";

// A time as a record date text (local wall-clock time, "YYYY-MM-DD hh:mm:ss").
std::string FormatRecordDate(std::time_t when);

// Reads a record date text against the mask and returns its local seconds, or -1 when the
// text does not fit the mask ("Unknown" included).
int64_t ParseRecordDate(std::string_view text);

// The current time in local seconds (UTC seconds plus the zone's offset).
int64_t LocalNow();

// The current local date and time formatted with a Unicode date pattern
// (yyyy, MM, dd, HH, hh, mm, ss, a; quoted text and other characters copied).
std::string NowText(std::string_view pattern);
// The same for a given broken-down local time.
std::string FormatDatePattern(std::string_view pattern, const std::tm& when);
// The local time zone's offset from UTC at `when`: "UTC", "UTC+01:00", "UTC-05:30".
std::string UtcOffsetText(std::time_t when);

}  // namespace pivra
