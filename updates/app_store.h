#pragma once

#include <string>
#include <string_view>

#include "updates/feed_result.h"

// The App Store's public lookup by bundle identifier.
namespace pivra {

// https://itunes.apple.com/lookup?bundleId=ID&country=CC&entity=macSoftware; the identifier is
// percent-encoded and the country is a two-letter code ("us" when `country` is not one).
std::string AppStoreLookupUrl(std::string_view bundleId, std::string_view country);

// The country of a locale identifier ("de_DE.UTF-8" -> "de", "en-GB" -> "gb"); "us" when it
// names none.
std::string AppStoreCountry(std::string_view localeIdentifier);

// The version of the lookup's first result that is the Mac app asked for: `kind`
// "mac-software" and `bundleId` the app's (letter case aside). Other entries, such as an iOS
// app of the same identifier listed first, are passed over. Text nested more than
// kMaxFeedNesting deep is refused before it is parsed, and only the fields read are kept.
FeedResult ParseAppStoreLookup(std::string_view bytes, std::string_view bundleId);

}  // namespace pivra
