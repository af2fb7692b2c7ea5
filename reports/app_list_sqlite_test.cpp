/*
 * Checks the database writer against the JSON writer and against real files in a temporary folder.
 * Records() and Facts() supply the input, DatabaseObjects turns the JSON output into the rows
 * expected, and SqliteRows reads back what was stored. Other tests cover the schema, the change
 * from local time to UTC, and what is left on disk after a replacement or a failure. Some change
 * process-wide state (the time zone, the file-size limit, a signal handler) and have to put it
 * back for the tests that follow.
 */
#include "reports/app_list_sqlite.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "reports/app_list_components.h"
#include "reports/app_list_json.h"
#include "tests/support/record_factory.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/sqlite_rows.h"
#include "tests/support/env_guard.h"
#include "text/format.h"

namespace pivra {
namespace {

using nlohmann::ordered_json;
using testing::SqliteRows;
using testing::TempDir;

// The tests rely on this exact list: five records give AppCount 5, and two of them have
// AppleScript as 1.
RecordList Records() {
    AppRecord withNul = testing::HostileRecord();
    // The length of 10 is given because a plain C string would end at the NUL and leave just
    // "nul".
    withNul.Facts.DisplayName = std::string("nul\0inside", 10);
    withNul.Facts.uses_location = 1;
    return {testing::CafeRecord(), testing::NotizenRecord(), testing::IntelHelperRecord(),
            testing::HostileRecord(), withNul};
}

ScanFacts Facts() {
    ScanFacts scan;
    scan.ScanTime = "2026-01-31T09:15:00Z";
    scan.HostName = "mac-01.local";
    scan.PivraVersion = "1.0.0";
    // The second root contains quotes, so the scan row also tests the escaping in JsonArray.
    scan.Roots = {"/Applications/", "/Volumes/Mac \"HD\"/Applications/"};
    scan.ScanLaunchAgents = true;
    scan.LaunchAgentFolders = {"/Library/LaunchAgents/"};
    return scan;
}

// The app-list JSON objects as the database holds them: yes/no words and the quoted
// LaunchAgent digit as 0/1, and InstallDateUTC after the keys.
std::vector<ordered_json> DatabaseObjects(const RecordList& records, bool agents) {
    std::ostringstream out;
    WriteAppListJson(out, records, agents);
    // The JSON text starts after the first three bytes of the output, so these are cut off before
    // parsing.
    auto objects = ordered_json::parse(out.str().substr(3)).get<std::vector<ordered_json>>();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        ordered_json& o = objects[i];
        for (const char* key : {"AppleScript", "IsCatalystOrIOSApp"}) {
            o[key] = IsAffirmative(o[key].get<std::string>()) ? 1 : 0;
        }
        // With agents off the JSON has no such key, and the test expects a NULL column instead.
        if (agents) o["LaunchAgent"] = o["LaunchAgent"] == "1" ? 1 : 0;
        const auto utc = InstallDateUtc(records[i].Facts.InstallDate);
        // Added last because ordered_json also compares the order of keys, and this column follows
        // the JSON ones.
        o["InstallDateUTC"] = utc ? ordered_json(*utc) : ordered_json(nullptr);
    }
    return objects;
}

// A folder that cannot be opened gives an empty list, just like an empty one. Names are sorted
// because readdir promises no order.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (dir) closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AppListSqliteTest, RowsHoldTheJsonValues) {
    for (const bool agents : {false, true}) {
        SCOPED_TRACE(agents ? "launch agents on" : "launch agents off");
        TempDir tmp;
        const std::string db = tmp / "apps.sqlite";
        const RecordList records = Records();
        ASSERT_EQ(WriteAppListSqlite(db, records, agents, Facts()), std::nullopt);

        // rowid follows the order of insertion, so row i can be compared with record i.
        const auto rows = SqliteRows(db, "SELECT * FROM apps ORDER BY rowid");
        const auto want = DatabaseObjects(records, agents);
        // This has to stop the test on a mismatch, since the loop below indexes `want` by row
        // number.
        ASSERT_EQ(rows.size(), want.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Columns without a JSON counterpart are checked for NULL and erased from this copy;
            // what remains must equal the JSON object exactly.
            ordered_json row = rows[i];
            // Without the signature check its column is there and empty.
            EXPECT_TRUE(row["SignatureCheck"].is_null());
            row.erase("SignatureCheck");
            if (!agents) {
                // The column stays so that queries do not depend on the scan's options.
                EXPECT_TRUE(row["LaunchAgent"].is_null());
                row.erase("LaunchAgent");
            }
            // So do the components columns, NULL without that option.
            for (const auto& [name, type] : ComponentAppColumns()) {
                EXPECT_TRUE(row[name].is_null()) << name;
                row.erase(name);
            }
            // And the update check's, NULL without it.
            for (const char* name :
                 {"UpdateStatus", "LatestVersion", "UpdateSource", "UpdateFailure"}) {
                EXPECT_TRUE(row[name].is_null()) << name;
                row.erase(name);
            }
            EXPECT_EQ(row, want[i]) << "row " << i;
        }
        // German words are integers like English ones: a fleet query needs no language.
        const auto notizen = SqliteRows(
            db, "SELECT AppleScript, IsCatalystOrIOSApp FROM apps WHERE DisplayName = 'Notizen'");
        ASSERT_EQ(notizen.size(), 1u);
        EXPECT_EQ(notizen[0], ordered_json::parse(R"({"AppleScript": 0, "IsCatalystOrIOSApp": 1})"));
        EXPECT_EQ(SqliteRows(db, "SELECT count(*) AS n FROM apps WHERE AppleScript = 1")[0]["n"],
                  2);
    }
}

