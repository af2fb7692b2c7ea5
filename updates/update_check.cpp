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

std::vector<UpdateResult> CheckForUpdates(
    const std::vector<UpdateInput>& apps, const UpdateCheckOptions& options,
    const std::function<void(std::size_t, std::size_t)>& progress,
    const std::atomic<bool>* cancel) {
    std::vector<SourcePlan> plans;
    plans.reserve(apps.size());
    std::vector<std::string> urls;
    for (const UpdateInput& app : apps) {
        plans.push_back(PlanUpdateSource(app.bundlePath, app.fromAppStore, options.country));
        if (!plans.back().url.empty()) urls.push_back(plans.back().url);
    }
    const std::vector<FetchAnswer> answers = FetchAll(urls, options.fetch, progress, cancel);
    std::vector<UpdateResult> results;
    results.reserve(apps.size());
    std::size_t next = 0;
    const FetchAnswer none;
    for (const SourcePlan& plan : plans) {
        const FetchAnswer& answer = plan.url.empty() ? none : answers[next++];
        results.push_back(JudgeAnswer(plan, answer, options.systemVersion));
    }
    return results;
}

}  // namespace pivra
