#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/app_record.h"
#include "text/version_sort.h"

// The components keys of the app-list outputs (pivra-scan --components): the JSON keys after
// the others, the columns of the apps table and the components table (pivra_components once
// osquery reads it, as apps becomes pivra_apps).
namespace pivra {

// One scalar key, in file order: ElectronVersion, ChromiumVersion, UpdateFeedURL (strings),
// UpdateFeedInsecure, UpdateSigned (bare 0 or 1).
struct ComponentScalar {
    const char* key;
    std::string AppFacts::*text = nullptr;  // a JSON string
    uint8_t AppFacts::*flag = nullptr;      // a bare 0 or 1
};
std::span<const ComponentScalar> ComponentScalars();

// The keys after the app-list JSON's others, each with its value as JSON text: the scalars,
// then "Components", an array with one object a line (Kind, Name, Identifier, Version, Path,
// ExtensionPoint), indented to sit inside the object's key lines.
std::vector<std::pair<const char*, std::string>> ComponentJsonKeys(const AppFacts& facts);

// Columns the apps table gains: the scalars, then ElectronVersionKey and ChromiumVersionKey
// (VersionSortKey of the two versions). NULL in every row without --components.
std::vector<std::pair<std::string, std::string>> ComponentAppColumns();

// The components table: one row per component with the app's FullPath (AppPath),
// indexed by AppPath and by Name.
std::vector<std::pair<std::string, std::string>> ComponentTableColumns();
std::vector<std::string> ComponentTableIndexes();  // the CREATE INDEX statements
inline constexpr const char* kComponentTable = "components";

// The row values of one component, in ComponentTableColumns order (all text).
std::vector<std::string> ComponentRow(const AppFacts& app, const Component& c);

}  // namespace pivra
