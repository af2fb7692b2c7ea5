/*
 * Writes the app list as an SQLite database with the tables apps, scan and components.
 * WriteAppListSqlite has OutputFile make a temporary file, Fill creates and fills the tables there
 * in one transaction, and the file is committed to its path only after the database has closed.
 * AppsTableColumns decides the columns of apps, while Fill binds their values by position, so both
 * have to keep the same order. Statement objects borrow the connection of a Database and must be
 * gone before it closes.
 */
#include "reports/app_list_sqlite.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>

#include "reports/app_list_components.h"
#include "reports/app_list_fields.h"
#include "reports/app_list_json.h"
#include "reports/output_file.h"
#include "text/format.h"

namespace pivra {

namespace {

// Readers can tell a future layout apart by PRAGMA user_version. 2: yes/no facts as 0/1
// integers, InstallDateUTC.
constexpr int kSchemaVersion = 2;

// Keys whose JSON value is a yes/no word or a quoted digit: stored as INTEGER 0/1, so a fleet
// query is the same for a German Mac as for an English one.
bool IsYesNoKey(std::string_view key) {
    // AppsTableColumns and Fill both ask here, so the declared column type and the bound value
    // stay in step.
    return key == "AppleScript" || key == "IsCatalystOrIOSApp" || key == "LaunchAgent";
}

// Gives a list as JSON array text for one TEXT column: the items a and b become ["a","b"], and an
// empty list becomes []. Each item adds at least its two quotes, so a size above 1 means that a
// comma is due.
std::string JsonArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) {
        if (out.size() > 1) out += ",";
        out += '"' + JsonEscape(item) + '"';
    }
    return out + "]";
}

