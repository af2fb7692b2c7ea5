#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The order in which the check's requests start: one queue per host, at most `perHost`
// transfers to one host and `total` in all. A request leaves its queue only when it may start,
// so the time it waits never counts against its own limits.
namespace pivra {

class RequestQueue {
  public:
    RequestQueue(std::size_t perHost, std::size_t total);

    // Appends request `id` to the queue of `host` (scheme, name and port).
    void Add(const std::string& host, std::size_t id);
    // Puts `id` back at the head of its host's queue (a retry; its host is already known).
    void Readd(std::size_t id);
    // A request that may start now, counted as running; nothing when every slot is taken or
    // nothing waits. The host of `after` (a request that just finished) is asked first, so
    // its open connection carries the next request; then a host with nothing running, so
    // that each host opens a second connection only when no other host waits.
    std::optional<std::size_t> Next(std::optional<std::size_t> after = std::nullopt);
    // Frees the slot of running request `id`.
    void Finished(std::size_t id);

    std::size_t running() const { return running_; }
    bool waiting() const { return !waiting_.empty(); }
    std::size_t hosts() const { return hosts_.size(); }

  private:
    struct Host {
        std::deque<std::size_t> queue;
        std::size_t running = 0;
    };
    bool Startable(std::size_t host) const;
    std::size_t Take(std::size_t host);

    std::size_t perHost_, total_;
    std::size_t running_ = 0;
    std::vector<Host> hosts_;
    std::map<std::string, std::size_t> hostOf_;
    std::map<std::size_t, std::size_t> requestHost_;
    std::set<std::size_t> waiting_;  // hosts with queued requests, in first-seen order
};

}  // namespace pivra
