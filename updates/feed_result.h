#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf16.h"

// What a source's parser makes of a feed's bytes: the newest version the Mac could install,
// or why there is none.
namespace pivra {

// Version texts longer than this are refused: no real version comes near it.
inline constexpr std::size_t kMaxVersionLength = 256;

struct FeedResult {
    bool ok = false;
    // What is compared with the installed version; empty when ok: the feed offers nothing
    // this Mac follows (every item in another channel), so the app is as new as it can be.
    std::string version;
    std::string shown;  // what people read (the short version where the feed has one)
    std::string error;  // when !ok: why, in a few words
};

inline FeedResult NothingOffered() {
    FeedResult r;
    r.ok = true;
    return r;
}

inline FeedResult FeedFailure(std::string error) {
    FeedResult r;
    r.error = std::move(error);
    return r;
}

// Empty when `version` can be shown and compared: 1 to kMaxVersionLength bytes of valid UTF-8
// without control characters. Otherwise the reason, naming `what` ("sparkle:version").
std::string VersionProblem(std::string_view version, std::string_view what);

// Leading and trailing white space removed.
std::string_view TrimSpace(std::string_view text);

}  // namespace pivra
