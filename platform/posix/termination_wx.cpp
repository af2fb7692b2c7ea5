#include "platform/termination_wx.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include <cerrno>

namespace pivra {

namespace {

int gWriteEnd = -1;

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing more to say.
    [[maybe_unused]] const ssize_t written = write(gWriteEnd, &byte, 1);
    errno = saved;
}

class PipeReader : public wxEventLoopSourceHandler {
public:
    PipeReader(int fd, std::function<void()> onRequest)
        : fd_(fd), onRequest_(std::move(onRequest)) {}

    void OnReadWaiting() override {
        char bytes[64];
        bool requested = false;
        while (read(fd_, bytes, sizeof bytes) > 0) requested = true;
        if (requested && onRequest_) onRequest_();
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

private:
    int fd_;
    std::function<void()> onRequest_;
};

}  // namespace

bool RouteTerminationSignals(std::function<void()> onRequest) {
    if (gWriteEnd >= 0 || wxTheApp == nullptr) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    for (int fd : fds) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    gWriteEnd = fds[1];
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A parent may start the program with these signals blocked; threads started later
    // inherit this thread's mask.
    sigset_t routed;
    sigemptyset(&routed);
    sigaddset(&routed, SIGTERM);
    sigaddset(&routed, SIGHUP);
    pthread_sigmask(SIG_UNBLOCK, &routed, nullptr);
    // The toolkit watches descriptors through its running loop; a signal that comes earlier
    // waits in the pipe. The reader lives as long as the process, like the handlers.
    const int readEnd = fds[0];
    wxTheApp->CallAfter([readEnd, onRequest = std::move(onRequest)]() mutable {
        auto* reader = new PipeReader(readEnd, std::move(onRequest));
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        if (loop == nullptr || loop->AddSourceForFD(readEnd, reader, wxEVENT_SOURCE_INPUT) == nullptr) {
            delete reader;
            return;
        }
        reader->OnReadWaiting();
    });
    return true;
}

}  // namespace pivra
