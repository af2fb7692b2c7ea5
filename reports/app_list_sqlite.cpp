#include "reports/app_list_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "reports/app_list_fields.h"
#include "reports/app_list_json.h"

namespace pivra {

namespace {

// Readers can tell a future layout apart by PRAGMA user_version.
constexpr int kSchemaVersion = 1;

std::string JsonArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) {
        if (out.size() > 1) out += ",";
        out += '"' + JsonEscape(item) + '"';
    }
    return out + "]";
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file beside the target, removed again unless it was renamed into place.
class TempFile {
  public:
    ~TempFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }

    // The name starts with a dot and is random, created exclusively (never an existing file
    // or link). False with errno set when no file could be created.
    bool Create(const std::string& target) {
        const auto slash = target.rfind('/');
        const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        const std::string prefix =
            target.substr(0, nameStart) + "." + target.substr(nameStart) + ".";
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device seed;
        std::mt19937 random(seed());
        std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = prefix;
            for (int i = 0; i < 8; ++i) name += kLetters[pick(random)];
            const int fd =
                open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd >= 0) {
                close(fd);
                path_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    const std::string& path() const { return path_; }
    void Keep() { path_.clear(); }

  private:
    std::string path_;
};

class Database {
  public:
    ~Database() { Close(); }
    // Opens the file TempFile made. Not with SQLITE_OPEN_NOFOLLOW: that refuses a link in any
    // folder of the path, and /var and /tmp are links on macOS.
    bool Open(const std::string& path) {
        return sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    }
    bool Exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    bool Close() {
        const int rc = sqlite3_close(db_);
        db_ = nullptr;
        return rc == SQLITE_OK;
    }
    std::string Error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }
    sqlite3* get() { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    explicit operator bool() const { return stmt_ != nullptr; }
    void Text(int column, const std::string& value) {
        sqlite3_bind_text64(stmt_, column, value.data(), value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    }
    void Integer(int column, int64_t value) { sqlite3_bind_int64(stmt_, column, value); }
    void Null(int column) { sqlite3_bind_null(stmt_, column); }
    // Runs the insert and readies the statement for the next row.
    bool Step() {
        const bool done = sqlite3_step(stmt_) == SQLITE_DONE;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return done;
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

std::string CreateTableSql(const char* table,
                           const std::vector<std::pair<std::string, std::string>>& columns) {
    std::string sql = std::string("CREATE TABLE ") + table + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += '"' + columns[i].first + "\" " + columns[i].second;
    }
    return sql + ")";
}

std::string InsertSql(const char* table, std::size_t columns) {
    std::string sql = std::string("INSERT INTO ") + table + " VALUES (";
    for (std::size_t i = 0; i < columns; ++i) sql += i > 0 ? ",?" : "?";
    return sql + ")";
}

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

// Fills an open, empty database. False leaves the reason in db.Error().
bool Fill(Database& db, const RecordList& records, const AppListOptions& options, const ScanFacts& scan) {
    const bool launchAgentsOn = options.launchAgents;
    const auto apps = AppsTableColumns();
    if (!db.Exec("PRAGMA journal_mode=OFF") || !db.Exec("PRAGMA synchronous=OFF") ||
        !db.Exec("PRAGMA user_version=" + std::to_string(kSchemaVersion)) || !db.Exec("BEGIN") ||
        !db.Exec(CreateTableSql("apps", apps)) || !db.Exec(CreateTableSql("scan", kScanColumns))) {
        return false;
    }

    const auto all = AppListFields(true);
    const std::size_t written = AppListFields(launchAgentsOn).size();
    // SignatureCheck follows the JSON keys: NULL unless the scan checked signatures.
    Statement insertApp(db.get(), InsertSql("apps", all.size() + 1));
    if (!insertApp) return false;
    for (const AppRecord& record : records) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            const AppListField& field = all[i];
            const int column = static_cast<int>(i) + 1;
            if (i >= written) {
                insertApp.Null(column);
            } else if (field.kind == AppListField::kText) {
                insertApp.Text(column, JsonReadBack(field.text(record)));
            } else if (field.kind == AppListField::kDigitText) {
                insertApp.Text(column, std::to_string(field.number(record)));
            } else {
                insertApp.Integer(column, field.number(record));
            }
        }
        const int checkColumn = static_cast<int>(all.size()) + 1;
        if (options.signatureCheck) {
            insertApp.Text(checkColumn, JsonReadBack(record.Facts.SignatureCheck));
        } else {
            insertApp.Null(checkColumn);
        }
        if (!insertApp.Step()) return false;
    }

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
    return insertScan.Step() && db.Exec("COMMIT");
}

bool SyncFile(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> AppsTableColumns() {
    std::vector<std::pair<std::string, std::string>> columns;
    for (const AppListField& field : AppListFields(true)) {
        columns.emplace_back(field.key, field.kind == AppListField::kNumber ? "INTEGER" : "TEXT");
    }
    columns.emplace_back("SignatureCheck", "TEXT");
    return columns;
}

std::optional<std::string> WriteAppListSqlite(const std::string& path, const RecordList& records,
                                              const AppListOptions& options, const ScanFacts& scan) {
    // Renaming over a device, a pipe or a folder would replace the node itself.
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode)) {
        return "cannot replace " + path + ": not a regular file";
    }
    TempFile temp;
    if (!temp.Create(path)) return "cannot create " + path + ": " + std::strerror(errno);

    Database db;
    if (!db.Open(temp.path()) || !Fill(db, records, options, scan)) {
        return "cannot write " + path + ": " + db.Error();
    }
    if (!db.Close()) return "cannot write " + path + ": the database did not close";
    if (!SyncFile(temp.path(), O_RDONLY)) {
        return "cannot write " + path + ": " + std::strerror(errno);
    }
    if (std::rename(temp.path().c_str(), path.c_str()) != 0) {
        return "cannot replace " + path + ": " + std::strerror(errno);
    }
    temp.Keep();
    // Makes the rename itself durable; a failure here does not undo a finished write.
    SyncFile(FolderOf(path), O_RDONLY | O_DIRECTORY);
    return std::nullopt;
}

}  // namespace pivra
