/*
 * Hands out request ids host by host under two limits. Add files an id, Next picks one and has
 * Take count it as running, and Finished gives the slot back, so it has to come before the Next
 * that should reuse that slot. `waiting_` holds exactly the hosts whose queue is not empty; code
 * that changes a queue must keep the two in step.
 */
#include "updates/request_queue.h"

#include <algorithm>

namespace pivra {

// A limit of 0 would let nothing start, so it is raised to 1.
RequestQueue::RequestQueue(std::size_t perHost, std::size_t total)
    : perHost_(std::max<std::size_t>(perHost, 1)), total_(std::max<std::size_t>(total, 1)) {}

void RequestQueue::Add(const std::string& host, std::size_t id) {
    const auto [it, added] = hostOf_.emplace(host, hosts_.size());
    if (added) hosts_.emplace_back();
    hosts_[it->second].queue.push_back(id);
    requestHost_[id] = it->second;
    waiting_.insert(it->second);
}

void RequestQueue::Readd(std::size_t id) {
    const auto it = requestHost_.find(id);
    if (it == requestHost_.end()) return;
    hosts_[it->second].queue.push_front(id);
    waiting_.insert(it->second);
}

bool RequestQueue::Startable(std::size_t host) const {
    return !hosts_[host].queue.empty() && hosts_[host].running < perHost_;
}

// Needs a host with a non-empty queue. Next must return right after calling this, because the
// erase may remove the very element its loop stands on.
std::size_t RequestQueue::Take(std::size_t host) {
    Host& h = hosts_[host];
    const std::size_t id = h.queue.front();
    h.queue.pop_front();
    if (h.queue.empty()) waiting_.erase(host);
    ++h.running;
    ++running_;
    return id;
}

std::optional<std::size_t> RequestQueue::Next(std::optional<std::size_t> after) {
    if (running_ >= total_) return std::nullopt;
    if (after) {
        const auto it = requestHost_.find(*after);
        if (it != requestHost_.end() && Startable(it->second)) return Take(it->second);
    }
    // A host not yet at work first: every host's first connection (and handshake) before any
    // host's second. Hosts at work are few (at most `total_`), so these walks stay short.
    for (const std::size_t host : waiting_) {
        if (hosts_[host].running == 0) return Take(host);
    }
    for (const std::size_t host : waiting_) {
        if (Startable(host)) return Take(host);
    }
    return std::nullopt;
}

// The entry in `requestHost_` stays, so Readd can still find the host of a finished request. The
// check for 0 keeps the unsigned count from wrapping.
void RequestQueue::Finished(std::size_t id) {
    const auto it = requestHost_.find(id);
    if (it == requestHost_.end() || hosts_[it->second].running == 0) return;
    --hosts_[it->second].running;
    --running_;
}

}  // namespace pivra
