/*
 * Runs a Python feed server as a child process for as long as one object lives, and builds the
 * URLs that lead to it. The constructor forks the child, waits for its info file in a temporary
 * folder and reads the CA path and ports from it. A failed start throws nothing but leaves a text
 * in problem_, so that has to be checked before any URL is used. The request counters live in the
 * child and are fetched over its plain HTTP port with libcurl.
 */
#include "tests/support/feed_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <curl/curl.h>

namespace pivra::testing {

namespace {

// libcurl may deliver one body in several pieces, so each is appended. Returning anything but the
// full byte count would abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

FeedServer::FeedServer(std::string root, int httpsPorts, int delayMs) {
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/pivra-feed-server-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        problem_ = "cannot make a folder for the feed server";
        return;
    }
    folder_ = folder;
    const std::string info = folder_ + "/info";
    int fds[2];
    if (::pipe(fds) != 0) {
        problem_ = "cannot make a pipe";
        return;
    }
    // Converted before the fork, which leaves the child only dup2, close and exec to do.
    const std::string ports = std::to_string(httpsPorts), delay = std::to_string(delayMs);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(PIVRA_PYTHON, PIVRA_PYTHON, PIVRA_FEED_SERVER, "--root", root.c_str(), "--info",
                info.c_str(), "--ports", ports.c_str(), "--delay-ms", delay.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    // Kept open for the object's life: the child's stdin reaches end of file once the last copy of
    // this end is closed.
    stdinPipe_ = fds[1];
    if (pid_ < 0) {
        problem_ = "cannot start the feed server";
        return;
    }
    // Making the certificates takes a moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(info)) {
        int status = 0;
        // WNOHANG gives 0 while the child runs. A failed exec (status 127) is thus noticed here
        // instead of after the full 60 seconds.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Already reaped; the destructor must not signal a number the system may reuse.
            pid_ = -1;
            problem_ = "the feed server stopped (python3 and openssl are needed)";
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            problem_ = "the feed server did not start";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(info);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "ca") {
            words >> ca_;
        } else if (key == "http") {
            words >> http_;
        } else if (key == "https") {
            // One line may list several ports: "https 5001 5002" gives https_ = {5001, 5002}.
            for (int port; words >> port;) https_.push_back(port);
        }
    }
    if (ca_.empty() || http_ == 0 || https_.empty())
        problem_ = "the feed server's info is incomplete";
}

// The wait comes before the folder is removed, so the child is gone by then and leaves no zombie.
FeedServer::~FeedServer() {
    if (stdinPipe_ >= 0) ::close(stdinPipe_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) {
        // With an error code remove_all reports a failure here instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

// `port` is an index into https_, not a port number; at() throws std::out_of_range when it is too
// large.
std::string FeedServer::Https(const std::string& path, std::size_t port) const {
    return "https://127.0.0.1:" + std::to_string(https_.at(port)) + path;
}

std::string FeedServer::Http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_) + path;
}

namespace {

// A number the server tells on its plain HTTP port; -1 when it cannot be read.
int AskNumber(const std::string& url) {
    std::string body;
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    // Keeps proxy settings in the environment from diverting a request meant for the local server.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    const CURLcode code = curl_easy_perform(e);
    curl_easy_cleanup(e);
    return code == CURLE_OK ? std::atoi(body.c_str()) : -1;
}

}  // namespace

int FeedServer::RequestCount(const std::string& path) const {
    std::string escaped;
    // A URL cannot hold a raw space: "/CONNECT host:443" is asked for as
    // "/count/CONNECT%20host:443".
    for (const char ch : path) escaped += ch == ' ' ? std::string("%20") : std::string(1, ch);
    return AskNumber(Http("/count" + escaped));
}

int FeedServer::PeakRequests() const {
    return AskNumber(Http("/peak"));
}

}  // namespace pivra::testing
