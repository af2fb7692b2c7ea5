/*
 * Turns a list of apps into update results by planning an address for each, fetching each distinct
 * address and comparing versions. CheckForUpdates drives it: UpdateJudge groups the apps by
 * address, FetchEach hands over the answers, Answer fills in the results of the apps behind an
 * address, and Finish settles those still open. The verdict itself falls in JudgeFeed, which
 * assumes failure until a comparison or an empty feed says otherwise. Apps without an address are
 * settled in the constructor and never fetched.
 */
#include "updates/update_check.h"

#include <algorithm>
#include <unordered_map>

#include "updates/app_store.h"
#include "updates/appcast.h"
#include "updates/electron_feed.h"
#include "updates/version_compare.h"

namespace pivra {

const char* UpdateStatusName(UpdateStatus status) {
    switch (status) {
        case UpdateStatus::Current:
            return "current";
        case UpdateStatus::Available:
            return "available";
        case UpdateStatus::NewerInstalled:
            return "newer-installed";
        case UpdateStatus::NoSource:
            return "no-source";
        case UpdateStatus::Failed:
            break;
    }
    return "failed";
}

// Only an appcast is read against the system version, and only the App Store lookup needs the
// bundle identifier.
FeedResult ReadFeed(const SourcePlan& plan, std::string_view body,
                    const std::string& systemVersion) {
    switch (plan.source) {
        case UpdateSource::Sparkle:
            return ParseAppcast(body, {systemVersion});
        case UpdateSource::Electron:
            return ParseLatestMacYml(body);
        case UpdateSource::AppStore:
            return ParseAppStoreLookup(body, plan.bundleId);
        case UpdateSource::None:
            break;
    }
    return FeedFailure("no source");
}

namespace {

// The result before any feed is read. Without a source the default NoSource stands; with one it is
// Failed, and the reason stays empty when the plan has no error, so code that goes on must set a
// status or a reason.
UpdateResult Started(const SourcePlan& plan) {
    UpdateResult r;
    r.source = plan.source;
    r.insecure = plan.insecure;
    if (plan.source != UpdateSource::AppStore) r.feedUrl = plan.url;
    if (plan.source == UpdateSource::None) return r;
    r.status = UpdateStatus::Failed;
    r.reason = plan.error;
    return r;
}

}  // namespace

UpdateResult JudgeFeed(const SourcePlan& plan, const FeedResult& feed) {
    UpdateResult r = Started(plan);
    if (plan.source == UpdateSource::None || !plan.error.empty()) return r;
    if (!feed.ok) {
        r.reason = feed.error;
        return r;
    }
    if (feed.version.empty()) {
        // Every item is for another channel or system: Sparkle finds no update.
        r.status = UpdateStatus::Current;
        return r;
    }
    // Set before the installed version is checked, so an app that names no version still shows the
    // newest one.
    r.latest = feed.shown;
    if (plan.installed.empty()) {
        r.reason = "the app names no version to compare";
        return r;
    }
    // With semantic versions a feed's 2.0.0 is newer than an installed 2.0.0-beta.1, so the order
    // is positive and the update is available. The feed's `version` is compared; `shown` is only
    // for display.
    const int order = plan.source == UpdateSource::Electron
                          ? CompareSemanticVersions(feed.version, plan.installed)
                          : CompareVersions(feed.version, plan.installed);
    r.status = order > 0   ? UpdateStatus::Available
               : order < 0 ? UpdateStatus::NewerInstalled
                           : UpdateStatus::Current;
    return r;
}

UpdateResult JudgeAnswer(const SourcePlan& plan, const FetchAnswer& answer,
                         const std::string& systemVersion) {
    // Returns before the body is parsed, so a plan's own error is what gets reported.
    if (plan.source == UpdateSource::None || !plan.error.empty()) return Started(plan);
    if (!answer.ok) return JudgeFeed(plan, FeedFailure(answer.error));
    return JudgeFeed(plan, ReadFeed(plan, answer.body, systemVersion));
}

std::size_t AnswerCapFor(UpdateSource source) {
    switch (source) {
        case UpdateSource::Electron:
            return 256 * 1024;
        case UpdateSource::AppStore:
            return 1024 * 1024;
        case UpdateSource::Sparkle:
        case UpdateSource::None:
            break;
    }
    return kMaxAnswerBytes;
}

UpdateJudge::UpdateJudge(const std::vector<UpdateInput>& apps, const UpdateCheckOptions& options,
                         UpdateProgress progress)
    : progress_(std::move(progress)) {
    plans_.reserve(apps.size());
    systems_.reserve(apps.size());
    // Sized up front because results are written by app index, whichever address is answered
    // first.
    results_.resize(apps.size());
    std::unordered_map<std::string, std::size_t> indexOf;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const UpdateInput& app = apps[i];
        plans_.push_back(PlanUpdateSource(app.bundlePath, app.fromAppStore, options.country));
        systems_.push_back(app.systemVersion.empty() ? options.systemVersion : app.systemVersion);
        const SourcePlan& plan = plans_.back();
        if (plan.url.empty()) {
            results_[i] = Started(plan);
            ++appsDone_;
            continue;
        }
        // The map offers the index a new address is about to get; for a known address it keeps the
        // old one. Apps with addresses A, B, A give urls_ {A, B} and appsOf_ {{0, 2}, {1}}.
        const auto [it, added] = indexOf.emplace(plan.url, urls_.size());
        if (added) {
            urls_.push_back(plan.url);
            caps_.push_back(0);
            appsOf_.emplace_back();
        }
        appsOf_[it->second].push_back(i);
        // Apps sharing an address may have different sources, so the larger cap applies: 256 KiB
        // and 1 MiB give 1 MiB.
        caps_[it->second] = std::max(caps_[it->second], AnswerCapFor(plan.source));
    }
    answered_.assign(urls_.size(), false);
    // Progress starts with the apps already settled: with five apps, two of them without an
    // address, the first call is (2, 5).
    Report(appsDone_);
}