class Database {
  public:
    ~Database() { Close(); }
    // There is no SQLITE_OPEN_CREATE, so the file must already exist; SQLite takes an empty file
    // as an empty database. A failed open normally still sets db_, which lets Error() give the
    // reason and the destructor release the handle.
    bool Open(const std::string& path) {
        return sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    }
    bool Exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // sqlite3_close refuses while a prepared statement is still alive, so Statement objects have
    // to end first. Closing a null handle succeeds and does nothing, which lets the destructor run
    // after an explicit Close.
    bool Close() {
        const int rc = sqlite3_close(db_);
        db_ = nullptr;
        return rc == SQLITE_OK;
    }
    // The handle is null after an open only if SQLite had no memory for the connection.
    std::string Error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }
    sqlite3* get() { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    // SQL that does not compile leaves stmt_ null, so test the object as a bool before binding.
    // Tables named in the SQL must exist by then, or preparing fails.
    Statement(sqlite3* db, const std::string& sql) {
        sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    explicit operator bool() const { return stmt_ != nullptr; }
    void Text(int column, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once; callers pass temporaries that die
        // when this call returns. The explicit length keeps a NUL byte inside a value from ending
        // it early.
        sqlite3_bind_text64(stmt_, column, value.data(), value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    }
    void Integer(int column, int64_t value) { sqlite3_bind_int64(stmt_, column, value); }
    void Null(int column) { sqlite3_bind_null(stmt_, column); }
    // Runs the insert and readies the statement for the next row.
    bool Step() {
        const bool done = sqlite3_step(stmt_) == SQLITE_DONE;
        // A statement that has run must be reset before it accepts new bindings. Clearing them as
        // well means that a column left unbound would be NULL, not the value of the row before.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return done;
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Size with INTEGER becomes "Size" INTEGER in the statement. The names are quoted but not escaped,
// so they have to be fixed names without a quote in them.
std::string CreateTableSql(const char* table,
                           const std::vector<std::pair<std::string, std::string>>& columns) {
    std::string sql = std::string("CREATE TABLE ") + table + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += '"' + columns[i].first + "\" " + columns[i].second;
    }
    return sql + ")";
}

// Three columns give VALUES (?,?,?). No column names are listed, so values go in by the order of
// CREATE TABLE.
std::string InsertSql(const char* table, std::size_t columns) {
    std::string sql = std::string("INSERT INTO ") + table + " VALUES (";
    for (std::size_t i = 0; i < columns; ++i) sql += i > 0 ? ",?" : "?";
    return sql + ")";
}

// Fill binds these by number, 1 for ScanTime up to 8 for AppCount; a column added here needs its
// bind there.
const std::vector<std::pair<std::string, std::string>> kScanColumns = {
    {"ScanTime", "TEXT"},
    {"HostName", "TEXT"},
    {"PivraVersion", "TEXT"},
    {"Roots", "TEXT"},
    {"ScanExtendedFolders", "INTEGER"},
    {"ScanLaunchAgents", "INTEGER"},
    {"LaunchAgentFolders", "TEXT"},
    {"AppCount", "INTEGER"},
};

// --components: the apps table's components columns from `first` on (NULL without the
// option). The update check fills UpdateFeedInsecure too.
void BindComponentColumns(Statement& insert, int first, const AppFacts& facts, bool on,
                          bool updates) {
    // Binds the scalars first and then the two version sort keys. The total has to equal
    // ComponentAppColumns().size(), because Fill steps over that many columns afterwards.
    int column = first;
    for (const ComponentScalar& s : ComponentScalars()) {
        if (!on && !(updates && s.flag == &AppFacts::UpdateFeedInsecure)) {
            insert.Null(column++);
        } else if (s.text) {
            insert.Text(column++, JsonReadBack(facts.*s.text));
        } else {
            insert.Integer(column++, facts.*s.flag != 0 ? 1 : 0);
        }
    }
    for (const std::string* version : {&facts.ElectronVersion, &facts.ChromiumVersion}) {
        // An empty version has nothing to sort by, so it is stored as NULL even with the option
        // on.
        if (on && !version->empty()) {
            insert.Text(column++, JsonReadBack(VersionSortKey(*version)));
        } else {
            insert.Null(column++);
        }
    }
}

// --components: the components table and its indexes (empty without the option, so a
// reader's query does not depend on how the scan ran).
bool FillComponents(Database& db, const RecordList& records, bool on) {
    const auto columns = ComponentTableColumns();
    if (!db.Exec(CreateTableSql(kComponentTable, columns))) return false;
    Statement insert(db.get(), InsertSql(kComponentTable, columns.size()));
    if (!insert) return false;
    for (const AppRecord& record : records) {
        // The option is tested inside the loop, not at the top of the function, so the table and
        // its indexes are made in either case.
        if (!on) break;
        for (const Component& c : record.Facts.Components) {
            const auto row = ComponentRow(record.Facts, c);
            for (std::size_t i = 0; i < row.size(); ++i) {
                insert.Text(static_cast<int>(i) + 1, JsonReadBack(row[i]));
            }
            if (!insert.Step()) return false;
        }
    }
    // Indexes are built after the rows: faster than keeping them up to date row by row.
    for (const std::string& sql : ComponentTableIndexes()) {
        if (!db.Exec(sql)) return false;
    }
    return true;
}

// Fills an open, empty database. False leaves the reason in db.Error().
bool Fill(Database& db, const RecordList& records, const AppListOptions& options, const ScanFacts& scan) {
    const bool launchAgentsOn = options.launchAgents;
    const auto apps = AppsTableColumns();
    if (!db.Exec("PRAGMA journal_mode=OFF") || !db.Exec("PRAGMA synchronous=OFF") ||
        !db.Exec("PRAGMA user_version=" + std::to_string(kSchemaVersion)) || !db.Exec("BEGIN") ||
        !db.Exec(CreateTableSql("apps", apps)) || !db.Exec(CreateTableSql("scan", kScanColumns))) {
        return false;
    }

    // `all` fixes the column positions and `written` is how many of them this scan fills.
    // Comparing an index with `written` works only while the optional fields stand at the end of
    // the list.
    const auto all = AppListFields(true);
    const std::size_t written = AppListFields(launchAgentsOn).size();
    Statement insertApp(db.get(), InsertSql("apps", apps.size()));
    if (!insertApp) return false;
    for (const AppRecord& record : records) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            const AppListField& field = all[i];
            const int column = static_cast<int>(i) + 1;
            if (i >= written) {
                insertApp.Null(column);
            } else if (IsYesNoKey(field.key)) {
                // Tested ahead of the kinds, so a yes/no key becomes 0 or 1 whether its source is
                // a word or a number.
                insertApp.Integer(column, field.kind == AppListField::kText
                                              ? IsAffirmative(field.text(record))
                                              : field.number(record) != 0);
            } else if (field.kind == AppListField::kText) {
                insertApp.Text(column, JsonReadBack(field.text(record)));
            } else if (field.kind == AppListField::kDigitText) {
                insertApp.Text(column, std::to_string(field.number(record)));
            } else {
                insertApp.Integer(column, field.number(record));
            }
        }
        // Columns after the JSON keys.
        int column = static_cast<int>(all.size()) + 1;
        // SQL parameters count from 1, so with 29 JSON keys this is column 30.
        if (const auto utc = InstallDateUtc(record.Facts.InstallDate)) {
            insertApp.Text(column, *utc);
        } else {
            insertApp.Null(column);
        }
        ++column;
        // SignatureCheck: NULL unless the scan checked signatures.
        if (options.signatureCheck) {
            insertApp.Text(column, JsonReadBack(record.Facts.SignatureCheck));
        } else {
            insertApp.Null(column);
        }
        ++column;
        BindComponentColumns(insertApp, column, record.Facts, options.components, options.updates);
        // The callee counted in its own copy of `column`, so the same distance is added here.
        column += static_cast<int>(ComponentAppColumns().size());
        // --check-updates: NULL without the option.
        for (const std::string* text : {&record.Facts.UpdateStatus, &record.Facts.LatestVersion,
                                        &record.Facts.UpdateSource, &record.Facts.UpdateFailure}) {
            if (options.updates) {
                insertApp.Text(column++, JsonReadBack(*text));
            } else {
                insertApp.Null(column++);
            }
        }
        if (!insertApp.Step()) return false;
    }
    if (!FillComponents(db, records, options.components)) return false;

    Statement insertScan(db.get(), InsertSql("scan", kScanColumns.size()));
    if (!insertScan) return false;
    insertScan.Text(1, JsonReadBack(scan.ScanTime));
    insertScan.Text(2, JsonReadBack(scan.HostName));
    insertScan.Text(3, JsonReadBack(scan.PivraVersion));
    insertScan.Text(4, JsonArray(scan.Roots));
    insertScan.Integer(5, scan.ScanExtendedFolders);
    insertScan.Integer(6, scan.ScanLaunchAgents);
    insertScan.Text(7, JsonArray(scan.LaunchAgentFolders));
    insertScan.Integer(8, static_cast<int64_t>(records.size()));
    // Rows become permanent only here. An earlier return leaves the transaction open, and the
    // caller then drops the whole file.
    return insertScan.Step() && db.Exec("COMMIT");
}

}  // namespace

