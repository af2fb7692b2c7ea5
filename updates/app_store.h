#pragma once

#include <string>
#include <string_view>

#include "updates/feed_result.h"

// The App Store's public lookup by bundle identifier.
namespace pivra {

// https://itunes.apple.com/lookup?bundleId=ID&country=CC; the identifier is percent-encoded
// and the country is a two-letter code ("us" when `country` is not one).
std::string AppStoreLookupUrl(std::string_view bundleId, std::string_view country);

// The country of a locale identifier ("de_DE.UTF-8" -> "de", "en-GB" -> "gb"); "us" when it
// names none.
std::string AppStoreCountry(std::string_view localeIdentifier);

// results[0].version of the lookup's answer.
FeedResult ParseAppStoreLookup(std::string_view bytes);

}  // namespace pivra
