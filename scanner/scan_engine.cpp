/*
 * Runs a scan of app bundles on several threads. ResetForScan clears the shared ScanData,
 * discovery fills BundleQueue, and StartWorkers launches threads that each run ScanWorker until
 * the queue is empty. Results reach the caller through TakeProgress, which RunScanToCompletion
 * polls until ActiveWorkers falls to 0. The order matters: the queue must be filled before the
 * workers start, because a worker that finds it empty ends for good.
 */
#include "scanner/scan_engine.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/activity.h"
#include "platform/thread.h"
#include "scanner/discovery.h"

namespace pivra {

std::string BundleProblem(const std::string& path) {
    struct stat st {};
    if (stat((path + "/Contents/Info.plist").c_str(), &st) != 0) {
        return std::string("Contents/Info.plist: ") + std::strerror(errno);
    }
    // stat succeeds on an empty file, so the size needs its own test.
    if (st.st_size <= 0) return "Contents/Info.plist is empty";
    // Opening the folder, and not merely finding it, proves that it can be listed.
    DIR* dir = opendir((path + "/Contents/MacOS/").c_str());
    if (dir == nullptr) return std::string("Contents/MacOS: ") + std::strerror(errno);
    closedir(dir);
    return {};
}

bool IsUsableBundle(const std::string& path) {
    return BundleProblem(path).empty();
}

void ScanWorker(ScanData& data, const ProbeEnvironment& env) {
    for (;;) {
        std::string path;
        {
            // The lock covers only the pop, so the probes below can run in parallel and QueueMutex
            // is free before ResultsMutex is taken.
            std::lock_guard queueLock(data.QueueMutex);
            if (data.BundleQueue.empty()) break;
            path = std::move(data.BundleQueue.front());
            data.BundleQueue.pop_front();
        }
        if (std::string problem = BundleProblem(path); !problem.empty()) {
            std::lock_guard resultsLock(data.ResultsMutex);
            data.ScanProblems.push_back({ScanProblem::kBundle, path, std::move(problem)});
            // A rejected bundle does not raise BundlesScanned, so a scan of 5 bundles with 2
            // rejected ends at 3 of 5, or 60 percent.
            continue;
        }
        AppFacts facts;
        ProbeBundle(path, facts, env);
        AppRecord record = MakeRecord(std::move(facts));
        std::lock_guard resultsLock(data.ResultsMutex);
        // Copied first and moved second; the other order would queue a moved-from record.
        data.PendingResults.push_back(record);
        data.ScanResults.push_back(std::move(record));
        ++data.BundlesScanned;
    }
    std::lock_guard resultsLock(data.ResultsMutex);
    // Lowered only after this worker's records are stored, so a reader who sees 0 under the lock
    // also sees the complete results.
    --data.ActiveWorkers;
}

void ResetForScan(ScanData& data) {
    {
        // Icons are shared handles: dropping the records' and the cache's references
        // releases each image once.
        std::lock_guard resultsLock(data.ResultsMutex);
        data.IconCache.clear();
        data.ScanResults.clear();
        data.PendingResults.clear();
        data.BundlesScanned = 0;
        data.ActiveWorkers = 0;
        data.ScanProblems.clear();
    }
    data.BundlesFound = 0;
    data.ScanInProgress = true;
    data.ShownResults.clear();
    std::lock_guard queueLock(data.QueueMutex);
    data.BundleQueue.clear();
}

int64_t StartWorkers(const std::shared_ptr<ScanData>& data, const ProbeEnvironment& env) {
    int64_t started = 0;
    // Held until the last worker ends, so a hidden window does not slow the scan.
    auto activity = std::make_shared<KeepWorking>("Scanning apps");
    for (int64_t i = 0; i < data->WorkerCount; ++i) {
        // Counted before the thread runs so that a fast worker cannot lower the count first.
        {
            std::lock_guard lock(data->ResultsMutex);
            ++data->ActiveWorkers;
        }
        const bool ok = StartDetachedThread([data, env, activity] { ScanWorker(*data, env); },
                                            kWorkerStackBytes);
        if (ok) {
            ++started;
        } else {
            std::lock_guard lock(data->ResultsMutex);
            // No thread will lower the count for this failed start, so it is undone here;
            // otherwise the wait for 0 would never end.
            --data->ActiveWorkers;
        }
    }
    return started;
}

ProgressSnapshot TakeProgress(ScanData& data,
                              const std::function<void(const RecordList&)>& whileLocked) {
    ProgressSnapshot snap;
    std::lock_guard lock(data.ResultsMutex);
    if (!data.PendingResults.empty()) {
        snap.newRecords = true;
        // Called under the lock, so the list cannot change while it is read; workers with a record
        // to store wait until the callback returns.
        if (whileLocked) whileLocked(data.ScanResults);
        data.PendingResults.clear();
    }
    snap.found = data.BundlesFound;
    snap.scanned = data.BundlesScanned;
    snap.resultCount = static_cast<int64_t>(data.ScanResults.size());
    snap.active = data.ActiveWorkers;
    return snap;
}

int64_t ProgressPercent(int64_t scanned, int64_t found) {
    return found > 0 ? scanned * 100 / found : 0;
}

int64_t RunScanToCompletion(const std::shared_ptr<ScanData>& data, const ProbeEnvironment& env,
                            const std::vector<std::string>& roots,
                            const std::function<void(int64_t, int64_t)>& progress) {
    ResetForScan(*data);
    DiscoverBundles(*data, roots);
    if (data->BundleQueue.empty()) {
        data->ScanInProgress = false;
        return 0;
    }
    ProbeEnvironment workerEnv = env;
    // A plain pointer, valid because each worker's thread also holds the shared_ptr.
    workerEnv.data = data.get();
    StartWorkers(data, workerEnv);
    for (;;) {
        const ProgressSnapshot snap = TakeProgress(*data);
        if (progress) progress(snap.scanned, snap.found);
        // The counters and the active count come from one hold of the lock, so progress has
        // already had the final figures when the loop ends.
        if (snap.active <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    data->ScanInProgress = false;
    return data->BundlesFound;
}

}  // namespace pivra
