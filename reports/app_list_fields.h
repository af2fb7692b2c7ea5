#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "scanner/app_record.h"

namespace pivra {

// One key of the app-list JSON, in file order. The JSON writer and the SQLite writer both
// walk this table, so a database column is always named and typed as its JSON key.
struct AppListField {
    enum Kind {
        kText,       // a JSON string: the stored text
        kNumber,     // a bare decimal integer
        kDigitText,  // a number written as a JSON string ("0" or "1")
    };
    const char* key;
    Kind kind;
    std::string_view (*text)(const AppRecord&);  // kText
    int64_t (*number)(const AppRecord&);         // kNumber, kDigitText
};

// The 28 keys, then LaunchAgent when the launch-agent option is on.
std::span<const AppListField> AppListFields(bool launchAgentsOn);

}  // namespace pivra
