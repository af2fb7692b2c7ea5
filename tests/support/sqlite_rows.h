#pragma once

// Reads an SQLite database back for tests, as JSON values so that a row compares directly with
// an object of the app-list JSON (an INTEGER column against a bare number, TEXT against a
// string). Header-only: the tests that include it link SQLite and nlohmann/json.

#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace pivra::testing {

// The rows `sql` selects from the database at `path`, one object per row with its columns in
// order. Throws with SQLite's message when the query fails.
inline std::vector<nlohmann::ordered_json> SqliteRows(const std::string& path,
                                                      const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("open " + path + ": " + message);
    }
    sqlite3_stmt* stmt = nullptr;
    std::vector<nlohmann::ordered_json> rows;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) break;
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            auto& cell = row[sqlite3_column_name(stmt, i)];
            switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER:
                    cell = sqlite3_column_int64(stmt, i);
                    break;
                case SQLITE_NULL:
                    cell = nullptr;
                    break;
                case SQLITE_FLOAT:
                    cell = sqlite3_column_double(stmt, i);
                    break;
                default: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                    cell = std::string(text ? text : "", sqlite3_column_bytes(stmt, i));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + message);
    return rows;
}

}  // namespace pivra::testing
