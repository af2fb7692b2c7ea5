// pivra-corpus OUT_DIR N [--files-per-bundle-scale X] [--seed S] [--dates-from-now] [--unsigned]
//                                                                     [--verifiable]
//                                                                     [--feed-hosts K]
//
// Writes N sample .app bundles into OUT_DIR (which must not exist or be empty) and prints the
// totals. The same arguments always give the same tree.

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/corpus.h"

namespace {

// Returns 2, the exit status for a wrong command line, so that main can end with `return
// Usage(...)`. A null message prints the usage text alone, which is how --help calls it; that call
// ignores the result and exits with 0.
int Usage(const char* message) {
    if (message != nullptr) std::fprintf(stderr, "pivra-corpus: %s\n", message);
    std::fprintf(stderr,
                 "usage: pivra-corpus OUT_DIR N [--files-per-bundle-scale X] [--seed S] "
                 "[--dates-from-now] [--unsigned] [--verifiable] [--feed-hosts K]\n"
                 "  N bundles of about 1,000 x X files each on average (X defaults to 1.0).\n"
                 "  --dates-from-now dates the bundles back from today instead of 2025-06-01,\n"
                 "  so that some count as recently added.\n"
                 "  --unsigned writes the same tree without code signatures in the executables.\n"
                 "  --verifiable signs the signed executables for real (ad hoc), for --verify.\n"
                 "  --feed-hosts K gives every bundle a Sparkle feed on one of K hosts\n"
                 "  (https://feedsN.pivra-bench.test/I.xml), for the update check.\n");
    return 2;
}

// Only ENOENT counts as missing. A path that names a regular file or a folder that cannot be
// opened gives false, so main refuses it before anything is written.
bool IsEmptyOrMissing(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return errno == ENOENT;
    bool empty = true;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // A directory listing normally holds these two entries even when the folder is empty, so
        // the first other name decides.
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    closedir(d);
    return empty;
}

// Accepts the text only if strtod consumes all of it: "12x" stops at the x and fails, "" consumes
// nothing and fails, "1e3" gives 1000. errno is cleared first because strtod sets it on overflow,
// as for "1e999", but never resets it.
bool ParseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end != text.c_str() && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    pivra::bench::CorpusOptions options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--feed-hosts") {
            double value = 0;
            // The order of the tests matters: the bounds check must come before argv[++i], which
            // also steps over the value so that the loop does not read it as a positional
            // argument. The cast below drops a fraction, so 2.9 means 2 hosts.
            if (i + 1 >= argc || !ParseNumber(argv[++i], value) || value < 1 || value > 64) {
                return Usage("--feed-hosts needs a number from 1 to 64");
            }
            options.feedHosts = static_cast<int>(value);
        } else if (arg == "--files-per-bundle-scale" || arg == "--seed") {
            if (i + 1 >= argc) return Usage((arg + " needs a value").c_str());
            double value = 0;
            // Both options share this check, so zero and negative values are refused for the seed
            // as well as for the scale.
            if (!ParseNumber(argv[++i], value) || value <= 0) {
                return Usage((arg + " needs a positive number").c_str());
            }
            if (arg == "--seed") {
                options.seed = static_cast<uint64_t>(value);
            } else {
                options.filesPerBundleScale = value;
            }
        } else if (arg == "--dates-from-now") {
            options.datesFromNow = true;
        } else if (arg == "--unsigned") {
            options.signatures = false;
        } else if (arg == "--verifiable") {
            options.verifiable = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage(nullptr);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            // Whatever starts with a dash and matched nothing above ends here, so a count of -5 is
            // reported as an unknown option. An output folder with such a name has to be given as
            // ./-name.
            return Usage(("unknown option " + arg).c_str());
        } else {
            positional.push_back(arg);
        }
    }
    // Options may stand before, between or after the two positional arguments, so the count is
    // known only after the whole loop.
    if (positional.size() != 2) return Usage("OUT_DIR and N are needed");
    double bundles = 0;
    if (!ParseNumber(positional[1], bundles) || bundles < 1 || bundles > 1'000'000) {
        return Usage("N must be a number of bundles between 1 and 1000000");
    }
    options.outDir = positional[0];
    options.bundles = static_cast<int>(bundles);
    // From here on failures return 1 instead of 2, since the command line itself was well formed.
    if (!IsEmptyOrMissing(options.outDir)) {
        std::fprintf(stderr, "pivra-corpus: %s exists and is not empty\n", options.outDir.c_str());
        return 1;
    }

    // steady_clock does not jump when the system time is set, and the span covers only
    // WriteCorpus.
    const auto start = std::chrono::steady_clock::now();
    pivra::bench::CorpusTotals totals;
    std::string error;
    if (!pivra::bench::WriteCorpus(options, totals, error)) {
        std::fprintf(stderr, "pivra-corpus: %s\n", error.c_str());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The casts match %lld on platforms where int64_t is long; MB here means 1,000,000 bytes.
    std::printf("%lld bundles, %lld files, %lld folders, %lld links, %.1f MB in %.1f s\n",
                static_cast<long long>(totals.bundles), static_cast<long long>(totals.files),
                static_cast<long long>(totals.folders), static_cast<long long>(totals.links),
                static_cast<double>(totals.bytes) / 1e6, seconds);
    return 0;
}
