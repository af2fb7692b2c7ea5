#pragma once

#include <string>
#include <vector>

#include "scanner/code_signature.h"

namespace pivra {

// Gathers what the `codesign -d` reports need from the bundle at `bundlePath`: the main
// executable (CFBundleExecutable in Contents/MacOS/) read only where its signature lies,
// and, for the full report, the Info.plist entry count, the sealed-resources list and a
// stapled notarization ticket (Contents/CodeResources).
BundleSignature GatherBundleSignature(const std::string& bundlePath, bool fullReport);

// Answers `codesign -dvvv BUNDLE` and `codesign -d --entitlements :- BUNDLE` in this process;
// nullopt for any other call.
std::optional<std::string> InProcessCodesign(const std::vector<std::string>& args);

}  // namespace pivra
