#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "updates/feed_result.h"
#include "updates/fetcher.h"
#include "updates/update_source.h"

// The update check: for each app, its source's feed fetched and read, and the newest version
// the Mac could install compared with the installed one. Nothing is downloaded but the feeds.
namespace pivra {

enum class UpdateStatus { Current, Available, NewerInstalled, NoSource, Failed };

// "current", "available", "newer-installed", "no-source", "failed".
const char* UpdateStatusName(UpdateStatus status);

struct UpdateResult {
    UpdateStatus status = UpdateStatus::NoSource;
    UpdateSource source = UpdateSource::None;
    std::string latest;     // the newest version as the feed shows it; empty unless known
    bool insecure = false;  // the feed is fetched over plain http://
    std::string reason;     // failed: why
};

struct UpdateInput {
    std::string bundlePath;  // without a trailing "/"
    bool fromAppStore = false;
};

struct UpdateCheckOptions {
    FetchOptions fetch;
    std::string systemVersion;  // the Mac's release; empty: unknown (see AppcastOptions)
    std::string country;        // the App Store's region, two letters
};

// The result for one app from its plan and the fetched answer (no I/O).
UpdateResult JudgeAnswer(const SourcePlan& plan, const FetchAnswer& answer,
                         const std::string& systemVersion);

// The newest version the source's parser finds in `body`.
FeedResult ReadFeed(UpdateSource source, std::string_view body, const std::string& systemVersion);

// The most a source's answer may hold: an appcast 8 MiB, electron-updater's latest-mac.yml
// 256 KiB, the App Store's lookup 1 MiB.
std::size_t AnswerCapFor(UpdateSource source);

// Checks every app; results in the order of `apps`. One failing feed never stops the others.
// `progress(done, all)` counts the apps with a result; `cancel` stops the fetching (apps not
// yet answered fail as "cancelled").
std::vector<UpdateResult> CheckForUpdates(
    const std::vector<UpdateInput>& apps, const UpdateCheckOptions& options,
    const std::function<void(std::size_t, std::size_t)>& progress = {},
    const std::atomic<bool>* cancel = nullptr);

}  // namespace pivra
