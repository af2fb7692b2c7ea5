/*
 * Keeps scans as JSON files in one folder, with the file name as the only index. StoredScanName
 * builds a name and StoredScanTime accepts or rejects one; List filters through that check, and
 * Prune and Forget delete only what List returns. Store makes the folders, writes, then prunes. No
 * list is held in memory, so several processes can share the folder and each call sees what is on
 * disk. The on/off setting lives in a separate file, and Store does not look at it.
 */
#include "reports/scan_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "reports/app_list_json.h"
#include "reports/output_file.h"

namespace pivra {

namespace {

constexpr std::string_view kPrefix = "scan-";
constexpr std::string_view kSuffix = ".json";
constexpr const char* kSettingsName = "/settings";
constexpr std::string_view kStoringOff = "store-scans=no";

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

int Number(std::string_view digits) {
    int n = 0;
    for (const char ch : digits) n = n * 10 + (ch - '0');
    return n;
}

// Each missing folder of `path`, private to the user.
bool MakeFolder(const std::string& path, std::string& error) {
    // Starting at 1 keeps a leading slash from giving an empty part: "/a/b" makes "/a", then
    // "/a/b". In the last round no slash is found and substr returns the whole path, so the loop
    // may end only after that mkdir.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    // A plain file in the folder's place also gives EEXIST above, so the result is checked to be a
    // folder.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "cannot create " + path + ": " + std::strerror(errno ? errno : ENOTDIR);
        return false;
    }
    return true;
}

std::optional<std::string> WriteScan(const std::string& path, const RecordList& records,
                                     const AppListOptions& options) {
    return WriteOutputFile(path, [&](std::ostream& out) {
        return WriteAppListJson(out, records, options);
    });
}

}  // namespace

std::string StoredScanName(int64_t utcMillis, int64_t processId) {
    const std::time_t seconds = static_cast<std::time_t>(utcMillis / 1000);
    std::tm when{};
    gmtime_r(&seconds, &when);
    char text[64];
    // Zero-padded fields give each time the same width, so comparing text compares times. The
    // process id is unpadded and decides only between names of the same millisecond.
    std::snprintf(text, sizeof text, "scan-%04d%02d%02d-%02d%02d%02d.%03d-%lld.json",
                  when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min,
                  when.tm_sec, static_cast<int>(utcMillis % 1000),
                  static_cast<long long>(processId));
    return text;
}

std::optional<int64_t> StoredScanTime(std::string_view name) {
    // scan-YYYYMMDD-HHMMSS.mmm-PID.json
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    name.remove_suffix(kSuffix.size());
    // Before the process id come 8 + 1 + 6 + 1 + 3 + 1 = 20 characters, so 21 leaves it one digit.
    // The indexing and substr calls rely on this length.
    if (name.size() < 21 || name[8] != '-' || name[15] != '.' || name[19] != '-') {
        return std::nullopt;
    }
    const std::string_view date = name.substr(0, 8), time = name.substr(9, 6),
                           millis = name.substr(16, 3), pid = name.substr(20);
    if (!AllDigits(date) || !AllDigits(time) || !AllDigits(millis) || !AllDigits(pid) ||
        pid.size() > 10) {
        return std::nullopt;
    }
    std::tm when{};
    when.tm_year = Number(date.substr(0, 4)) - 1900;
    when.tm_mon = Number(date.substr(4, 2)) - 1;
    when.tm_mday = Number(date.substr(6, 2));
    when.tm_hour = Number(time.substr(0, 2));
    when.tm_min = Number(time.substr(2, 2));
    when.tm_sec = Number(time.substr(4, 2));
    // timegm carries an oversized field over instead of failing: month 13 gives tm_mon 12 and
    // would become January of the next year. Second 60 is allowed, as in a leap second.
    if (when.tm_mon > 11 || when.tm_mday < 1 || when.tm_mday > 31 || when.tm_hour > 23 ||
        when.tm_min > 59 || when.tm_sec > 60) {
        return std::nullopt;
    }
    return static_cast<int64_t>(timegm(&when));
}

