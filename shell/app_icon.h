#pragma once

#include <cstddef>

class wxIconBundle;

namespace pivra {

// packaging/icons/pivra.png, compiled in by the build.
extern const unsigned char kAppIconPng[];
extern const std::size_t kAppIconPngSize;

// The application's icon at the sizes window managers and task bars ask for.
wxIconBundle AppIcons();

}  // namespace pivra
