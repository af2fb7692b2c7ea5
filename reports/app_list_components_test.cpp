/*
 * Follows component facts through the outputs and back: written as JSON and SQLite, read again as
 * a baseline, and compared between two scans. The JSON and SQLite cases share a record full of
 * components and one without them, so filled and empty values are checked side by side. The
 * baseline cases feed the JSON writer's text to the readers, which ties the two formats together.
 * The comparison cases build small before and after lists and check the kind, order, texts and
 * security mark of each reported change.
 */
#include "reports/app_list_components.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "reports/app_list_json.h"
#include "reports/app_list_sqlite.h"
#include "reports/baseline.h"
#include "reports/scan_changes.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/record_factory.h"
#include "tests/support/sqlite_rows.h"

namespace pivra {
namespace {

using nlohmann::ordered_json;
using testing::CafeRecord;
using testing::SqliteRows;
using testing::TempDir;

// Arguments come in the order Kind, Name, Identifier, Version, Path, ExtensionPoint; the last is
// empty for parts that extend nothing.
Component Part(std::string kind, std::string name, std::string id, std::string version,
               std::string path, std::string point = {}) {
    return {std::move(kind),    std::move(name), std::move(id),
            std::move(version), std::move(path), std::move(point)};
}

// The values are chosen to need escaping: the feed address holds quotes and a newline, and one
// name holds a backslash. UpdateSigned is not set, so the outputs must show 0, and the second
// component has no version.
AppRecord ElectronRecord() {
    return testing::RecordOf("Slack").Path("/Applications/Slack.app").With([](AppFacts& f) {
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

// The two settings differ in nothing but the components option, so their texts can be compared
// byte for byte.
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
    // A record without components still gets every key, with empty texts, zeros and an empty list
    // on one line.
    const std::string cafeKeys =
        ",\n"
        "    \"ElectronVersion\": \"\",\n"
        "    \"ChromiumVersion\": \"\",\n"
        "    \"UpdateFeedURL\": \"\",\n"
        "    \"UpdateFeedInsecure\": 0,\n"
        "    \"UpdateSigned\": 0,\n"
        "    \"Components\": []";
    // Cuts each expected block out of the text. What remains must equal the output without the
    // option, which proves that the option adds these lines and changes nothing else.
    std::string stripped = on;
    for (const std::string& keys : {electronKeys, cafeKeys}) {
        const auto at = stripped.find(keys);
        ASSERT_NE(at, std::string::npos) << on;
        // The five characters after a block must close the record, so Components is its last key.
        EXPECT_EQ(stripped.compare(at + keys.size(), 5, "\n  }\n"), 0);
        stripped.erase(at, keys.size());
    }
    EXPECT_EQ(stripped, off);

    // A JSON parser must give back the raw backslash, quotes and newline that the text holds in
    // escaped form.
    const auto parsed = ordered_json::parse(on.substr(3));
    EXPECT_EQ(parsed[0]["Components"][1]["Name"], "Share\\It");
    EXPECT_EQ(parsed[0]["UpdateFeedURL"], "http://up.example/\"feed\"\n");
}

TEST(ComponentsSqlite, TableRowsIndexesAndColumns) {
    TempDir tmp;
    const std::string db = tmp / "apps.sqlite";
    AppListOptions options;
    options.components = true;
    ASSERT_EQ(WriteAppListSqlite(db, {ElectronRecord(), CafeRecord()}, options, {}), std::nullopt);

    const auto apps =
        SqliteRows(db,
                   "SELECT ElectronVersion, ChromiumVersion, UpdateFeedURL, UpdateFeedInsecure, "
                   "UpdateSigned, ElectronVersionKey, ChromiumVersionKey FROM apps ORDER BY rowid");
    ASSERT_EQ(apps.size(), 2u);
    // The keys pad each number to six digits so that text order matches version order: as plain
    // text "9.4.0" would sort after "83.0.4103.122", but "000009" sorts before "000083".
    EXPECT_EQ(apps[0], ordered_json::parse(R"({"ElectronVersion": "9.4.0",
        "ChromiumVersion": "83.0.4103.122", "UpdateFeedURL": "http://up.example/\"feed\"\n",
        "UpdateFeedInsecure": 1, "UpdateSigned": 0, "ElectronVersionKey": "000009.000004.000000",
        "ChromiumVersionKey": "000083.000000.004103.000122"})"));
    // An app without Electron has no version key: NULL sorts before every text.
    EXPECT_EQ(apps[1]["ElectronVersion"], "");
    EXPECT_TRUE(apps[1]["ElectronVersionKey"].is_null());

    const auto parts = SqliteRows(db, "SELECT * FROM components ORDER BY rowid");
    ASSERT_EQ(parts.size(), 2u);
    // In this table a missing version gives an empty VersionKey, unlike the NULL that the apps
    // table holds for an app without Electron.
    EXPECT_EQ(parts[1], ordered_json::parse(R"({"AppPath": "/Applications/Slack.app",
        "Kind": "AppExtension", "Name": "Share\\It", "Identifier": "com.slack.share",
        "Version": "", "VersionKey": "", "Path": "Contents/PlugIns/S.appex",
        "ExtensionPoint": "com.apple.share-services"})"));
    // Reads every index in the database, so an unexpected one on another table fails too. Sorting
    // by name puts components_app before components_name, the order in which ComponentTableIndexes
    // lists them.
    std::vector<std::string> indexes;
    for (const auto& row : SqliteRows(db,
                                      "SELECT name, sql FROM sqlite_master WHERE type = "
                                      "'index' ORDER BY name")) {
        indexes.push_back(row["sql"]);
    }
    EXPECT_EQ(indexes, ComponentTableIndexes());
    // The index serves a lookup by name.
    const auto plan =
        SqliteRows(db, "EXPLAIN QUERY PLAN SELECT AppPath FROM components WHERE Name = 'Sparkle'");
    ASSERT_FALSE(plan.empty());
    // SQLite names the index it chose in the detail column of the query plan.
    EXPECT_NE(plan[0]["detail"].get<std::string>().find("components_name"), std::string::npos);

    // Without the option the table is there, empty, and the columns are NULL.
    ASSERT_EQ(WriteAppListSqlite(db, {ElectronRecord()}, AppListOptions(false), {}), std::nullopt);
    // The same path is written a second time, so the empty table also shows that the two earlier
    // component rows are gone.
    EXPECT_TRUE(SqliteRows(db, "SELECT * FROM components").empty());
    // NULL here comes from the option, as the record itself is marked as scanned. It keeps "not
    // looked at" apart from 0, which means unsigned.
    EXPECT_TRUE(SqliteRows(db, "SELECT UpdateSigned FROM apps")[0]["UpdateSigned"].is_null());
}

TEST(ComponentsBaseline, ReadsBackWhatTheWriterWrote) {
    const std::string file = Json({ElectronRecord(), CafeRecord()}, true);
    std::string error;
    // Each reader is called directly, so both must accept the same file and give the same result.
    for (const bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast reader" : "streaming reader");
        const auto baseline =
            fast ? detail::ParseBaselineFast(file) : detail::ParseBaselineStreaming(file, error);
        ASSERT_TRUE(baseline) << error;
        EXPECT_TRUE(baseline->hasComponents);
        // Writing the records again must reproduce the file exactly, which covers every written
        // field without listing them.
        EXPECT_EQ(Json(baseline->records, true), file);
        // The second record has an empty component list; the key being present is enough to count
        // as scanned.
        EXPECT_TRUE(baseline->records[1].Facts.ComponentsScanned);
    }
    const auto plain = ParseBaseline(Json({ElectronRecord()}, false), error);
    ASSERT_TRUE(plain) << error;
    // Without the components keys the baseline must say that it has none, rather than look like a
    // scan that found no components.
    EXPECT_FALSE(plain->hasComponents);
    EXPECT_FALSE(plain->records[0].Facts.ComponentsScanned);

    // Keys a later version may add to a component are skipped by both readers.
    const std::string future =
        R"([{"FullPath": "/A", "Components": [{"Name": "a", "Sha": "x", "More": [{"b": []}]}]}])";
    // The unknown keys hold a text and a nested list with an object in it, so a reader has to skip
    // a whole nested value to find the end of the component.
    const auto a = detail::ParseBaselineFast(future);
    const auto b = detail::ParseBaselineStreaming(future, error);
    ASSERT_TRUE(a && b) << error;
    EXPECT_EQ(a->records[0].Facts.Components, b->records[0].Facts.Components);
    EXPECT_EQ(b->records[0].Facts.Components.at(0).Name, "a");
}

// The bad value sits in the second record behind a valid empty list, so the message must count
// records from 1 and name number 2. The values cover a wrong outer type, wrong list elements and a
// Name that is not a text.
TEST(ComponentsBaseline, BadComponentsSayWhere) {
    const std::string wrong = "record 2: Components is not a list of components";
    for (const std::string value :
         {"3", "\"x\"", "{}", "[1]", "[[]]", "[{\"Name\": 5}]", "[{\"Name\": [\"a\"]}]"}) {
        const std::string file =
            R"([{"FullPath": "/A", "Components": []}, {"FullPath": "/B", "Components": )" + value +
            "}]";
        std::string error;
        EXPECT_FALSE(ParseBaseline(file, error)) << value;
        EXPECT_EQ(error, wrong) << value;
    }
}

// Builds one side of a comparison for an app at the given path, already marked as scanned.
AppRecord WithParts(const std::string& path, std::vector<Component> parts,
                    const std::string& feed = "", uint8_t isSigned = 0) {
    return testing::RecordOf("App").Path(path).With([&](AppFacts& f) {
        f.ComponentsScanned = true;
        f.Components = std::move(parts);
        f.UpdateFeedURL = feed;
        f.UpdateFeedInsecure = feed.rfind("http://", 0) == 0;
        f.UpdateSigned = isSigned;
    });
}

TEST(ComponentsChanges, AddedRemovedVersionAndFeed) {
    // The two Sparkle parts differ in version alone, so they must be reported as one version
    // change and not as a removal plus an addition.
    const Component sparkle1 = Part("Framework", "Sparkle", "", "1.27", "Contents/Frameworks/S");
    const Component sparkle2 = Part("Framework", "Sparkle", "", "2.5.1", "Contents/Frameworks/S");
    const Component login = Part("LoginItem", "Start", "", "", "Contents/Library/LoginItems/L");
    const Component xpc = Part("XPCService", "Fetch", "", "1", "Contents/XPCServices/F");
    // Each app plays one part: /A changes components but keeps its feed, /B gains a service and
    // moves from https to http, /C stays the same and must not be reported, and /D loses its
    // signature.
    const RecordList before = {
        WithParts("/A.app", {sparkle1, xpc}, "https://a/cast", 1),
        WithParts("/B.app", {}, "https://b/cast", 0),
        WithParts("/C.app", {}, "", 0),
        WithParts("/D.app", {}, "https://d/cast", 1),
    };
    const RecordList after = {
        WithParts("/A.app", {sparkle2, login}, "https://a/cast", 1),
        WithParts("/B.app", {xpc}, "http://b/cast", 0),
        WithParts("/C.app", {}, "", 0),
        WithParts("/D.app", {}, "https://d/cast", 0),
    };
    const auto changes = CompareScans({before, false, true}, {after, false, true}).changes;
    struct Want {
        const char* kind;
        const char* path;
        const char* before;
        const char* after;
        bool security;
    };
    // Changes come grouped by app, with added, removed and version changes in that order within
    // /A. A component shows as its name and version, "Fetch 1", or as the name alone when it has
    // no version, "Start". An added login item counts as a security change, but an added XPC
    // service does not.
    const Want want[] = {
        {"ComponentAdded", "/A.app", "", "Start", true},
        {"ComponentRemoved", "/A.app", "Fetch 1", "", false},
        {"ComponentVersionChanged", "/A.app", "Sparkle 1.27", "Sparkle 2.5.1", false},
        {"ComponentAdded", "/B.app", "", "Fetch 1", false},
        {"UpdateFeedChanged", "/B.app", "https://b/cast, unsigned", "http://b/cast, unsigned",
         true},
        {"UpdateFeedChanged", "/D.app", "https://d/cast, signed", "https://d/cast, unsigned", true},
    };
    // Stops here on a different count, since the loop below indexes both lists by the same number.
    ASSERT_EQ(changes.size(), std::size(want));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(ChangeKindName(changes[i].Change), want[i].kind);
        EXPECT_EQ(changes[i].FullPath, want[i].path);
        EXPECT_EQ(changes[i].Before, want[i].before);
        EXPECT_EQ(changes[i].After, want[i].after);
        EXPECT_EQ(IsSecurityChange(changes[i]), want[i].security);
    }

    // A feed that moves back to https and gains a key is reported, not highlighted.
    const auto back = CompareScans({after, false, true}, {before, false, true}).changes;
    // With the arguments swapped, the feed of /B goes from http to https.
    const auto feed = std::find_if(back.begin(), back.end(), [](const ScanChange& c) {
        return c.Change == ChangeKind::UpdateFeedChanged && c.FullPath == "/B.app";
    });
    // The iterator is dereferenced below, so a missing change has to end the test here.
    ASSERT_NE(feed, back.end());
    EXPECT_FALSE(IsSecurityChange(*feed));

    // One side without components: nothing about them is compared.
    EXPECT_TRUE(CompareScans({before, false, false}, {after, false, true}).changes.empty());

    // The table highlights the security ones.
    std::ostringstream table;
    WriteChangesTable(table, changes, true);
    // The escape code for bold red must stand directly before the kind name, which tells a
    // highlighted row from a plain one.
    EXPECT_NE(table.str().find("\033[1;31mUpdateFeedChanged"), std::string::npos);
    EXPECT_EQ(table.str().find("\033[1;31mComponentVersionChanged"), std::string::npos);
}

}  // namespace
}  // namespace pivra
