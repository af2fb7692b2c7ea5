#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Property lists (XML or binary) from untrusted files, through libplist. The shape of the
// input is checked before libplist sees it: its parser, writer and free all recurse per
// nesting level, and its binary reader expands shared references into copies, so a deep or
// self-multiplying list could exhaust a worker's 1 MiB stack or the memory.
namespace pivra {

inline constexpr std::size_t kMaxPlistBytes = 8 * 1024 * 1024;
// Containers inside containers; real property lists stay below ten.
inline constexpr int kMaxPlistDepth = 128;
// Nodes of a binary list after its shared references are expanded.
inline constexpr uint64_t kMaxPlistNodes = 100'000;

// NulInText: UTF-16 text holding U+0000, on which libplist aborts when it is a dictionary key.
enum class PlistCheck { Ok, Empty, TooLarge, TooDeep, TooManyNodes, Malformed, NulInText };

// Checks the nesting depth (and for binary lists the reference graph: ranges, cycles and
// expanded size) without recursion. Ok does not promise that libplist will parse it.
PlistCheck CheckPlistShape(std::string_view bytes);

struct PlistDeleter {
    void operator()(void* node) const;
};
// A parsed list (libplist's plist_t).
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Parses XML or binary bytes; null when the check fails or libplist refuses. `check`, when
// given, receives the reason (Malformed when libplist refused a list that passed the check).
PlistPtr ParsePlist(std::string_view bytes, PlistCheck* check = nullptr);
// The same with another size cap, for the few lists that are larger by nature (a resource
// seal lists every file of an app).
PlistPtr ParsePlist(std::string_view bytes, PlistCheck* check, std::size_t maxBytes);

// The list as XML text in the layout plutil writes. Empty for a null node.
std::string PlistToXml(const void* node);

// The text form of one value: a string as it is ("Unnamed" when empty), a boolean "1"/"0",
// an integer in decimal, a real in shortest decimal form, a date "YYYY-MM-DD hh:mm:ss +0000",
// data as "<hex>", an array "(a, b)" and a dictionary "{key = value; ...}".
std::string PlistValueText(const void* node);

// What `plutil -convert xml1 -o - FILE` prints for FILE: the XML text, or an error line of the
// tool's form "FILE: Property List error: ...".
std::string PlutilXmlText(const std::string& file);

}  // namespace pivra