// Runs each case in its own time zone, because InstallDateUtc reads the date in the zone of the
// process.
TEST(AppListSqliteTest, InstallDateInUtc) {
    testing::EnvGuard env;
    struct Case {
        const char* zone;
        const char* local;
        std::optional<std::string> utc;
    };
    // The summer Berlin case crosses a month, 00:30 less 2 hours being 22:30 the day before. The
    // New York case crosses a year, 23:00 plus 5 hours being 04:00 on 1 January. The last four are
    // not complete dates, or have text after them, and must give nothing.
    const Case cases[] = {
        {"UTC0", "2025-02-14 10:20:30", "2025-02-14T10:20:30Z"},
        {"Europe/Berlin", "2025-02-14 10:20:30", "2025-02-14T09:20:30Z"},   // winter, +1
        {"Europe/Berlin", "2025-07-01 00:30:00", "2025-06-30T22:30:00Z"},   // summer, +2
        {"America/New_York", "2025-12-31 23:00:00", "2026-01-01T04:00:00Z"},
        {"UTC0", "Unknown", std::nullopt},
        {"UTC0", "", std::nullopt},
        {"UTC0", "2025-02-14 10:20:30 extra", std::nullopt},
        {"UTC0", "2025-02-14", std::nullopt},
    };
    for (const Case& c : cases) {
        env.Set("TZ", c.zone);
        // The C library keeps its own copy of the zone, and tzset makes it read TZ again.
        tzset();
        EXPECT_EQ(InstallDateUtc(c.local), c.utc) << c.zone << " " << c.local;
    }
    // Without this the C library would stay in the zone of the last case.
    env.Set("TZ", std::nullopt);
    tzset();
}

TEST(AppListSqliteTest, SchemaAndScanRow) {
    TempDir tmp;
    const std::string db = tmp / "apps.sqlite";
    ASSERT_EQ(WriteAppListSqlite(db, Records(), true, Facts()), std::nullopt);

    std::vector<std::pair<std::string, std::string>> columns;
    for (const auto& c : SqliteRows(db, "PRAGMA table_info(apps)")) {
        columns.emplace_back(c["name"], c["type"]);
    }
    // Compares what SQLite itself reports with the declared list, names, types and order together.
    EXPECT_EQ(columns, AppsTableColumns());
    // 31 is the 29 JSON keys (positions 0 to 28) plus InstallDateUTC and SignatureCheck; the 4 are
    // the update columns at the end.
    ASSERT_EQ(columns.size(), 31u + ComponentAppColumns().size() + 4u);
    EXPECT_EQ(columns[columns.size() - 2],
              std::make_pair(std::string("UpdateSource"), std::string("TEXT")));
    EXPECT_EQ(columns.back(), std::make_pair(std::string("UpdateFailure"), std::string("TEXT")));
    EXPECT_EQ(columns[12], std::make_pair(std::string("Size"), std::string("INTEGER")));
    EXPECT_EQ(columns[13], std::make_pair(std::string("AppleScript"), std::string("INTEGER")));
    EXPECT_EQ(columns[16], std::make_pair(std::string("IsCatalystOrIOSApp"), std::string("INTEGER")));
    EXPECT_EQ(columns[21], std::make_pair(std::string("SignatureInfo"), std::string("TEXT")));
    EXPECT_EQ(columns[28], std::make_pair(std::string("LaunchAgent"), std::string("INTEGER")));
    EXPECT_EQ(columns[29], std::make_pair(std::string("InstallDateUTC"), std::string("TEXT")));
    EXPECT_EQ(columns[30], std::make_pair(std::string("SignatureCheck"), std::string("TEXT")));
    EXPECT_EQ(SqliteRows(db, "PRAGMA user_version")[0]["user_version"], 2);

    const auto scan = SqliteRows(db, "SELECT * FROM scan");
    ASSERT_EQ(scan.size(), 1u);
    // Quotes in Roots are escaped twice, once as JSON text inside the column and once more in this
    // expected object.
    EXPECT_EQ(scan[0], ordered_json::parse(R"({
        "ScanTime": "2026-01-31T09:15:00Z", "HostName": "mac-01.local",
        "PivraVersion": "1.0.0",
        "Roots": "[\"/Applications/\",\"/Volumes/Mac \\\"HD\\\"/Applications/\"]",
        "ScanExtendedFolders": 0, "ScanLaunchAgents": 1,
        "LaunchAgentFolders": "[\"/Library/LaunchAgents/\"]", "AppCount": 5})"));
    // journal_mode=OFF lasts only for the writer's connection, so a reader gets SQLite's default
    // mode.
    EXPECT_EQ(SqliteRows(db, "PRAGMA journal_mode")[0]["journal_mode"], "delete");
}

