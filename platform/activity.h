#pragma once

#include <string>

namespace pivra {

// Tells the system that the user is waiting for this work for as long as the object lives.
// On the Mac this keeps App Nap from slowing a scan or a check to a crawl while the window is
// hidden; elsewhere it does nothing.
class KeepWorking {
public:
    explicit KeepWorking(const std::string& reason);
    ~KeepWorking();
    KeepWorking(const KeepWorking&) = delete;
    KeepWorking& operator=(const KeepWorking&) = delete;

private:
    void* token_ = nullptr;  // the system's activity object, where there is one
};

}  // namespace pivra
