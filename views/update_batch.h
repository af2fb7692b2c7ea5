#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "scanner/app_record.h"
#include "updates/update_check.h"

// The window's "Check for Updates": the listed apps' update feeds asked on a worker thread,
// polled by the main thread for progress and, at the end, the results. No window code here.
namespace pivra {

class UpdateBatch {
  public:
    struct Progress {
        int64_t done = 0;
        int64_t total = 0;
        bool finished = false;  // the worker has ended (all answered, or cancelled)
    };

    // Starts one detached thread (the fetcher runs its requests side by side). The thread
    // holds the batch's shared state, so dropping the batch or quitting never frees what it
    // still uses.
    UpdateBatch(std::vector<UpdateInput> apps, UpdateCheckOptions options);
    ~UpdateBatch();  // cancels

    UpdateBatch(const UpdateBatch&) = delete;
    UpdateBatch& operator=(const UpdateBatch&) = delete;

    Progress CurrentProgress() const;
    // The results by bundle path, once finished; empty before, and empty after a cancel
    // (a stopped check says nothing about the apps it did not reach).
    std::vector<std::pair<std::string, UpdateResult>> TakeResults();
    void Cancel();
    bool Cancelled() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The inputs of the check for `records`: paths without a trailing "/", and for an app under
// one of the scanned `roots` (the longest that holds it) the macOS release of that root's
// volume (VolumeSystemVersion), read once per root.
std::vector<UpdateInput> UpdateInputsFor(const RecordList& records,
                                         const std::vector<std::string>& roots = {});

// Writes one result into the app's facts: status, latest version, source, the reason of a
// failure, the plain-http mark, and the feed asked where none is recorded yet (so an Electron
// feed is shown and counted like a Sparkle one).
void ApplyUpdateResult(const UpdateResult& result, AppFacts& facts);

// ApplyUpdateResult for each record with that FullPath. Returns how many records changed.
std::size_t ApplyUpdateResults(RecordList& records,
                               const std::vector<std::pair<std::string, UpdateResult>>& results);

}  // namespace pivra
