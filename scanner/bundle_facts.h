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
class InfoDictionary;
class LaunchAgentCache;  // scanner/launch_agents.h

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
    // Mac disks mounted here that the scan reads (scanner/mac_volume.h): the absolute paths a
    // bundle under one of them names are read under it.
    std::vector<std::string> macVolumes;
    // Converted launch-agent property lists, kept for the rest of a scan; may be null.
    std::shared_ptr<LaunchAgentCache> agentCache;
    // The components probe (frameworks, helpers, updater), after every other step.
    bool scanComponents = false;
    // pivra-scan --verify: check each app's code signature in full (SignatureCheck).
    bool verifySignatures = false;
};

// Fills `facts` for the bundle at `path` (no trailing "/"). Never fails: every step ends in
// its documented default.
void ProbeBundle(const std::string& path, AppFacts& facts, const ProbeEnvironment& env);

// The steps of ProbeBundle that are more than one line, for their own tests.

// Step 2: releases the IconCache entry of `path` (under ResultsMutex; `data` may be null),
// decodes the bundle's icon file (found by IconPathFor, so it does not wait for step 10) into
// a 24 x 24 image, stores it in the cache and in IconImage; IconImage is null without one.
// Returns the icon path it found, which step 10 stores.
std::string ProbeIcon(const std::string& path, const InfoDictionary& info, AppFacts& facts,
               ScanData* data);

// Whether the desktop's icon service may be asked for the bundle at `path`. The service reads
// the bundle's Info.plist, icon file and asset catalogue itself, without the bounds the probes
// keep, so a bundle where one of them is something other than a regular file (a FIFO would
// hang the worker) or is oversized is not handed to it.
bool IconServiceMayRead(const std::string& path, const InfoDictionary& info);

// Step 3's last fallback: the folder name cut before its last "." unless that dot is the
// first or last character or a space follows it.
std::string FolderDisplayName(const std::string& path);

// Step 9: the category name for LSApplicationCategoryType, or texts[98].
std::string CategoryName(const std::string& value, const UiText& texts);

// Step 10: path/Contents/Resources/ + CFBundleIconFile (AppIcon when empty or "Unknown";
// ".icns" appended unless its extension is icns in any case), or "Icon not found" when that
// is missing, empty or a folder, or when the name climbs out of Resources with "..".
std::string IconPathFor(const std::string& path, const InfoDictionary& info);

// Step 11: 1 menu bar, 2 background, 0 desktop.
int64_t AppTypeCodeFor(const InfoDictionary& info);

// Step 18's test.
bool IsCatalystOrIos(const InfoDictionary& info);

// Step 23: app.asar or package.json of 1 byte or more, else an XML Info.plist whose
// CFBundleExecutable string is "electron" in any case.
bool IsElectronBundle(const std::string& path);

}  // namespace pivra
