#include "updates/update_check.h"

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

FeedResult ReadFeed(UpdateSource source, std::string_view body, const std::string& systemVersion) {
    switch (source) {
        case UpdateSource::Sparkle:
            return ParseAppcast(body, {systemVersion});
        case UpdateSource::Electron:
            return ParseLatestMacYml(body);
        case UpdateSource::AppStore:
            return ParseAppStoreLookup(body);
        case UpdateSource::None:
            break;
    }
    return FeedFailure("no source");
}

UpdateResult JudgeAnswer(const SourcePlan& plan, const FetchAnswer& answer,
                         const std::string& systemVersion) {
    UpdateResult r;
    r.source = plan.source;
    r.insecure = plan.insecure;
    if (plan.source == UpdateSource::None) return r;
    r.status = UpdateStatus::Failed;
    if (!plan.error.empty()) {
        r.reason = plan.error;
        return r;
    }
    if (!answer.ok) {
        r.reason = answer.error;
        return r;
    }
    const FeedResult feed = ReadFeed(plan.source, answer.body, systemVersion);
    if (!feed.ok) {
        r.reason = feed.error;
        return r;
    }
    r.latest = feed.shown;
    if (plan.installed.empty()) {
        r.reason = "the app names no version to compare";
        return r;
    }
    const int order = CompareVersions(feed.version, plan.installed);
    r.status = order > 0   ? UpdateStatus::Available
               : order < 0 ? UpdateStatus::NewerInstalled
                           : UpdateStatus::Current;
    return r;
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

std::vector<UpdateResult> CheckForUpdates(
    const std::vector<UpdateInput>& apps, const UpdateCheckOptions& options,
    const std::function<void(std::size_t, std::size_t)>& progress,
    const std::atomic<bool>* cancel) {
    std::vector<SourcePlan> plans;
    plans.reserve(apps.size());
    std::vector<FetchRequest> requests;
    std::vector<std::size_t> appOf;  // the app of each request
    for (std::size_t i = 0; i < apps.size(); ++i) {
        plans.push_back(PlanUpdateSource(apps[i].bundlePath, apps[i].fromAppStore, options.country));
        if (!plans.back().url.empty()) {
            requests.push_back({plans.back().url, AnswerCapFor(plans.back().source)});
            appOf.push_back(i);
        }
    }
    std::vector<UpdateResult> results(apps.size());
    std::size_t done = 0;
    const FetchAnswer none;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (!plans[i].url.empty()) continue;
        results[i] = JudgeAnswer(plans[i], none, options.systemVersion);
        ++done;
    }
    if (progress) progress(done, apps.size());
    // Each answer is read as it arrives and then dropped: only the small results stay.
    FetchEach(
        requests, options.fetch,
        [&](std::size_t request, const FetchAnswer& answer) {
            const std::size_t app = appOf[request];
            results[app] = JudgeAnswer(plans[app], answer, options.systemVersion);
            if (progress) progress(++done, apps.size());
        },
        cancel);
    return results;
}

}  // namespace pivra
