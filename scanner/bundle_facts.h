#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "scanner/app_record.h"
#include "scanner/tool_runner.h"
#include "text/ui_text.h"

namespace pivra {

struct ScanData;
class LaunchAgentCache;

// What a probe needs from outside the bundle. Copied into every worker; the pointers must
// outlive the scan (the program keeps them for its whole run).
struct ProbeEnvironment {
    std::shared_ptr<ToolRunner> tools;
    std::shared_ptr<const UiText> texts;  // the interface texts (category default, slot 98)
    ScanData* data = nullptr;  // its IconCache is used under ResultsMutex; null: no cache
    // The "Scan for LaunchAgents" option, read at the launch-agent step; null reads as off.
    const std::atomic<bool>* scanLaunchAgents = nullptr;
    // Replaces the four system and home launch-agent folders when not empty (a mounted
    // volume); the bundle's own Contents/Library/LaunchAgents/ is always searched.
    std::vector<std::string> launchAgentFolders;
    // Converted launch-agent property lists, kept for the rest of a scan; may be null.
    std::shared_ptr<LaunchAgentCache> agentCache;
};

// Fills `facts` for the bundle at `path` (no trailing "/"). Never fails: every step ends in
// its documented default.
void ProbeBundle(const std::string& path, AppFacts& facts, const ProbeEnvironment& env);

}  // namespace pivra
