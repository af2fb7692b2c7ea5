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
    std::string feedUrl;    // the Sparkle or Electron feed asked (not the App Store lookup)
    bool insecure = false;  // the feed is fetched over plain http:// (IsInsecureFeed)
    std::string reason;     // failed: why
};

struct UpdateInput {
    std::string bundlePath;  // without a trailing "/"
    bool fromAppStore = false;
    // The macOS release of the volume the app was scanned on; empty: the check's own.
    std::string systemVersion;
};

using UpdateProgress = std::function<void(std::size_t done, std::size_t all)>;

struct UpdateCheckOptions {
    FetchOptions fetch;
    // The macOS release feeds are judged against; empty: unknown, and an appcast's minimum and
    // maximum system versions are not applied.
    std::string systemVersion;
    std::string country;  // the App Store's region, two letters
};

// The result for one app from its plan and the fetched answer (no I/O).
UpdateResult JudgeAnswer(const SourcePlan& plan, const FetchAnswer& answer,
                         const std::string& systemVersion);

// The result for one app from its plan and what its source's parser read (no I/O). Electron
// versions are ordered as semantic versions, Sparkle and App Store ones as Sparkle does.
UpdateResult JudgeFeed(const SourcePlan& plan, const FeedResult& feed);

// The newest version the source's parser finds in `body`.
FeedResult ReadFeed(const SourcePlan& plan, std::string_view body,
                    const std::string& systemVersion);

// The most a source's answer may hold: an appcast 8 MiB, electron-updater's latest-mac.yml
// 256 KiB, the App Store's lookup 1 MiB.
std::size_t AnswerCapFor(UpdateSource source);

// Turns the answers of one check into results as they come: each distinct address is read
// once for all the apps that use it, its bytes can go as soon as it is judged, and progress
// counts apps, those without an address included, from the start to the end.
class UpdateJudge {
  public:
    UpdateJudge(const std::vector<UpdateInput>& apps, const UpdateCheckOptions& options,
                UpdateProgress progress = {});

    // The distinct addresses to fetch, in first-seen order.
    const std::vector<std::string>& Urls() const { return urls_; }
    // The size cap of Urls()[index]'s answer: the largest its apps' sources allow.
    std::size_t CapOf(std::size_t index) const { return caps_[index]; }
    // The answer for Urls()[index]; a second answer for the same address is ignored.
    void Answer(std::size_t index, const FetchAnswer& answer);
    std::size_t AppsDone() const { return appsDone_; }
    // The results in the order of the apps; apps whose address never answered fail as
    // "cancelled".
    std::vector<UpdateResult> Finish();

  private:
    void Report(std::size_t done);

    std::vector<SourcePlan> plans_;
    std::vector<std::string> systems_;           // per app
    std::vector<std::string> urls_;
    std::vector<std::size_t> caps_;                 // per address
    std::vector<std::vector<std::size_t>> appsOf_;  // per address
    std::vector<bool> answered_;
    std::vector<UpdateResult> results_;
    UpdateProgress progress_;
    std::size_t appsDone_ = 0;
    std::size_t reported_ = 0;
};

// Checks every app; results in the order of `apps`. One failing feed never stops the others.
// `progress(done, all)` counts apps; `cancel` stops the fetching (apps not yet answered fail
// as "cancelled").
std::vector<UpdateResult> CheckForUpdates(const std::vector<UpdateInput>& apps,
                                          const UpdateCheckOptions& options,
                                          const UpdateProgress& progress = {},
                                          const std::atomic<bool>* cancel = nullptr);

}  // namespace pivra
