#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scanner/app_record.h"

namespace pivra {

class InfoDictionary;

// At most this many components are kept per bundle; the rest are dropped.
inline constexpr std::size_t kMaxComponents = 256;
// A component's texts (name, identifier, version, path) are cut to this many bytes.
inline constexpr std::size_t kMaxComponentText = 512;

// The kind names, as written to the outputs.
namespace component_kind {
inline constexpr const char* kFramework = "Framework";
inline constexpr const char* kLibrary = "Library";
inline constexpr const char* kHelperApp = "HelperApp";
inline constexpr const char* kLoginItem = "LoginItem";
inline constexpr const char* kPrivilegedHelper = "PrivilegedHelper";
inline constexpr const char* kSystemExtension = "SystemExtension";
inline constexpr const char* kXpcService = "XPCService";
inline constexpr const char* kAppExtension = "AppExtension";
}  // namespace component_kind

// Fills the components fields of `facts` for the bundle at `path` (no trailing "/"), whose
// info dictionary is `info`: the frameworks, libraries and helper apps of Contents/Frameworks,
// the helpers, login items, privileged helpers, system extensions, XPC services and app
// extensions, each folder in name order; the Electron and Chromium versions; the updater's
// feed and whether its updates are signed. Only property lists are read; a link that leads out
// of the bundle is not followed (its component is listed by name alone). Never fails.
void ProbeComponents(const std::string& path, const InfoDictionary& info, AppFacts& facts);

// An Electron version as the table writes it: three numbers without leading zeros ("1.0" ->
// "1.0.0", "v28.01.0" -> "28.1.0"), a pre-release kept, build metadata dropped. A text whose
// numbers are not plain digits is kept as it is; an over-long one gives "".
std::string NormalElectronVersion(std::string_view version);

// The Chromium version an Electron release ships, from the table of known releases (looked up
// by the normal form, so "1.0" finds 1.0.0); empty for a version the table does not know.
std::string_view ChromiumForElectron(std::string_view electronVersion);

// True for a feed address that is fetched over plain http (scheme in any case, blanks
// before it ignored).
bool IsInsecureFeed(std::string_view url);

// The updater framework the bundle carries (Sparkle or Squirrel), or null.
const Component* UpdaterFramework(const AppFacts& facts);

}  // namespace pivra
