#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "scanner/app_record.h"

namespace pivra {

// Something a scan had to leave out, and why (the system's wording, e.g. "Permission denied").
struct ScanProblem {
    enum Kind { kRoot, kFolder, kBundle };
    Kind kind;
    std::string path;
    std::string reason;
};

// The shared data of a scan, created once at start-up and reused by every scan.
// QueueMutex guards BundleQueue; ResultsMutex guards ScanResults, PendingResults, IconCache,
// ActiveWorkers and BundlesScanned. No thread ever holds both.
struct ScanData {
    RecordList ScanResults;
    RecordList PendingResults;
    RecordList ShownResults;  // main thread only
    std::deque<std::string> BundleQueue;
    std::unordered_map<std::string, IconHandle> IconCache;

    std::recursive_mutex QueueMutex;
    std::recursive_mutex ResultsMutex;

    int64_t WorkerCount = 2;
    int64_t ActiveWorkers = 0;
    int64_t BundlesFound = 0;  // discovery, main thread, before any worker starts
    int64_t BundlesScanned = 0;

    // The folders the last scan walked (its roots as given), for the reports to name; set when it
    // starts.
    std::vector<std::string> ScannedRoots;

    bool ScanInProgress = false;
    bool ScanExtendedFolders = false;
    // Written by the main thread's check box while workers may read it.
    std::atomic<bool> ScanLaunchAgents{false};

    // Roots, folders and bundles the scan could not read; discovery adds before the workers
    // start, workers under ResultsMutex. Emptied by each scan start.
    std::vector<ScanProblem> ScanProblems;
};

// Workers for a processor count: 2 below 4 processors, else half of them, at most 16.
int64_t WorkerCountFor(int64_t processors);

}  // namespace pivra
