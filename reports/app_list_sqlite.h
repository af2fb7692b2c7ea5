#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reports/app_list_fields.h"
#include "scanner/app_record.h"

namespace pivra {

// The one row of the `scan` table: when, where and how the records were gathered.
struct ScanFacts {
    std::string ScanTime;  // UTC, "2026-01-31T09:15:00Z"
    std::string HostName;
    std::string PivraVersion;
    std::vector<std::string> Roots;
    bool ScanExtendedFolders = false;
    bool ScanLaunchAgents = false;
    std::vector<std::string> LaunchAgentFolders;  // empty: the default folders
};

// Column names and types of the `apps` table, in order: one per app-list JSON key, INTEGER
// for the bare numbers, TEXT for the strings. LaunchAgent is always there (NULL while the
// launch-agent option is off), so a reader's query does not depend on how the scan ran; the
// components columns follow (NULL without --components).
std::vector<std::pair<std::string, std::string>> AppsTableColumns();

// Replaces `path` whole with a database holding `apps` (one row per record, in list order,
// each value as the app-list JSON gives it), `scan` and `components` (rows only with the
// components option). The database is built in a temporary file beside `path` and renamed
// over it, so a reader sees the old file or the new one, never half of one. On failure returns the reason; `path` is then left as it was and the
// temporary file removed.
std::optional<std::string> WriteAppListSqlite(const std::string& path, const RecordList& records,
                                              const AppListOptions& options, const ScanFacts& scan);

}  // namespace pivra
