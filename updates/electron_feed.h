#pragma once

#include <string>
#include <string_view>

#include "updates/feed_result.h"

// electron-updater: the app's Contents/Resources/app-update.yml names where its releases are
// published; the published latest-mac.yml names the newest version.
namespace pivra {

struct ElectronFeed {
    std::string url;    // the latest-mac.yml to fetch; empty on failure
    std::string error;  // why there is none
};

// provider: generic -> `url` + "/latest-mac.yml"; provider: github -> the newest release's
// latest-mac.yml (https://github.com/OWNER/REPO/releases/latest/download/latest-mac.yml, or
// `host` for GitHub Enterprise). A `channel` other than latest names CHANNEL-mac.yml. Other
// providers, and owners, repositories or hosts with characters a name cannot hold, fail.
ElectronFeed ElectronFeedUrl(std::string_view appUpdateYml);

// The top-level `version` of latest-mac.yml.
FeedResult ParseLatestMacYml(std::string_view bytes);

}  // namespace pivra