TEST(AppListSqliteTest, ReplacesTheFileWhole) {
    TempDir tmp;
    const std::string db = tmp / "apps.sqlite";
    ASSERT_EQ(WriteAppListSqlite(db, Records(), false, Facts()), std::nullopt);
    // An inventory made private stays private.
    ASSERT_EQ(chmod(db.c_str(), 0600), 0);
    // Writes one record over five, so a single row left proves that nothing of the old database
    // remains.
    ASSERT_EQ(WriteAppListSqlite(db, {testing::NotizenRecord()}, false, Facts()), std::nullopt);
    struct stat st {};
    ASSERT_EQ(stat(db.c_str(), &st), 0);
    // The new file takes over the mode of the one it replaces.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto rows = SqliteRows(db, "SELECT DisplayName FROM apps");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["DisplayName"], "Notizen");
    EXPECT_EQ(FolderEntries(tmp.path()), std::vector<std::string>{"apps.sqlite"});

    // A link is replaced by the database; the file it pointed to is left alone.
    testing::WriteFile(tmp / "elsewhere", "keep");
    ASSERT_EQ(symlink((tmp / "elsewhere").c_str(), (tmp / "link.sqlite").c_str()), 0);
    // An empty record list still yields a valid database whose apps table has no rows.
    ASSERT_EQ(WriteAppListSqlite(tmp / "link.sqlite", {}, false, Facts()), std::nullopt);
    EXPECT_EQ(SqliteRows(tmp / "link.sqlite", "SELECT * FROM apps").size(), 0u);
    std::ifstream kept(tmp / "elsewhere");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");

    // A folder reached through a link (as /var and /tmp on macOS).
    testing::MakeDirs(tmp / "real");
    ASSERT_EQ(symlink((tmp / "real").c_str(), (tmp / "via").c_str()), 0);
    ASSERT_EQ(WriteAppListSqlite(tmp / "via/apps.sqlite", Records(), false, Facts()), std::nullopt);
    EXPECT_EQ(SqliteRows(tmp / "real/apps.sqlite", "SELECT * FROM apps").size(), 5u);
}

TEST(AppListSqliteTest, FailuresLeaveTheOldFileAndNoLeftovers) {
    TempDir tmp;
    testing::MakeDirs(tmp / "folder");
    testing::WriteFile(tmp / "plain", "x");
    struct Case {
        std::string path, error;
    };
    // The wording tells which step refused: "create" for a folder part that is missing or is a
    // file, "write" for a target that is itself a folder, "replace" for a device.
    const Case cases[] = {
        {tmp / "missing/apps.sqlite",
         "cannot create " + tmp / "missing/apps.sqlite" + ": No such file or directory"},
        {tmp / "plain/apps.sqlite",
         "cannot create " + tmp / "plain/apps.sqlite" + ": Not a directory"},
        {tmp / "folder", "cannot write " + tmp / "folder" + ": Is a directory"},
        {"/dev/null", "cannot replace /dev/null: not a regular file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteAppListSqlite(c.path, Records(), false, Facts()), c.error);
    }
    // Also shows that no temporary file was left beside the targets.
    EXPECT_EQ(FolderEntries(tmp.path()), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_EQ(FolderEntries(tmp / "folder"), std::vector<std::string>{});
}

TEST(AppListSqliteTest, AFailedWriteKeepsThePreviousScan) {
    TempDir tmp;
    const std::string db = tmp / "apps.sqlite";
    ASSERT_EQ(WriteAppListSqlite(db, {testing::CafeRecord()}, false, Facts()), std::nullopt);

    // Runs out of room half-way through: files may not grow past 16 KiB.
    RecordList many(200, testing::HostileRecord());
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ would by default end the test process; once ignored, the write fails with an error
    // that SQLite can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 16 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto failure = WriteAppListSqlite(db, many, false, Facts());
    // Restored before the first assertion, because a failing ASSERT returns at once and would
    // leave the limit on for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(failure.has_value());
    // Only the start is compared, as the rest is SQLite's own wording.
    EXPECT_EQ(failure->rfind("cannot write " + db + ": ", 0), 0u) << *failure;
    const auto rows = SqliteRows(db, "SELECT DisplayName FROM apps");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["DisplayName"], "Café Tool 😀");
    EXPECT_EQ(FolderEntries(tmp.path()), std::vector<std::string>{"apps.sqlite"});
}

}  // namespace
}  // namespace pivra