// `keep` is raised to at least 1, since with 0 Prune would remove even the scan Store has just
// written.
ScanStore::ScanStore(std::string dataFolder, std::size_t keep)
    : data_(std::move(dataFolder)), keep_(std::max<std::size_t>(keep, 1)) {
    if (!data_.empty()) scans_ = data_ + "/scans";
}

std::vector<StoredScan> ScanStore::List() const {
    // The name is kept for sorting because utcSeconds drops the milliseconds and could not order
    // two scans of the same second.
    std::vector<std::pair<std::string, StoredScan>> found;
    if (scans_.empty()) return {};
    DIR* dir = ::opendir(scans_.c_str());
    if (dir == nullptr) return {};
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (const auto when = StoredScanTime(name)) {
            // `name` points into the directory entry, which the next readdir may overwrite, so it
            // is copied here.
            found.push_back({std::string(name), {scans_ + "/" + std::string(name), *when}});
        }
    }
    ::closedir(dir);
    // The names sort as the times do.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<StoredScan> scans;
    scans.reserve(found.size());
    for (auto& f : found) scans.push_back(std::move(f.second));
    return scans;
}

bool ScanStore::MakeFolders(std::string& error) const {
    if (scans_.empty()) {
        error = "no home folder to store scans in";
        return false;
    }
    return MakeFolder(scans_, error);
}

void ScanStore::Prune() const {
    const std::vector<StoredScan> scans = List();
    // Another window may remove the same file at the same time: a missing file is fine.
    for (std::size_t i = keep_; i < scans.size(); ++i) ::unlink(scans[i].path.c_str());
}

std::optional<std::string> ScanStore::Store(const RecordList& records,
                                            const AppListOptions& options, int64_t utcMillis,
                                            std::string& error) {
    if (!MakeFolders(error)) return std::nullopt;
    const std::string path = scans_ + "/" + StoredScanName(utcMillis, ::getpid());
    if (auto failure = WriteScan(path, records, options)) {
        error = *failure;
        return std::nullopt;
    }
    // Pruning waits for a successful write, so a failed store costs no older scan.
    Prune();
    return path;
}

bool ScanStore::Replace(const std::string& path, const RecordList& records,
                        const AppListOptions& options, std::string& error) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is left alone like a missing file. True
    // therefore means no failure, not that something was written.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    if (auto failure = WriteScan(path, records, options)) {
        error = *failure;
        return false;
    }
    return true;
}

bool ScanStore::Forget() {
    bool all = true;
    for (const StoredScan& scan : List()) {
        if (::unlink(scan.path.c_str()) != 0 && errno != ENOENT) all = false;
    }
    return all;
}

bool ScanStore::StoringOn() const {
    if (data_.empty()) return true;
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once; the S_ISREG test then
    // keeps it from being read.
    const int fd = ::open((data_ + kSettingsName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;
    struct stat st {};
    char buffer[4096];
    ssize_t n = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return true;
    std::string_view text(buffer, static_cast<std::size_t>(n));
    while (!text.empty()) {
        // A last line without a newline ends at text.size(). For "other=1", a newline and
        // "store-scans=no", end is 7, 8 characters are removed, and the next round matches the
        // remaining 14.
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (text.substr(0, end) == kStoringOff) return false;
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return true;
}

bool ScanStore::SetStoringOn(bool on, std::string& error) {
    if (data_.empty()) {
        error = "no home folder to keep the setting in";
        return false;
    }
    if (!MakeFolder(data_, error)) return false;
    const auto failure = WriteOutputFile(data_ + kSettingsName, [on](std::ostream& out) {
        out << (on ? "store-scans=yes\n" : "store-scans=no\n");
        return true;
    });
    if (failure) error = *failure;
    return !failure;
}

}  // namespace pivra
