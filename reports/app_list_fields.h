#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "scanner/app_record.h"

namespace pivra {

// Which optional parts the app-list outputs carry. Built from the launch-agent flag alone
// wherever only that option exists; the other parts come from pivra-scan's options.
struct AppListOptions {
    AppListOptions(bool launchAgentsOn = false) : launchAgents(launchAgentsOn) {}  // NOLINT
    bool launchAgents = false;    // the LaunchAgent key / HasLaunchAgent column
    bool signatureCheck = false;  // --verify: the SignatureCheck key and column
    bool components = false;      // --components: the components keys and table
    bool updates = false;         // --check-updates: the update keys and columns
};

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
