#pragma once

#include <functional>

namespace pivra {

// Follows the desktop session: when it ends (log-out, shutdown) `onEnd` runs on the main thread,
// from the toolkit's loop. Registration with the session manager runs in the background, so
// start-up never waits for it; without a session bus or a session manager nothing happens.
// On macOS `onEnd` runs while the system's quit request waits for its answer, which is always
// yes; nobody is there to answer a question then. Call once, on the main thread, before the
// event loop runs.
void FollowDesktopSession(std::function<void()> onEnd);

// Tells the session manager that the program is ready for the session to end, when it asked for
// that and has no answer yet. Call on the main thread just before the process ends; it waits
// about a second at most.
void ConfirmSessionEnd();

}  // namespace pivra
