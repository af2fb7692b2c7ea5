// ParseRecordDate on arbitrary text: -1 or the local seconds of the fields it read.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "text/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int64_t seconds = pivra::ParseRecordDate(text);
    if (seconds == -1) return 0;
    // Every field holds at least one digit: the shortest fit is "0-0-0 0:0:0".
    FUZZ_CHECK(text.size() >= 11 && text.size() <= 19);
    // A canonical text of an ordinary date reads back to the same wall-clock fields.
    if (text.size() == 19) {
        int y, mo, d, h, mi, s;
        char tail;
        if (std::sscanf(std::string(text).c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h,
                        &mi, &s, &tail) == 6 &&
            y >= 1900 && mo >= 1 && mo <= 12 && d >= 1 && d <= 28 && h < 24 && mi < 60 && s < 60) {
            const auto when = static_cast<std::time_t>(seconds);
            std::tm tm{};
            FUZZ_CHECK(gmtime_r(&when, &tm) != nullptr);
            FUZZ_CHECK(tm.tm_year + 1900 == y && tm.tm_mon + 1 == mo && tm.tm_mday == d);
            FUZZ_CHECK(tm.tm_hour == h && tm.tm_min == mi && tm.tm_sec == s);
        }
    }
    return 0;
}
