#pragma once

#include <string>

#include "views/components_text.h"

class wxListCtrl;
class wxNotebook;
class wxTextCtrl;

namespace pivra {

// Adds the Components tab to the details window's tab panel: the versions and the update feed
// as read-only text in the other tabs' font, then the components as a list with titled
// columns, each as wide as its widest cell or title, scrolling sideways when they do not fit,
// and below it the chosen component's identifier and path in full (the first at the start).
wxTextCtrl* AddComponentsTab(wxNotebook* book, const std::string& title, const std::string& summary,
                             const ComponentsTable& table);

// The tab's controls' names, so tests can find them.
inline constexpr const char* kComponentsTextName = "ComponentsText";
inline constexpr const char* kComponentsListName = "ComponentsList";
inline constexpr const char* kComponentsDetailName = "ComponentsDetail";

}  // namespace pivra
