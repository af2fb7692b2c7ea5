#pragma once

#include <optional>
#include <string>
#include <string_view>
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
// for the bare numbers and the yes/no facts (AppleScript, IsCatalystOrIOSApp and LaunchAgent
// as 0/1 in every interface language), TEXT for the strings; then InstallDateUTC, then the
// components columns (NULL without --components), then UpdateStatus, LatestVersion and
// UpdateSource (NULL without --check-updates). LaunchAgent is always there (NULL while the
// launch-agent option is off), so a reader's query does not depend on how the scan ran.
std::vector<std::pair<std::string, std::string>> AppsTableColumns();

// A record's local InstallDate as UTC in ISO 8601 ("2025-03-14T14:42:10Z"), read in this
// machine's time zone; nothing for "Unknown" or any text that is not a record date.
std::optional<std::string> InstallDateUtc(std::string_view localDate);

// Replaces `path` whole with a database holding `apps` (one row per record, in list order,
// each value as the app-list JSON gives it), `scan` and `components` (rows only with the
// components option). The database is built in a temporary file beside `path` and renamed
// over it (OutputFile), so a reader sees the old file or the new one, never half of one. On
// failure returns the reason; `path` is then left as it was and the temporary file removed.
// `notes`: see OutputFile::Commit.
std::optional<std::string> WriteAppListSqlite(const std::string& path, const RecordList& records,
                                              const AppListOptions& options, const ScanFacts& scan,
                                              std::vector<std::string>* notes = nullptr);

}  // namespace pivra
