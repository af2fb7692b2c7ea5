#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pivra {

// True where the desktop has an icon service for files (macOS). Elsewhere the scanner draws
// the icon from the bundle's own icon file.
bool HasFileIconService();

// The icon the desktop shows for the file or bundle at `path`, drawn scaled into a fully
// transparent image `side` pixels square: straight (not premultiplied) RGBA, row-major from the
// top, 4 bytes a pixel. nullopt when there is no service, no icon, or it cannot be drawn.
// Callable from any thread.
std::optional<std::vector<uint8_t>> FileIconPixels(const std::string& path, int side);

}  // namespace pivra