void UpdateJudge::Report(std::size_t done) {
    if (done < reported_) return;  // never backwards
    reported_ = done;
    if (progress_) progress_(done, plans_.size());
}

void UpdateJudge::Answer(std::size_t index, const FetchAnswer& answer) {
    if (index >= urls_.size() || answered_[index]) return;
    answered_[index] = true;
    // One reading per source and system among the apps of this address (nearly always one).
    std::vector<std::pair<std::pair<UpdateSource, std::string>, FeedResult>> read;
    for (const std::size_t app : appsOf_[index]) {
        const SourcePlan& plan = plans_[app];
        if (!answer.ok) {
            results_[app] = JudgeFeed(plan, FeedFailure(answer.error));
        } else {
            // Two apps on systems 13.6 and 14.5 may get different versions from the same appcast,
            // so the system is part of the key.
            const std::pair<UpdateSource, std::string> key{plan.source, systems_[app]};
            auto it = std::find_if(read.begin(), read.end(),
                                   [&](const auto& entry) { return entry.first == key; });
            if (it == read.end()) {
                read.emplace_back(key, ReadFeed(plan, answer.body, systems_[app]));
                // emplace_back may move the vector's elements, which leaves `it` unusable; it is
                // taken anew from the end.
                it = std::prev(read.end());
            }
            results_[app] = JudgeFeed(plan, it->second);
        }
        ++appsDone_;
    }
    // One call per address, after all its apps are judged.
    Report(appsDone_);
}

std::vector<UpdateResult> UpdateJudge::Finish() {
    for (std::size_t i = 0; i < urls_.size(); ++i) {
        // Going through Answer also counts these apps, so progress ends at the full number.
        if (!answered_[i]) Answer(i, FetchAnswer{false, {}, "cancelled", false});
    }
    // Moves the results out, so this is the judge's last call.
    return std::move(results_);
}

std::vector<UpdateResult> CheckForUpdates(const std::vector<UpdateInput>& apps,
                                          const UpdateCheckOptions& options,
                                          const UpdateProgress& progress,
                                          const std::atomic<bool>* cancel) {
    UpdateJudge judge(apps, options, progress);
    std::vector<FetchRequest> requests;
    requests.reserve(judge.Urls().size());
    // Requests keep the order of Urls(), because the callback passes its index to Answer as a
    // position in that list.
    for (std::size_t i = 0; i < judge.Urls().size(); ++i) {
        requests.push_back({judge.Urls()[i], judge.CapOf(i)});
    }
    // Each answer is read as it arrives and then dropped: only the small results stay.
    FetchEach(
        requests, options.fetch,
        [&judge](std::size_t index, const FetchAnswer& answer) { judge.Answer(index, answer); },
        cancel);
    return judge.Finish();
}

}  // namespace pivra
