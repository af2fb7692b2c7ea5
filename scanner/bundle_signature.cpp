#include "scanner/bundle_signature.h"

#include <dirent.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "scanner/file_access.h"
#include "scanner/info_plist.h"
#include "scanner/property_list.h"
#include "text/name_fold.h"
#include "text/utf16.h"

namespace pivra {

namespace {

// An executable opened once and read with pread, never as a whole.
class FileSource final : public ByteSource {
  public:
    explicit FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t Size() const override { return size_; }
    std::optional<std::string> Read(uint64_t offset, std::size_t length) override {
        if (offset > size_ || length > size_ - offset) return std::nullopt;
        std::string out(length, '\0');
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n =
                ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            done += static_cast<std::size_t>(n);
        }
        return out;
    }

  private:
    int fd_;
    uint64_t size_;
};

std::string Unsuitable(const std::string& bundlePath) {
    return bundlePath + ": bundle format unrecognized, invalid, or unsuitable";
}

bool UsableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The name the main executable should have: CFBundleExecutable, or without that key the
// bundle's own name less ".app", as macOS takes it. Empty when the key's value would lead out
// of Contents/MacOS/.
std::string WantedExecutableName(const std::string& bundlePath, const InfoDictionary& info) {
    if (info.IsString("CFBundleExecutable")) {
        std::string name = info.Value("CFBundleExecutable");
        return UsableName(name) ? name : std::string();
    }
    std::string_view base = bundlePath;
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    if (const std::size_t slash = base.rfind('/'); slash != std::string_view::npos) {
        base.remove_prefix(slash + 1);
    }
    if (base.size() > 4 && AsciiLower(base.substr(base.size() - 4)) == ".app") {
        base.remove_suffix(4);
    }
    std::string name(base);
    return UsableName(name) ? name : std::string();
}

// The entry of Contents/MacOS/ that is the main executable: the one named `wanted`, else the
// only one whose name differs from it in case or Unicode normalisation alone, as a Mac volume
// would find it after the bundle was copied onto one that tells them apart. Empty when there
// is none, or more than one.
std::string ExecutableEntry(const std::string& folder, const std::string& wanted) {
    struct stat st {};
    if (::lstat((folder + wanted).c_str(), &st) == 0) return wanted;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return {};
    const std::string key = FoldedNameKey(wanted);
    std::string found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || FoldedNameKey(name) != key) continue;
        found = name;
        if (++matches > 1) break;
    }
    ::closedir(dir);
    return matches == 1 ? found : std::string();
}

// The path to open for `path`: itself, or for a link the file it leads to when that lies in
// the bundle. Empty for a link that leads out of the bundle, or nowhere.
std::string PathInsideBundle(const std::string& bundlePath, const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (!S_ISLNK(st.st_mode)) return path;
    char* bundle = ::realpath(bundlePath.c_str(), nullptr);
    char* target = ::realpath(path.c_str(), nullptr);
    std::string inside;
    if (bundle != nullptr && target != nullptr) {
        const std::string prefix = std::string(bundle) + "/";
        if (std::string_view(target).substr(0, prefix.size()) == prefix) inside = target;
    }
    std::free(bundle);
    std::free(target);
    return inside;
}

std::optional<SealedResources> ReadSealedResources(const std::string& bundlePath) {
    std::string bytes;
    if (ReadRegularFile(bundlePath + "/Contents/_CodeSignature/CodeResources", kMaxPlistBytes,
                        bytes) != ReadStatus::Ok) {
        return std::nullopt;
    }
    PlistPtr list = ParsePlist(bytes);
    const auto root = static_cast<plist_t>(list.get());
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    const auto size = [&](const char* key) -> std::optional<std::size_t> {
        const plist_t node = plist_dict_get_item(root, key);
        if (node == nullptr || plist_get_node_type(node) != PLIST_DICT) return std::nullopt;
        return plist_dict_get_size(node);
    };
    SealedResources sealed;
    if (const auto files2 = size("files2")) {
        sealed.version = 2;
        sealed.files = *files2;
        sealed.rules = size("rules2").value_or(0);
        return sealed;
    }
    const auto files = size("files");
    if (!files) return std::nullopt;
    sealed.files = *files;
    sealed.rules = size("rules").value_or(0);
    return sealed;
}

bool TicketStapled(const std::string& bundlePath) {
    std::string head;
    return ReadFilePrefix(bundlePath + "/Contents/CodeResources", 4, head) == PrefixStatus::Ok &&
           head == "s8ch";
}

}  // namespace

BundleSignature GatherBundleSignature(const std::string& bundlePath, bool fullReport) {
    BundleSignature bundle;
    bundle.bundlePath = bundlePath;
    const InfoDictionary info = InfoDictionary::Load(bundlePath);
    const std::string folder = bundlePath + "/Contents/MacOS/";
    const std::string wanted = WantedExecutableName(bundlePath, info);
    const std::string name = wanted.empty() ? wanted : ExecutableEntry(folder, wanted);
    if (name.empty()) {
        bundle.error = Unsuitable(bundlePath);
        return bundle;
    }
    bundle.executablePath = folder + name;
    const std::string path = PathInsideBundle(bundlePath, bundle.executablePath);
    // Only a regular file is opened, and without blocking: a FIFO must not hang a worker.
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        bundle.error = Unsuitable(bundlePath);
        return bundle;
    }
    // The path is a file, not a link (see PathInsideBundle): one put there since is not followed.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        bundle.error = bundlePath + ": " + std::strerror(errno);
        return bundle;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        bundle.error = Unsuitable(bundlePath);
        return bundle;
    }
    FileSource file(fd, static_cast<uint64_t>(st.st_size));
    bundle.embedded = ReadEmbeddedSignature(file);
    if (fullReport && bundle.embedded.status == EmbeddedStatus::Signed) {
        bundle.infoPlistEntries = info.EntryCount();
        bundle.sealedResources = ReadSealedResources(bundlePath);
        bundle.ticketStapled = TicketStapled(bundlePath);
    }
    return bundle;
}

std::optional<std::string> InProcessCodesign(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "-dvvv") {
        return CodesignDisplayReport(GatherBundleSignature(args[1], true));
    }
    if (args.size() == 4 && args[0] == "-d" && args[1] == "--entitlements" && args[2] == ":-") {
        return CodesignEntitlementsReport(GatherBundleSignature(args[3], false));
    }
    return std::nullopt;
}

}  // namespace pivra
