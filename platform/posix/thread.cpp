/*
 * Runs a function on a detached pthread with a chosen stack size. The body crosses
 * pthread_create's void pointer as a heap object, which the new thread owns and frees once it has
 * run.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <memory>

namespace pivra {

namespace {

void* RunBody(void* arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

}  // namespace

bool StartDetachedThread(std::function<void()> body, std::size_t stackBytes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, stackBytes);
    auto* heapBody = new std::function<void()>(std::move(body));
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &RunBody, heapBody);
    pthread_attr_destroy(&attr);
    // No thread took the body over, so it must be freed here.
    if (rc != 0) {
        delete heapBody;
        return false;
    }
    return true;
}

}  // namespace pivra
