#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "updates/feed_result.h"

// Sparkle appcasts: RSS whose items carry the Sparkle namespace's version facts.
namespace pivra {

// Feeds with more items than this are refused rather than walked.
inline constexpr std::size_t kMaxAppcastItems = 10'000;

// When the Mac's system version is not known (pivra-scan on Linux reading a mounted disk),
// items are judged as if it ran this release: an item that needs a later one cannot be
// installed anywhere yet, and one that needs an earlier one could be.
inline constexpr const char* kAssumedMacOsVersion = "26.0";

struct AppcastOptions {
    std::string systemVersion;  // "14.5"; empty: unknown (kAssumedMacOsVersion)
};

// The newest item the Mac could install: items of a named channel (sparkle:channel), for
// another system (sparkle:os other than macos), needing a newer or older system
// (sparkle:minimumSystemVersion / maximumSystemVersion) or without sparkle:version are passed
// over; delta updates never count. sparkle:version and sparkle:shortVersionString are read
// from the enclosure's attributes, else from the item's elements. A document type that
// declares entities or names an external DTD is refused unread, as is text that is not
// UTF-8, a feed of more than kMaxAppcastItems items or an over-long version.
FeedResult ParseAppcast(std::string_view bytes, const AppcastOptions& options = {});

}  // namespace pivra
