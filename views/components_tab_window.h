#pragma once

#include <string>

class wxNotebook;
class wxTextCtrl;

namespace pivra {

// Adds the Components tab to the details window's tab panel: read-only text in a fixed-width
// font, so the component columns line up, scrolling both ways instead of wrapping lines.
wxTextCtrl* AddComponentsTab(wxNotebook* book, const std::string& title, const std::string& text);

// The tab's text control's name, so tests can find it.
inline constexpr const char* kComponentsTextName = "ComponentsText";

}  // namespace pivra
