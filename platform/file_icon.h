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

// The same icon drawn once for each of `sides` (the list's 24 pixels and 48 for high-density
// screens), from one lookup; the images in the order of `sides`. nullopt unless every size could
// be drawn. Callable from any thread.
std::optional<std::vector<std::vector<uint8_t>>> FileIconPixelsAt(const std::string& path,
                                                                  const std::vector<int>& sides);

}  // namespace pivra
