#pragma once

#include <functional>

namespace pivra {

// Turns SIGTERM and SIGHUP into a call of `onRequest` on the main thread, from the toolkit's
// event loop: the signal handler only writes a byte to a pipe that the loop watches. Returns
// false when the pipe or the handlers cannot be set up (the signals then end the process as
// before). Call once, on the main thread, before the event loop runs.
bool RouteTerminationSignals(std::function<void()> onRequest);

}  // namespace pivra
