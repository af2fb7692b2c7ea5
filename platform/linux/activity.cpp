#include "platform/activity.h"

namespace pivra {

// Linux desktops do not throttle a process whose window is hidden.
KeepWorking::KeepWorking(const std::string&) {}

KeepWorking::~KeepWorking() = default;

}  // namespace pivra
