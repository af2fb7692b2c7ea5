#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scanner/bundle_facts.h"
#include "scanner/scan_data.h"

namespace pivra {

// Stack of each worker thread.
inline constexpr std::size_t kWorkerStackBytes = 1024 * 1024;

// A bundle is scanned when Contents/Info.plist is larger than 0 bytes and Contents/MacOS/ can
// be listed.
bool IsUsableBundle(const std::string& path);
// Why a bundle is not usable (e.g. "Contents/Info.plist: Permission denied"); empty when it is.
std::string BundleProblem(const std::string& path);

// The worker body: takes paths from BundleQueue until it is empty, probes each usable bundle
// and appends its record to ScanResults and PendingResults; lowers ActiveWorkers last.
void ScanWorker(ScanData& data, const ProbeEnvironment& env);

// The data side of a scan start: icons of the previous scan released, lists and queue
// emptied, counters 0, ScanInProgress set.
void ResetForScan(ScanData& data);

// Starts data.WorkerCount detached workers. Each holds `data` (and through `env` the tool
// runner and texts) until it ends, so quitting mid-scan never frees what a worker uses.
// ActiveWorkers is raised under ResultsMutex for every thread that started. Returns that count.
int64_t StartWorkers(const std::shared_ptr<ScanData>& data, const ProbeEnvironment& env);

// One progress tick's view of the scan, taken in one hold of ResultsMutex.
struct ProgressSnapshot {
    bool newRecords = false;  // PendingResults held records (now drained)
    int64_t found = 0;
    int64_t scanned = 0;
    int64_t active = 0;
    int64_t resultCount = 0;
};

// Holds ResultsMutex while it drains PendingResults, runs `whileLocked` (given ScanResults,
// only when records arrived) and reads the counters.
ProgressSnapshot TakeProgress(ScanData& data,
                              const std::function<void(const RecordList&)>& whileLocked = {});

// Integer percentage of scanned over found (0 when nothing was found).
int64_t ProgressPercent(int64_t scanned, int64_t found);

// Headless scan: reset, discover `roots`, run the workers and wait for them. Calls `progress`
// from the calling thread about every 100 ms with (scanned, found). Returns BundlesFound; the
// caller sorts the results. ScanInProgress is cleared at the end.
int64_t RunScanToCompletion(const std::shared_ptr<ScanData>& data, const ProbeEnvironment& env,
                            const std::vector<std::string>& roots,
                            const std::function<void(int64_t, int64_t)>& progress = {});

}  // namespace pivra
