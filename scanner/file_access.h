#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// File-system reads for the probes. Bundles are untrusted: files are opened without blocking
// (a FIFO cannot hang a worker) and read only when they are regular files of bounded size.
namespace pivra {

inline constexpr int64_t kPathMissing = -1;  // nothing there, or a link that leads nowhere
inline constexpr int64_t kPathIsFolder = -2;

// The size of what `path` leads to (links followed): its byte count, kPathMissing, or
// kPathIsFolder for a folder (a folder has no size of its own in any probe rule).
int64_t PathSize(const std::string& path);

// True when `path` is a folder (links followed).
bool IsFolder(const std::string& path);

// The modification time of what `path` leads to (links followed), or nullopt.
std::optional<std::time_t> ModificationTime(const std::string& path);

enum class ReadStatus { Ok, Missing, NotRegular, TooLarge, ReadError };

// Reads a whole regular file (links followed) of at most `maxBytes` bytes.
ReadStatus ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out);

// Reads at most `maxBytes` from the start of a regular file (links followed): CannotOpen for
// a file that is not regular or does not open, ReadError when reading fails.
enum class PrefixStatus { Ok, CannotOpen, ReadError };
PrefixStatus ReadFilePrefix(const std::string& path, std::size_t maxBytes, std::string& out);

}  // namespace pivra
