#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

#include "scanner/app_record.h"

// Reads an app-list JSON written earlier (the window's export or pivra-scan --json) back
// into records, to compare a new scan with it.
namespace pivra {

struct Baseline {
    RecordList records;          // in file order
    bool hasLaunchAgent = false;  // every record carries the LaunchAgent key
    bool hasComponents = false;   // every record carries the Components key (--components)
    bool hasSignatureCheck = false;  // every record carries the SignatureCheck key (--verify)
    bool hasUpdateStatus = false;    // every record carries UpdateStatus (--check-updates)
    int64_t modifiedTime = 0;        // the file's, in seconds since 1970 (ReadBaselineFile)
};

// The file's bytes, with or without the UTF-8 byte-order mark. Keys the file does not
// have keep the record's defaults; unknown keys are skipped. On failure returns nothing and
// sets `error` to what is wrong and where: the byte offset for broken JSON, the record
// number (from 1) for a record that is not an object, lacks FullPath or holds a value of
// the wrong type.
std::optional<Baseline> ParseBaseline(std::string_view bytes, std::string& error);

namespace detail {
// The two readers ParseBaseline combines, apart for the tests: the fast one gives nothing for
// whatever it is not sure of; the streaming one decides everything and words the errors.
std::optional<Baseline> ParseBaselineFast(std::string_view bytes);
std::optional<Baseline> ParseBaselineStreaming(std::string_view bytes, std::string& error);
}  // namespace detail

struct BaselineFileLimits {
    std::size_t maxBytes = std::size_t{1} << 30;
    // Refuse FIFOs and devices without waiting on them: the window must not hang on a pipe.
    bool regularFileOnly = false;
};

// Reads the file first; a file that cannot be read or is larger than the limit is an error too.
std::optional<Baseline> ReadBaselineFile(const std::string& path, std::string& error,
                                         const BaselineFileLimits& limits = {});

// The FullPaths below OLD as below NEW, the first pair whose OLD starts the path: a volume
// mounted elsewhere, a disk image copied to another machine. OLD and NEW end in "/".
using RootMapping = std::vector<std::pair<std::string, std::string>>;
void MapRecordRoots(RecordList& records, const RootMapping& roots);

// True when some record of `before` has the FullPath of a record of `after`.
bool AnyPathInCommon(const RecordList& before, const RecordList& after);

// When no path matches: the folder pair (OLD, NEW), each ending in "/", under which most
// bundles of `before` are found again by the same path inside it. Nothing when none is.
std::optional<std::pair<std::string, std::string>> GuessRootMapping(const RecordList& before,
                                                                     const RecordList& after);

}  // namespace pivra
