#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "updates/feed_result.h"

// Sparkle appcasts: RSS whose items carry the Sparkle namespace's version facts.
namespace pivra {

// Feeds with more items than this are refused rather than walked.
inline constexpr std::size_t kMaxAppcastItems = 10'000;
// Elements of any kind (counted before parsing): a real feed's items need a few dozen each.
inline constexpr std::size_t kMaxAppcastElements = 200'000;

struct AppcastOptions {
    // The macOS release the items are judged against ("14.5"); empty when unknown, and then
    // an item's minimum and maximum system versions are not applied.
    std::string systemVersion;
};

// The newest item the Mac could install: items of a named channel (sparkle:channel, which an
// app follows only when it asks to), for another system (sparkle:os other than macos), needing
// a newer or older system (sparkle:minimumSystemVersion / maximumSystemVersion) or without
// sparkle:version are passed over; delta updates never count. sparkle:version and
// sparkle:shortVersionString are read from the enclosure's attributes, else from the item's
// elements. A feed whose every item is in another channel or for another system offers
// nothing (ok, empty version), as Sparkle finds no update there. The encodings XML allows
// in practice are read: UTF-8, UTF-16 and UTF-32 (by byte-order mark or declaration),
// ISO-8859-1 and windows-1252 (by declaration); any other declared encoding and text that is
// not what it declares fail. A document type that declares entities or names an external DTD
// is refused unread, as is a feed of more than kMaxAppcastItems items or kMaxAppcastElements
// elements (refused before the parser builds anything) or an over-long version.
FeedResult ParseAppcast(std::string_view bytes, const AppcastOptions& options = {});

}  // namespace pivra
