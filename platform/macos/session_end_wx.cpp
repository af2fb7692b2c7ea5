#include "platform/session_end_wx.h"

namespace pivra {

// The toolkit itself turns the system's terminate request into the end-of-session event.
void FollowDesktopSession(std::function<void()>) {}

void ConfirmSessionEnd() {}

}  // namespace pivra
