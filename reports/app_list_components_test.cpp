#include "reports/app_list_components.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "reports/app_list_json.h"
#include "reports/app_list_sqlite.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/record_factory.h"
#include "tests/support/sqlite_rows.h"

namespace pivra {
namespace {

using nlohmann::ordered_json;
using testing::CafeRecord;
using testing::SqliteRows;
using testing::TempDir;

Component Part(std::string kind, std::string name, std::string id, std::string version,
               std::string path, std::string point = {}) {
    return {std::move(kind), std::move(name), std::move(id), std::move(version), std::move(path),
            std::move(point)};
}

AppRecord ElectronRecord() {
    return testing::RecordOf("Slack")
        .Path("/Applications/Slack.app")
        .With([](AppFacts& f) {
            f.ComponentsScanned = true;
            f.ElectronVersion = "9.4.0";
            f.ChromiumVersion = "83.0.4103.122";
            f.UpdateFeedURL = "http://up.example/\"feed\"\n";
            f.UpdateFeedInsecure = 1;
            f.Components = {
                Part("Framework", "Electron Framework", "com.github.Electron.framework", "9.4.0",
                     "Contents/Frameworks/Electron Framework.framework"),
                Part("AppExtension", "Share\\It", "com.slack.share", "", "Contents/PlugIns/S.appex",
                     "com.apple.share-services"),
            };
        });
}

std::string Json(const RecordList& records, bool components) {
    AppListOptions options;
    options.components = components;
    std::ostringstream out;
    WriteAppListJson(out, records, options);
    return out.str();
}

TEST(ComponentsJson, KeysFollowTheOthers) {
    const RecordList records = {ElectronRecord(), CafeRecord()};
    const std::string on = Json(records, true);
    const std::string off = Json(records, false);

    // The components lines come after FullPath; without them the file is the plain one.
    const std::string electronKeys =
        ",\n"
        "    \"ElectronVersion\": \"9.4.0\",\n"
        "    \"ChromiumVersion\": \"83.0.4103.122\",\n"
        "    \"UpdateFeedURL\": \"http://up.example/\\\"feed\\\"\\n\",\n"
        "    \"UpdateFeedInsecure\": 1,\n"
        "    \"UpdateSigned\": 0,\n"
        "    \"Components\": [\n"
        "      {\"Kind\": \"Framework\", \"Name\": \"Electron Framework\", \"Identifier\": "
        "\"com.github.Electron.framework\", \"Version\": \"9.4.0\", \"Path\": "
        "\"Contents/Frameworks/Electron Framework.framework\", \"ExtensionPoint\": \"\"},\n"
        "      {\"Kind\": \"AppExtension\", \"Name\": \"Share\\\\It\", \"Identifier\": "
        "\"com.slack.share\", \"Version\": \"\", \"Path\": \"Contents/PlugIns/S.appex\", "
        "\"ExtensionPoint\": \"com.apple.share-services\"}\n"
        "    ]";
    const std::string cafeKeys =
        ",\n"
        "    \"ElectronVersion\": \"\",\n"
        "    \"ChromiumVersion\": \"\",\n"
        "    \"UpdateFeedURL\": \"\",\n"
        "    \"UpdateFeedInsecure\": 0,\n"
        "    \"UpdateSigned\": 0,\n"
        "    \"Components\": []";
    std::string stripped = on;
    for (const std::string& keys : {electronKeys, cafeKeys}) {
        const auto at = stripped.find(keys);
        ASSERT_NE(at, std::string::npos) << on;
        EXPECT_EQ(stripped.compare(at + keys.size(), 5, "\n  }\n"), 0);
        stripped.erase(at, keys.size());
    }
    EXPECT_EQ(stripped, off);

    const auto parsed = ordered_json::parse(on.substr(3));
    EXPECT_EQ(parsed[0]["Components"][1]["Name"], "Share\\It");
    EXPECT_EQ(parsed[0]["UpdateFeedURL"], "http://up.example/\"feed\"\n");
}

TEST(ComponentsJson, VersionSortKeyOrdersNumbers) {
    EXPECT_EQ(VersionSortKey("9.1.0"), "000009.000001.000000");
    EXPECT_LT(VersionSortKey("9.1.0"), VersionSortKey("10.0"));
    EXPECT_LT(VersionSortKey("28.0.0"), VersionSortKey("28.0.1"));
    EXPECT_LT(VersionSortKey("120.0.6099.56"), VersionSortKey("120.0.6099.129"));
    EXPECT_EQ(VersionSortKey("2.0.0-beta.3"), "000002.000000.000000-beta.000003");
    EXPECT_EQ(VersionSortKey("1234567"), "1234567");
    EXPECT_EQ(VersionSortKey(""), "");
}

TEST(ComponentsSqlite, TableRowsIndexesAndColumns) {
    TempDir tmp;
    const std::string db = tmp / "apps.sqlite";
    AppListOptions options;
    options.components = true;
    ASSERT_EQ(WriteAppListSqlite(db, {ElectronRecord(), CafeRecord()}, options, {}), std::nullopt);

    const auto apps = SqliteRows(
        db, "SELECT ElectronVersion, ChromiumVersion, UpdateFeedURL, UpdateFeedInsecure, "
            "UpdateSigned, ElectronVersionKey, ChromiumVersionKey FROM apps ORDER BY rowid");
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0], ordered_json::parse(R"({"ElectronVersion": "9.4.0",
        "ChromiumVersion": "83.0.4103.122", "UpdateFeedURL": "http://up.example/\"feed\"\n",
        "UpdateFeedInsecure": 1, "UpdateSigned": 0, "ElectronVersionKey": "000009.000004.000000",
        "ChromiumVersionKey": "000083.000000.004103.000122"})"));
    // An app without Electron has no version key: NULL sorts before every text.
    EXPECT_EQ(apps[1]["ElectronVersion"], "");
    EXPECT_TRUE(apps[1]["ElectronVersionKey"].is_null());

    const auto parts = SqliteRows(db, "SELECT * FROM pivra_components ORDER BY rowid");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1], ordered_json::parse(R"({"AppPath": "/Applications/Slack.app",
        "Kind": "AppExtension", "Name": "Share\\It", "Identifier": "com.slack.share",
        "Version": "", "VersionKey": "", "Path": "Contents/PlugIns/S.appex",
        "ExtensionPoint": "com.apple.share-services"})"));
    std::vector<std::string> indexes;
    for (const auto& row : SqliteRows(db, "SELECT name, sql FROM sqlite_master WHERE type = "
                                          "'index' ORDER BY name")) {
        indexes.push_back(row["sql"]);
    }
    EXPECT_EQ(indexes, ComponentTableIndexes());
    // The index serves a lookup by name.
    const auto plan = SqliteRows(
        db, "EXPLAIN QUERY PLAN SELECT AppPath FROM pivra_components WHERE Name = 'Sparkle'");
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan[0]["detail"].get<std::string>().find("pivra_components_name"),
              std::string::npos);

    // Without the option the table is there, empty, and the columns are NULL.
    ASSERT_EQ(WriteAppListSqlite(db, {ElectronRecord()}, AppListOptions(false), {}), std::nullopt);
    EXPECT_TRUE(SqliteRows(db, "SELECT * FROM pivra_components").empty());
    EXPECT_TRUE(SqliteRows(db, "SELECT UpdateSigned FROM apps")[0]["UpdateSigned"].is_null());
}

}  // namespace
}  // namespace pivra
