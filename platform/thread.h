#pragma once

#include <cstddef>
#include <functional>

namespace pivra {

// Starts `body` on a detached thread with the given stack size. False when the thread could
// not be started (then `body` never runs).
bool StartDetachedThread(std::function<void()> body, std::size_t stackBytes);

}  // namespace pivra
