/*
 * Turns sizes, flags, app names and times into display text, and reads stored dates back. Byte
 * counts and the current date go to the platform's formatter first and are rendered here only when
 * that yields nothing. Record dates make a round trip: FormatRecordDate writes local wall-clock
 * time, and ParseRecordDate returns it as local seconds, the same scale LocalNow uses, so the two
 * can be subtracted from each other. UTC seconds from std::time belong to another scale and must
 * not be mixed with them.
 */
#include "text/format.h"

#include <cmath>
#include <cstdio>

#include "platform/formatters.h"
#include "text/ui_text.h"

namespace pivra {

std::string ByteCountText(int64_t bytes) {
    if (auto system = SystemByteCountText(bytes)) return *system;
    if (bytes == 0) return "Zero KB";
    // The sign is split off here, so the unit choice and the rounding below deal with magnitudes
    // alone and -532 reads like 532 with a minus.
    const bool negative = bytes < 0;
    // Magnitude as a double is exact enough for display; avoid negating INT64_MIN.
    const double magnitude = negative ? -static_cast<double>(bytes) : static_cast<double>(bytes);
    const std::string sign = negative ? "-" : "";
    if (magnitude < 1000) {
        const auto n = static_cast<int64_t>(magnitude);
        return sign + std::to_string(n) + (n == 1 ? " byte" : " bytes");
    }
    // File style: decimal units; KB without decimals, MB with one, larger units with two.
    struct Unit {
        const char* name;
        double scale;
        int decimals;
    };
    static constexpr Unit kUnits[] = {{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2},
                                      {"TB", 1e12, 2}, {"PB", 1e15, 2}, {"EB", 1e18, 2}};
    // Finds the largest unit not above the magnitude; a value below 1 MB stays at KB, and EB is
    // the last one.
    std::size_t u = 0;
    while (u + 1 < std::size(kUnits) && magnitude >= kUnits[u + 1].scale) ++u;
    double value = magnitude / kUnits[u].scale;
    const double factor = std::pow(10.0, kUnits[u].decimals);
    double rounded = std::round(value * factor) / factor;
    // Rounding can reach the next unit: 999,500 bytes are 999.5 KB, which rounds to 1000, so the
    // count is divided again as 0.9995 MB and reads "1 MB". EB has no successor and keeps its
    // number.
    if (rounded >= 1000 && u + 1 < std::size(kUnits)) {
        ++u;
        value = magnitude / kUnits[u].scale;
        const double f2 = std::pow(10.0, kUnits[u].decimals);
        rounded = std::round(value * f2) / f2;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", kUnits[u].decimals, rounded);
    // A KB number has no point and skips the stripping below, which would otherwise turn "100"
    // into "1".
    std::string number = buf;
    // No padding zeros: 1.0 MB reads "1 MB", 3.40 GB reads "3.4 GB".
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    return sign + number + " " + kUnits[u].name;
}

std::string YesNoText(int64_t flag, bool german) {
    if (flag != 0) return german ? "Ja" : "Yes";
    return german ? "Nein" : "No";
}

std::string YesNoText(int64_t flag) { return YesNoText(flag, GermanInUse()); }

// Folds only the ASCII capitals of the text, so the words compared with must be given in lower
// case. The length test comes first and keeps word[i] within range.
bool IsAffirmative(std::string_view text) {
    auto equalsFolded = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != word[i]) return false;
        }
        return true;
    };
    return equalsFolded("yes") || equalsFolded("ja");
}

std::string AppLabel(std::string_view name, std::string_view version) {
    std::string label(name);
    if (!version.empty()) {
        label += " (";
        label += version;
        label += ')';
    }
    return label;
}

