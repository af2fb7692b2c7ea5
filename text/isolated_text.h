#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from a bundle placed among the program's own words. A name may carry bidirectional
// controls (a right-to-left override turns "gnp.exe" into "exe.png" and would reverse the
// version printed after it) and other invisible controls.
namespace pivra {

// Longest bundle text shown in one line, in code points, before the ellipsis.
inline constexpr std::size_t kShownTextLimit = 120;

// A control shown as U+FFFD wherever a bundle's text is shown (the list, the details, the
// HTML report): C0, DEL, C1 and the bidirectional embeddings, overrides and isolates.
bool IsHiddenControl(char32_t c);

// The text made visible and harmless: invalid UTF-8, control characters (C0, DEL, C1) and the
// bidirectional embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069) become
// U+FFFD; over `limit` code points it is cut and ends with "…". Not isolated.
std::string VisibleText(std::string_view utf8, std::size_t limit = kShownTextLimit);

// VisibleText wrapped in U+2068 FIRST STRONG ISOLATE ... U+2069 POP DIRECTIONAL ISOLATE, so
// its direction cannot reorder anything around it. Empty stays empty.
std::string IsolatedText(std::string_view utf8, std::size_t limit = kShownTextLimit);

// "name (version)" of a list row with both parts isolated; the version part only when there
// is a version.
std::string IsolatedAppLabel(std::string_view name, std::string_view version);

}  // namespace pivra
