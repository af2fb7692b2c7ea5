/*
 * Runs an update check on a detached worker and writes its answers back onto the records.
 * UpdateInputsFor turns records into inputs, State::Work pairs answer i with input i's bundle
 * path, and the main thread polls CurrentProgress until finished before it calls TakeResults and
 * ApplyUpdateResults. Records are found again by path, so both ends strip trailing slashes the
 * same way. What the two threads share lives in State.
 */
#include "views/update_batch.h"

#include <unordered_map>

#include "platform/thread.h"
#include "updates/system_version_file.h"

namespace pivra {

namespace {

constexpr std::size_t kCheckStackBytes = 1024 * 1024;

// A lone "/" stays, so the root keeps a usable path: "/A.app//" gives "/A.app", "//" gives "/".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

struct UpdateBatch::State {
    // Set before the thread starts and only read after that, so neither this nor options needs the
    // mutex.
    std::vector<UpdateInput> apps;
    UpdateCheckOptions options;
    std::atomic<bool> cancel{false};

    mutable std::mutex mutex;  // guards the fields below
    int64_t done = 0;
    int64_t total = 0;
    bool finished = false;
    std::vector<std::pair<std::string, UpdateResult>> results;

    void Work() {
        // Called without the mutex: the progress callback locks it, and std::mutex is not
        // recursive, so holding it here would deadlock.
        std::vector<UpdateResult> answers = CheckForUpdates(
            apps, options,
            [this](std::size_t n, std::size_t all) {
                std::lock_guard lock(mutex);
                done = static_cast<int64_t>(n);
                total = static_cast<int64_t>(all);
            },
            &cancel);
        std::lock_guard lock(mutex);
        if (!cancel.load()) {
            results.reserve(answers.size());
            for (std::size_t i = 0; i < answers.size() && i < apps.size(); ++i) {
                results.emplace_back(apps[i].bundlePath, std::move(answers[i]));
            }
        }
        // Set under the same lock as the results, so a poller that sees finished also finds them
        // in place. A cancelled run ends here too, with none.
        finished = true;
    }
};

UpdateBatch::UpdateBatch(std::vector<UpdateInput> apps, UpdateCheckOptions options)
    : state_(std::make_shared<State>()) {
    state_->apps = std::move(apps);
    state_->options = std::move(options);
    // Lets a poll before the first callback show 0 of 2, say, instead of 0 of 0.
    state_->total = static_cast<int64_t>(state_->apps.size());
    const auto state = state_;
    if (!StartDetachedThread([state] { state->Work(); }, kCheckStackBytes)) {
        // No worker will ever set this, and a poller would wait forever. It sees finished with no
        // results, and Cancelled() stays false.
        std::lock_guard lock(state_->mutex);
        state_->finished = true;
    }
}

UpdateBatch::~UpdateBatch() {
    Cancel();
}

UpdateBatch::Progress UpdateBatch::CurrentProgress() const {
    std::lock_guard lock(state_->mutex);
    return {state_->done, state_->total, state_->finished};
}

std::vector<std::pair<std::string, UpdateResult>> UpdateBatch::TakeResults() {
    std::lock_guard lock(state_->mutex);
    // A cancel that came after the last answer still stops the results.
    if (state_->cancel.load()) return {};
    return std::exchange(state_->results, {});
}

void UpdateBatch::Cancel() {
    state_->cancel = true;
}

bool UpdateBatch::Cancelled() const {
    return state_->cancel.load();
}

std::vector<UpdateInput> UpdateInputsFor(const RecordList& records,
                                         const std::vector<std::string>& roots) {
    std::vector<std::pair<std::string, std::string>> systems;  // root + "/", its release
    for (const std::string& root : roots) {
        std::string folder = WithoutTrailingSlash(root);
        std::string version = VolumeSystemVersion(folder);
        // The closing slash makes the prefix test match whole folder names: "/mnt/mac/" does not
        // hold "/mnt/mac2/A.app".
        if (folder != "/") folder += '/';
        systems.emplace_back(std::move(folder), std::move(version));
    }
    std::vector<UpdateInput> apps;
    apps.reserve(records.size());
    for (const AppRecord& r : records) {
        UpdateInput input{WithoutTrailingSlash(r.Facts.FullPath), r.Facts.IsFromMacAppStore != 0,
                          {}};
        std::size_t longest = 0;
        for (const auto& [folder, version] : systems) {
            // The longest root wins even when its release is empty. An app under no root keeps an
            // empty systemVersion.
            if (folder.size() > longest && input.bundlePath.starts_with(folder)) {
                longest = folder.size();
                input.systemVersion = version;
            }
        }
        apps.push_back(std::move(input));
    }
    return apps;
}

void ApplyUpdateResult(const UpdateResult& r, AppFacts& f) {
    f.UpdateStatus = UpdateStatusName(r.status);
    f.LatestVersion = r.latest;
    f.UpdateSource = UpdateSourceName(r.source);
    f.UpdateFailure = r.reason;
    // The feed the components probe recorded stays as read; one it could not see (an
    // Electron app's, a Sparkle feed from the bundled defaults) is the one the check asked.
    if (f.UpdateFeedURL.empty()) f.UpdateFeedURL = r.feedUrl;
    // Only ever set, never cleared: a result without the mark leaves an earlier one standing.
    if (r.insecure) f.UpdateFeedInsecure = 1;
}

std::size_t ApplyUpdateResults(RecordList& records,
                               const std::vector<std::pair<std::string, UpdateResult>>& results) {
    if (results.empty()) return 0;
    std::unordered_map<std::string, const UpdateResult*> byPath;
    // Points into results, which outlives the map. For a path listed twice the last result wins.
    for (const auto& r : results) byPath[r.first] = &r.second;
    std::size_t changed = 0;
    for (AppRecord& record : records) {
        auto it = byPath.find(WithoutTrailingSlash(record.Facts.FullPath));
        if (it == byPath.end()) continue;
        ApplyUpdateResult(*it->second, record.Facts);
        // Counts matched records, even where the new values equal the old.
        ++changed;
    }
    return changed;
}

}  // namespace pivra
