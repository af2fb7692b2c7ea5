#pragma once

#include <array>
#include <string>
#include <vector>

#include "scanner/app_record.h"

namespace pivra {

// The details window's Components tab for one app: the Electron and Chromium versions, the
// updater and its feed (encrypted or not, updates signed or not), then one line per component
// in aligned columns (kind, name, version, identifier), or a line saying there is none. Labels
// in German when `german` is set. Texts from the bundle have their control characters shown as
// "?", so a name cannot break a line. Empty when the app was not scanned for components.
std::string BuildComponentsText(const AppFacts& facts, bool german);

// The tab's list of components: titled columns (kind, name, version, identifier, path) and one
// row per component, the kind in words, the identifier followed by an extension's point, bundle
// texts with their control characters shown as "?".
struct ComponentsTable {
    std::array<std::string, 5> titles;
    std::vector<std::array<std::string, 5>> rows;
};
ComponentsTable BuildComponentsTable(const AppFacts& facts, bool german);

// The text above the list: BuildComponentsText up to the count of components, without the
// component lines the list shows.
std::string BuildComponentsSummaryText(const AppFacts& facts, bool german);

// The tab's title.
std::string ComponentsTabTitle(bool german);

}  // namespace pivra
