// The update check's fetching against the local feed server (tests/feeds/feed_server.py, started
// by bench/run): how long a scenario takes against its floor, how many requests failed, and
// the peak memory of the process. Each answer is read by its source's parser as it arrives, as
// in the check itself. Measures only; never fails on a figure.
//
//   pivra-update-bench --info FILE --scenario hosts|one-host|hostile [--cache DIR]
//                      [--latency-ms N] [--no-parse 1]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "updates/update_check.h"

namespace {

struct Server {
    std::string ca;
    int http = 0;
    std::vector<int> https;
};

bool ReadInfo(const std::string& path, Server& s) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "ca") words >> s.ca;
        if (key == "http") words >> s.http;
        if (key == "https") {
            for (int port; words >> port;) s.https.push_back(port);
        }
    }
    return !s.ca.empty() && s.http != 0 && !s.https.empty();
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#if defined(__APPLE__)
    return usage.ru_maxrss / (1024.0 * 1024.0);
#else
    return usage.ru_maxrss / 1024.0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    Server server;
    if (!ReadInfo(args["--info"], server)) {
        std::cerr << "pivra-update-bench: --info names no feed server's info file\n";
        return 2;
    }
    const std::string scenario = args["--scenario"];
    const double latency = args.count("--latency-ms") ? std::stod(args["--latency-ms"]) / 1000 : 0.05;
    auto https = [&](std::size_t port, const std::string& path) {
        return "https://127.0.0.1:" + std::to_string(server.https[port % server.https.size()]) +
               path;
    };
    auto http = [&](const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(server.http) + path;
    };
    // Each request with the source whose parser reads its answer.
    std::vector<pivra::FetchRequest> requests;
    std::vector<pivra::UpdateSource> sources;
    auto add = [&](std::string url, pivra::UpdateSource source) {
        requests.push_back({std::move(url), pivra::AnswerCapFor(source)});
        sources.push_back(source);
    };
    double floor = 0;
    pivra::FetchOptions options;
    options.caFile = server.ca;
    options.allowPrivateFeeds = true;  // the servers are on 127.0.0.1
    options.cacheFolder = args["--cache"];
    if (scenario == "hosts") {
        for (std::size_t i = 0; i < 300; ++i) {
            add(https(i, "/feed-" + std::to_string(i) + ".xml"), pivra::UpdateSource::Sparkle);
        }
        floor = 300 * latency / static_cast<double>(options.maxConnections);
    } else if (scenario == "one-host") {
        for (std::size_t i = 0; i < 1000; ++i) {
            add(https(0, "/feed-" + std::to_string(i) + ".xml"), pivra::UpdateSource::Sparkle);
        }
        floor = 1000 * latency / static_cast<double>(options.maxConnectionsPerHost);
    } else if (scenario == "hostile") {
        // 2,000 apps, 250 of them hostile at the largest each source allows, on different
        // hosts so that they are in flight together.
        for (std::size_t i = 0; i < 2000; ++i) {
            const std::string n = "?n=" + std::to_string(i);
            switch (i % 40 < 5 ? i % 5 : 5) {
                case 0: add(https(i, "/huge" + n), pivra::UpdateSource::Sparkle); break;
                case 1: add(https(i, "/bomb" + n), pivra::UpdateSource::Sparkle); break;
                case 2: add(https(i, "/deep.xml" + n), pivra::UpdateSource::Sparkle); break;
                case 3: add(https(i, "/deep.yml" + n), pivra::UpdateSource::Electron); break;
                case 4: add(https(i, "/deep.json" + n), pivra::UpdateSource::AppStore); break;
                default:
                    add(https(i, "/feed-" + std::to_string(i) + ".xml"),
                        pivra::UpdateSource::Sparkle);
            }
        }
    } else {
        std::cerr << "pivra-update-bench: --scenario hosts, one-host or hostile\n";
        return 2;
    }
    // --no-parse: the fetching's own memory, without the parsers'.
    const bool parse = args["--no-parse"] != "1";
    std::size_t failed = 0, fromCache = 0;
    std::map<std::string, std::size_t> reasons;
    const auto start = std::chrono::steady_clock::now();
    pivra::FetchEach(requests, options, [&](std::size_t i, const pivra::FetchAnswer& answer) {
        std::string why = answer.error;
        if (answer.ok && parse) {
            fromCache += answer.fromCache ? 1 : 0;
            pivra::SourcePlan plan;
            plan.source = sources[i];
            const pivra::FeedResult feed = pivra::ReadFeed(plan, answer.body, "15.0");
            if (!feed.ok) why = feed.error;
        }
        if (!why.empty()) {
            ++failed;
            ++reasons[why.substr(0, 60)];
        }
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %zu requests, %zu failed, %zu from the cache; %.3f s", scenario.c_str(),
                requests.size(), failed, fromCache, seconds);
    if (floor > 0 && fromCache == 0) {
        std::printf("; floor %.3f s, %.2fx", floor, seconds / floor);
    }
    std::printf("; peak RSS %.1f MB\n", PeakMegabytes());
    for (const auto& [why, count] : reasons) std::printf("  %5zu  %s\n", count, why.c_str());
    return 0;
}
