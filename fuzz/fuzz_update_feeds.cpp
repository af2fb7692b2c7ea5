// The update check's readers on arbitrary feed bytes: the appcast, latest-mac.yml,
// app-update.yml and the App Store's answer, and the version order they rely on. The first
// byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "updates/app_store.h"
#include "updates/appcast.h"
#include "updates/electron_feed.h"
#include "updates/version_compare.h"

namespace {

// Checks the shape of a reader's answer: a failure with a reason, a success with both version
// strings empty, or a success where both are well-formed versions.
void CheckResult(const pivra::FeedResult& r) {
    if (!r.ok) {
        FUZZ_CHECK(!r.error.empty());
        return;
    }
    if (r.version.empty()) {  // nothing offered
        FUZZ_CHECK(r.shown.empty());
        return;
    }
    // VersionProblem returns the complaint, so an empty string means the version is acceptable.
    FUZZ_CHECK(pivra::VersionProblem(r.version, "v").empty());
    FUZZ_CHECK(pivra::VersionProblem(r.shown, "v").empty());
}

// Reduces a comparison result to -1, 0 or 1, so that two calls can be compared by direction alone:
// 7 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Without a first byte there is nothing to pick a reader with, and size - 1 below would wrap
    // around.
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
        case 0:
            CheckResult(pivra::ParseAppcast(bytes, {"14.5"}));
            break;
        case 1:
            CheckResult(pivra::ParseLatestMacYml(bytes));
            break;
        case 2: {
            const pivra::ElectronFeed feed = pivra::ElectronFeedUrl(bytes);
            // Exactly one of the two is filled: a URL or the reason there is none.
            FUZZ_CHECK(feed.url.empty() != feed.error.empty());
            if (!feed.url.empty()) FUZZ_CHECK(feed.url.starts_with("http"));
            break;
        }
        case 3:
            CheckResult(pivra::ParseAppStoreLookup(bytes, "com.example.app"));
            break;
        default: {
            // The first newline separates two versions: "1.2\n1.10" gives a = "1.2" and b =
            // "1.10". Without a newline, a is the whole input and b is empty.
            const std::size_t cut = bytes.find('\n');
            const std::string_view a = bytes.substr(0, cut);
            const std::string_view b = cut == std::string_view::npos ? "" : bytes.substr(cut + 1);
            // Swapping the arguments must reverse the order, or keep a tie a tie, whatever the
            // bytes are.
            FUZZ_CHECK(Sign(pivra::CompareVersions(a, b)) == -Sign(pivra::CompareVersions(b, a)));
            FUZZ_CHECK(pivra::CompareVersions(a, a) == 0);
            FUZZ_CHECK(Sign(pivra::CompareSemanticVersions(a, b)) ==
                       -Sign(pivra::CompareSemanticVersions(b, a)));
            FUZZ_CHECK(pivra::CompareSemanticVersions(a, a) == 0);
            break;
        }
    }
    return 0;
}
