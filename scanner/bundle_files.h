#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/code_signature.h"

// Files inside one bundle, opened by a path relative to the bundle folder without ever
// following a link and without leaving the folder: every component is opened with openat and
// O_NOFOLLOW, "." and ".." are refused. What a signature check reads goes through here.
namespace pivra {

// A bundle folder held open; relative paths are resolved below it.
class BundleFolder {
  public:
    explicit BundleFolder(const std::string& path);
    ~BundleFolder();
    BundleFolder(const BundleFolder&) = delete;
    BundleFolder& operator=(const BundleFolder&) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

enum class OpenStatus { Ok, Missing, Link, NotRegular, BadPath, Error };

// True for a relative path of plain components (no "", ".", "..", no leading "/").
bool IsPlainRelativePath(std::string_view path);

// Opens the regular file at `relative` below `folder` for reading (non-blocking, no link
// followed anywhere on the way). On Ok `fd` is open and the caller closes it.
OpenStatus OpenInFolder(int folder, std::string_view relative, int& fd);
// The folder at `relative`, opened with no link followed; -1 when that fails.
int OpenFolderInFolder(int folder, std::string_view relative);
// The text of the link at `relative` (the link itself, not what it leads to).
OpenStatus ReadLinkInFolder(int folder, std::string_view relative, std::string& target);
// What is at `relative`: a regular file, a folder, a link, something else, or nothing.
enum class EntryKind { Missing, File, Folder, Link, Other };
EntryKind KindInFolder(int folder, std::string_view relative);

// A regular file read with pread in large blocks. Size() is the size at opening; Changed()
// tells whether the file has changed size or modification time since.
class DescriptorSource final : public ByteSource {
  public:
    explicit DescriptorSource(int fd);  // takes ownership
    ~DescriptorSource() override;
    DescriptorSource(const DescriptorSource&) = delete;
    DescriptorSource& operator=(const DescriptorSource&) = delete;
    bool ok() const { return ok_; }
    uint64_t Size() const override { return size_; }
    std::optional<std::string> Read(uint64_t offset, std::size_t length) override;
    bool Changed() const;

  private:
    int fd_;
    bool ok_ = false;
    uint64_t size_ = 0;
    int64_t mtime_ = 0;
};

enum class HashStatus { Ok, Missing, Link, NotRegular, TooLarge, Changed, ReadError, Cancelled };
// The digest (OpenSSL's name, "SHA256", ...) of the regular file at `relative`, read in 1 MiB
// blocks; files over `maxBytes` are not read.
HashStatus HashFileInFolder(int folder, std::string_view relative, const char* digest,
                            uint64_t maxBytes, const std::atomic<bool>* cancel, std::string& out);
// Reads a whole regular file of at most `maxBytes` below `folder`.
HashStatus ReadFileInFolder(int folder, std::string_view relative, uint64_t maxBytes,
                            std::string& out);

}  // namespace pivra
