#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace pivra::testing {

// The local feed server (tests/feeds/feed_server.py) on 127.0.0.1 with its own throw-away
// CA, started for one test or benchmark and stopped with this object. Serves the files of
// `root` under /files/ and the hostile answers the script lists.
class FeedServer {
  public:
    explicit FeedServer(std::string root, int httpsPorts = 1, int delayMs = 0);
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    // Empty when the server runs; otherwise why not (the caller skips).
    const std::string& problem() const { return problem_; }
    // "https://127.0.0.1:PORT" + path, on the HTTPS port numbered `port`.
    std::string Https(const std::string& path, std::size_t port = 0) const;
    std::string Http(const std::string& path) const;
    const std::string& caFile() const { return ca_; }
    std::size_t httpsPorts() const { return https_.size(); }
    // How many requests the server has had for `path` ("/CONNECT host:443": tunnels to it).
    int RequestCount(const std::string& path) const;
    // The most requests the server has answered at once.
    int PeakRequests() const;

  private:
    std::string problem_;
    std::string folder_;
    std::string ca_;
    int http_ = 0;
    std::vector<int> https_;
    pid_t pid_ = -1;
    int stdinPipe_ = -1;
};

}  // namespace pivra::testing
