#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/app_list_fields.h"
#include "scanner/app_record.h"

// Scans kept on this machine so the next one can say what changed: each an app-list JSON
// in the "scans" folder of the data folder, written whole or not at all, the newest few kept.
// Nothing here ever leaves the machine.
namespace pivra {

inline constexpr std::size_t kStoredScansKept = 10;

struct StoredScan {
    std::string path;
    int64_t utcSeconds = 0;  // when it was stored, from its name
};

// "scan-20261218-082600.123-4711.json": the time (UTC, to the millisecond) sorts the names
// in the order they were stored; the process id keeps two windows' names apart.
std::string StoredScanName(int64_t utcMillis, int64_t processId);
// The time a stored scan's name carries, in UTC seconds; nothing for any other name.
std::optional<int64_t> StoredScanTime(std::string_view name);

class ScanStore {
  public:
    // `dataFolder` is UserDataFolder(); empty means nowhere to store (no home folder).
    explicit ScanStore(std::string dataFolder, std::size_t keep = kStoredScansKept);

    const std::string& scansFolder() const { return scans_; }

    // The stored scans, newest first. Files named otherwise (another window's file being
    // written) are left out and left alone.
    std::vector<StoredScan> List() const;

    // Writes the records as a new stored scan, then removes all but the newest `keep`.
    // Returns the new file's path, or sets `error` to why nothing was stored.
    std::optional<std::string> Store(const RecordList& records, const AppListOptions& options,
                                     int64_t utcMillis, std::string& error);

    // Rewrites a stored scan whole (a check added facts to its apps). A file that is gone
    // (forgotten, or pruned by another window) stays gone. False with `error` on failure.
    bool Replace(const std::string& path, const RecordList& records,
                 const AppListOptions& options, std::string& error);

    // Removes every stored scan. False when one could not be removed.
    bool Forget();

    // The setting to store scans, kept in the data folder; on unless turned off.
    bool StoringOn() const;
    bool SetStoringOn(bool on, std::string& error);

  private:
    bool MakeFolders(std::string& error) const;
    void Prune() const;

    std::string data_;
    std::string scans_;
    std::size_t keep_;
};

}  // namespace pivra
