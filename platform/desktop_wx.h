#pragma once

#include <memory>

#include "platform/desktop.h"

namespace pivra {

// The desktop of this OS. On Linux: the default opener and the freedesktop file-manager,
// Trash and launcher-badge interfaces through GIO; sounds through the toolkit.
std::unique_ptr<Desktop> MakeSystemDesktop();

}  // namespace pivra