std::vector<std::pair<std::string, std::string>> AppsTableColumns() {
    std::vector<std::pair<std::string, std::string>> columns;
    for (const AppListField& field : AppListFields(true)) {
        // A kDigitText field that is not a yes/no key stays TEXT, matching the to_string value
        // that Fill binds.
        const bool integer = field.kind == AppListField::kNumber || IsYesNoKey(field.key);
        columns.emplace_back(field.key, integer ? "INTEGER" : "TEXT");
    }
    columns.emplace_back("InstallDateUTC", "TEXT");
    columns.emplace_back("SignatureCheck", "TEXT");
    for (auto& column : ComponentAppColumns()) columns.push_back(std::move(column));
    for (const char* name : {"UpdateStatus", "LatestVersion", "UpdateSource", "UpdateFailure"}) {
        columns.emplace_back(name, "TEXT");
    }
    return columns;
}

std::optional<std::string> InstallDateUtc(std::string_view localDate) {
    std::tm local{};
    char rest = 0;
    const std::string text(localDate);
    // `rest` catches trailing text: a full date alone converts 6 items, one followed by more
    // converts 7, and "2025-02-14" converts 3. Only 6 is accepted.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &local.tm_year, &local.tm_mon,
                    &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec, &rest) != 6) {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0, so 2025-02 is held as 125 and 1.
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;  // the zone's rule for that date decides
    const std::time_t when = std::mktime(&local);
    std::tm utc{};
    char out[32] = {};
    if (when == static_cast<std::time_t>(-1) || !gmtime_r(&when, &utc) ||
        std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) {
        return std::nullopt;
    }
    return std::string(out);
}

std::optional<std::string> WriteAppListSqlite(const std::string& path, const RecordList& records,
                                              const AppListOptions& options, const ScanFacts& scan,
                                              std::vector<std::string>* notes) {
    OutputFile file;
    OutputFile::Options stay;
    // SQLite needs a regular file that it can read back and seek in, so stream targets are
    // refused.
    stay.allowStreams = false;
    if (auto failure = file.Open(path, stay)) return failure;
    // Not with SQLITE_OPEN_NOFOLLOW: that refuses a link in any folder of the path, and /var
    // and /tmp are links on macOS. The file itself was just made, without following links.
    Database db;
    // `db` is declared after `file`, so on an early return the connection closes before the
    // OutputFile is destroyed.
    if (!db.Open(file.temporaryPath()) || !Fill(db, records, options, scan)) {
        return "cannot write " + path + ": " + db.Error();
    }
    // Closed before the commit, so no connection is still open on the file when it takes the place
    // of the old one.
    if (!db.Close()) return "cannot write " + path + ": the database did not close";
    return file.Commit(notes);
}

}  // namespace pivra
