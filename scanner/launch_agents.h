#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scanner/tool_runner.h"

namespace pivra {

// The lowercased plutil text of launch-agent property lists, kept for one scan so that a file
// is converted once instead of once per app. Any number of workers may share it. A new scan
// should start with a new cache, so that edited files are read afresh.
class LaunchAgentCache {
  public:
    // The cached text for `path`, or `convert()` stored and returned. Two workers may both
    // convert one file the first time; both get the same text.
    std::shared_ptr<const std::string> Text(const std::string& path,
                                            const std::function<std::string()>& convert);
    std::size_t Size() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const std::string>> texts_;
};

// The four system and home folders in search order ("/Library/LaunchAgents/",
// "/Library/LaunchDaemons/", then home + "Library/LaunchAgents/" and
// "Library/LaunchDaemons/"; home ends in "/").
std::vector<std::string> LaunchAgentFolders(const std::string& home);

// 1 when a "*.plist" file of one of `folders`, then of bundlePath/Contents/Library/LaunchAgents/,
// whose lowercased full path contains "helper", "agent" or "priv", converts (plutil) to a text
// that contains the bundle path, the non-empty `macBundlePath` (the path the bundle has on its
// own Mac, when it is read from a mounted disk) or the non-empty bundle id, letter case
// ignored; else 0. Files of `folders` go through `cache` when one is given; the bundle's own
// are not kept.
uint8_t ProbeLaunchAgents(const std::string& bundlePath, const std::string& bundleId,
                          const std::vector<std::string>& folders, ToolRunner& tools,
                          LaunchAgentCache* cache, const std::string& macBundlePath = {});

}  // namespace pivra