// A time that localtime_r cannot break down becomes "Unknown", which ParseRecordDate answers with
// -1. The struct counts years from 1900 and months from 0, hence the two additions.
std::string FormatRecordDate(std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return "Unknown";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

int64_t ParseRecordDate(std::string_view text) {
    // Walk the mask and the text together: each %-field takes 1..4 (year) or 1..2 digits.
    const std::string_view mask = kRecordDateMask;
    // Filled in mask order: year, month, day, hour, minute, second. A mask with a seventh field
    // would write past the end.
    int64_t fields[6] = {0, 0, 0, 0, 0, 0};
    int field = 0;
    std::size_t t = 0;
    for (std::size_t m = 0; m < mask.size();) {
        if (mask[m] == '%') {
            const char letter = mask[m + 1];
            const std::size_t width = letter == 'y' ? 4 : 2;
            // Steps over the percent sign and its letters, five characters for "%yyyy" and three
            // for "%mm".
            m += 1 + width;
            std::size_t digits = 0;
            int64_t value = 0;
            // Stops at the width or at the first non-digit, so "1970-1-2" is read, while in
            // "20255-03" the fifth digit is left over and fails against the mask's dash.
            while (digits < width && t < text.size() && text[t] >= '0' && text[t] <= '9') {
                value = value * 10 + (text[t] - '0');
                ++t, ++digits;
            }
            if (digits == 0) return -1;
            fields[field++] = value;
        } else {
            if (t >= text.size() || text[t] != mask[m]) return -1;
            ++t, ++m;
        }
    }
    // The mask is used up here; whatever text remains, even one blank, makes the date invalid.
    if (t != text.size()) return -1;
    std::tm wall{};
    wall.tm_year = static_cast<int>(fields[0]) - 1900;
    wall.tm_mon = static_cast<int>(fields[1]) - 1;
    wall.tm_mday = static_cast<int>(fields[2]);
    wall.tm_hour = static_cast<int>(fields[3]);
    wall.tm_min = static_cast<int>(fields[4]);
    wall.tm_sec = static_cast<int>(fields[5]);
    // Local seconds count the wall-clock time as if it were UTC.
    return static_cast<int64_t>(timegm(&wall));
}

// Adds the zone's offset at this moment: one hour east of UTC, the result is 3600 more than
// std::time gives.
int64_t LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<int64_t>(now) + local.tm_gmtoff;
}

// Works through the pattern in runs of equal letters, where the run length is the minimum number
// of digits: "d" gives 4 and "dd" gives 04. Each branch moves i forward itself, as the loop header
// does not.
std::string FormatDatePattern(std::string_view pattern, const std::tm& when) {
    std::string out;
    auto padded = [&](int value, std::size_t width) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(width), value);
        out += buf;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            // Quoted literal; '' is a single quote.
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '\'') {
                out += '\'';
                i = j + 1;
                continue;
            }
            // Copies up to the closing quote, with a doubled quote standing for one. Without a
            // closing quote the rest of the pattern is literal, and i ends beyond the size, which
            // ends the outer loop.
            while (j < pattern.size()) {
                if (pattern[j] == '\'') {
                    if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                        out += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                out += pattern[j++];
            }
            i = j + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) ++run;
        switch (c) {
            case 'y':
                // Two letters mean the short year, 25 for 2025; other run lengths print the full
                // year.
                if (run == 2) {
                    padded((when.tm_year + 1900) % 100, 2);
                } else {
                    padded(when.tm_year + 1900, run);
                }
                break;
            case 'M': padded(when.tm_mon + 1, run); break;
            case 'd': padded(when.tm_mday, run); break;
            case 'H': padded(when.tm_hour, run); break;
            // The 12-hour clock has no zero: hours 0 and 12 both show 12, and 15 shows 3.
            case 'h': padded(when.tm_hour % 12 == 0 ? 12 : when.tm_hour % 12, run); break;
            case 'm': padded(when.tm_min, run); break;
            case 's': padded(when.tm_sec, run); break;
            case 'a': out += when.tm_hour < 12 ? "AM" : "PM"; break;
            default: out.append(run, c); break;
        }
        i += run;
    }
    return out;
}

std::string NowText(std::string_view pattern) {
    if (auto system = SystemDateText(pattern)) return *system;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FormatDatePattern(pattern, local);
}

std::string UtcOffsetText(std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr || local.tm_gmtoff == 0) return "UTC";
    const long offset = local.tm_gmtoff;
    // The sign is printed separately, so hours and minutes come from the absolute value; a
    // negative remainder would put a second minus into the text. For -12600 seconds this is 210
    // minutes, printed as "UTC-03:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char buf[24];
    std::snprintf(buf, sizeof buf, "UTC%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return buf;
}

}  // namespace pivra
