#include "tests/support/bundle_builder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>

#include "platform/process.h"
#include "platform/thread.h"

namespace pivra::testing {

namespace {

void PutBigEndian32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
void PutLittleEndian32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pivra-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // rm copes with trees deeper than the path length limit and with unreadable folders.
    if (path_.size() > 1) RunProcess("/bin/rm", {"-rf", path_});
}

std::string TempDir::operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

void MakeDirs(const std::string& path) {
    if (path.empty()) return;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return;
    MakeDirs(ParentOf(path));
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        ADD_FAILURE() << "mkdir " << path << ": " << std::strerror(errno);
    }
}

void WriteFile(const std::string& path, std::string_view bytes) {
    MakeDirs(ParentOf(path));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
        return;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ADD_FAILURE() << "write " << path << ": " << std::strerror(errno);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void MakeSymlink(const std::string& target, const std::string& link) {
    MakeDirs(ParentOf(link));
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        ADD_FAILURE() << "symlink " << link << ": " << std::strerror(errno);
    }
}

void MakeFifo(const std::string& path) {
    MakeDirs(ParentOf(path));
    if (::mkfifo(path.c_str(), 0644) != 0) {
        ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
    }
}

void MakeFolderChain(const std::string& root, int depth, const std::string& name,
                     std::size_t fileBytes) {
    MakeDirs(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int k = 0; k < depth && fd >= 0; ++k) {
        ::mkdirat(fd, name.c_str(), 0755);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) {
        ADD_FAILURE() << "folder chain below " << root << " failed";
        return;
    }
    const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file >= 0) {
        if (fileBytes > 0 && ::ftruncate(file, static_cast<off_t>(fileBytes)) != 0) {
            ADD_FAILURE() << "ftruncate failed";
        }
        ::close(file);
    }
    ::close(fd);
}

PlistBuilder::PlistBuilder() : dict_(plist_new_dict()) {}
PlistBuilder::~PlistBuilder() {
    plist_free(static_cast<plist_t>(dict_));
}
PlistBuilder::PlistBuilder(const PlistBuilder& other)
    : dict_(plist_copy(static_cast<plist_t>(other.dict_))) {}
PlistBuilder& PlistBuilder::operator=(const PlistBuilder& other) {
    if (this != &other) {
        plist_free(static_cast<plist_t>(dict_));
        dict_ = plist_copy(static_cast<plist_t>(other.dict_));
    }
    return *this;
}

PlistBuilder& PlistBuilder::String(const std::string& key, const std::string& value) {
    plist_dict_set_item(static_cast<plist_t>(dict_), key.c_str(), plist_new_string(value.c_str()));
    return *this;
}
PlistBuilder& PlistBuilder::Bool(const std::string& key, bool value) {
    plist_dict_set_item(static_cast<plist_t>(dict_), key.c_str(), plist_new_bool(value));
    return *this;
}
PlistBuilder& PlistBuilder::Integer(const std::string& key, int64_t value) {
    plist_dict_set_item(static_cast<plist_t>(dict_), key.c_str(),
                        plist_new_uint(static_cast<uint64_t>(value)));
    return *this;
}
PlistBuilder& PlistBuilder::Real(const std::string& key, double value) {
    plist_dict_set_item(static_cast<plist_t>(dict_), key.c_str(), plist_new_real(value));
    return *this;
}
PlistBuilder& PlistBuilder::Strings(const std::string& key,
                                    const std::vector<std::string>& values) {
    plist_t array = plist_new_array();
    for (const auto& v : values) plist_array_append_item(array, plist_new_string(v.c_str()));
    plist_dict_set_item(static_cast<plist_t>(dict_), key.c_str(), array);
    return *this;
}
PlistBuilder& PlistBuilder::Integers(const std::string& key, const std::vector<int64_t>& values) {
    plist_t array = plist_new_array();
    for (auto v : values) plist_array_append_item(array, plist_new_uint(static_cast<uint64_t>(v)));
    plist_dict_set_item(static_cast<plist_t>(dict_), key.c_str(), array);
    return *this;
}
PlistBuilder& PlistBuilder::Dict(const std::string& key, const PlistBuilder& value) {
    plist_dict_set_item(static_cast<plist_t>(dict_), key.c_str(),
                        plist_copy(static_cast<plist_t>(value.dict_)));
    return *this;
}
PlistBuilder& PlistBuilder::Data(const std::string& key, std::string_view bytes) {
    plist_dict_set_item(static_cast<plist_t>(dict_), key.c_str(),
                        plist_new_data(bytes.data(), bytes.size()));
    return *this;
}

std::string PlistBuilder::Xml() const {
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(dict_), &text, &length);
    std::string out(text != nullptr ? text : "", length);
    plist_to_xml_free(text);
    return out;
}

std::string PlistBuilder::Binary() const {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(dict_), &bytes, &length);
    std::string out(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    plist_to_bin_free(bytes);
    return out;
}

std::string MachOThin(uint32_t cpuType, uint32_t magic, std::size_t totalSize) {
    std::string out;
    PutLittleEndian32(out, magic);
    PutLittleEndian32(out, cpuType);
    PutLittleEndian32(out, 3);  // cpu subtype
    if (out.size() < totalSize) out.resize(totalSize, '\0');
    return out;
}

std::string MachOFat(const std::vector<uint32_t>& cpuTypes, uint32_t magic, std::size_t totalSize) {
    std::string out;
    PutBigEndian32(out, magic);
    PutBigEndian32(out, static_cast<uint32_t>(cpuTypes.size()));
    for (std::size_t k = 0; k < cpuTypes.size(); ++k) {
        PutBigEndian32(out, cpuTypes[k]);
        PutBigEndian32(out, 0);                                      // subtype
        PutBigEndian32(out, static_cast<uint32_t>(4096 * (k + 1)));  // offset
        PutBigEndian32(out, 4096);                                   // size
        PutBigEndian32(out, 12);                                     // align
    }
    if (out.size() < totalSize) out.resize(totalSize, '\0');
    return out;
}

std::string FatHeader(uint32_t sliceCount, const std::vector<uint32_t>& cpuTypes) {
    std::string out = MachOFat(cpuTypes);
    std::string count;
    PutBigEndian32(count, sliceCount);
    out.replace(4, 4, count);
    return out;
}

void WriteMachO(const std::string& path, const std::vector<uint32_t>& cpuTypes) {
    WriteFile(path, cpuTypes.size() == 1 ? MachOThin(cpuTypes[0], 0xFEEDFACF, 4096)
                                         : MachOFat(cpuTypes, 0xCAFEBABE, 4096));
}

std::string PngBytes(int width, int height, Rgba colour) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t k = 0; k < pixels.size(); k += 4) {
        std::memcpy(&pixels[k], colour.data(), 4);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << "png size";
        return {};
    }
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << "png write";
        return {};
    }
    out.resize(size);
    return out;
}

std::string LegacyRgbData(int side, Rgba colour, bool it32) {
    std::string out;
    if (it32) out.append(4, '\0');
    const std::size_t count = static_cast<std::size_t>(side) * side;
    for (int channel = 0; channel < 3; ++channel) {
        std::size_t left = count;
        while (left >= 3) {
            const std::size_t run = std::min<std::size_t>(left, 130);
            out += static_cast<char>(run + 125);
            out += static_cast<char>(colour[channel]);
            left -= run;
        }
        if (left > 0) {
            out += static_cast<char>(left - 1);
            out.append(left, static_cast<char>(colour[channel]));
        }
    }
    return out;
}

IcnsBuilder& IcnsBuilder::Chunk(std::string_view type, std::string_view data) {
    return RawChunk(type, static_cast<uint32_t>(data.size() + 8), data);
}

IcnsBuilder& IcnsBuilder::Png(std::string_view type, int side, Rgba colour) {
    return Chunk(type, PngBytes(side, side, colour));
}

IcnsBuilder& IcnsBuilder::Legacy(std::string_view type, int side, Rgba colour) {
    Chunk(type, LegacyRgbData(side, colour, type == "it32"));
    const std::string mask(static_cast<std::size_t>(side) * side, static_cast<char>(colour[3]));
    const std::string_view maskType = type == "is32"   ? "s8mk"
                                      : type == "il32" ? "l8mk"
                                      : type == "ih32" ? "h8mk"
                                                       : "t8mk";
    return Chunk(maskType, mask);
}

IcnsBuilder& IcnsBuilder::RawChunk(std::string_view type, uint32_t declaredLength,
                                   std::string_view data) {
    body_.append(type.substr(0, 4));
    PutBigEndian32(body_, declaredLength);
    body_.append(data);
    return *this;
}

std::string IcnsBuilder::Bytes() const {
    std::string out = "icns";
    PutBigEndian32(out, static_cast<uint32_t>(body_.size() + 8));
    return out + body_;
}

BundleBuilder::BundleBuilder(std::string parent, std::string name)
    : path_(std::move(parent) + "/" + std::move(name)) {}

BundleBuilder& BundleBuilder::Info(const std::string& key, const std::string& value) {
    info_.String(key, value);
    return *this;
}
BundleBuilder& BundleBuilder::InfoBool(const std::string& key, bool value) {
    info_.Bool(key, value);
    return *this;
}
BundleBuilder& BundleBuilder::InfoInt(const std::string& key, int64_t value) {
    info_.Integer(key, value);
    return *this;
}
BundleBuilder& BundleBuilder::InfoStrings(const std::string& key,
                                          const std::vector<std::string>& values) {
    info_.Strings(key, values);
    return *this;
}
BundleBuilder& BundleBuilder::InfoInts(const std::string& key, const std::vector<int64_t>& values) {
    info_.Integers(key, values);
    return *this;
}
BundleBuilder& BundleBuilder::BinaryInfo(bool binary) {
    binary_ = binary;
    return *this;
}
BundleBuilder& BundleBuilder::RawInfo(std::string bytes) {
    rawInfo_ = std::move(bytes);
    useRaw_ = true;
    return *this;
}
BundleBuilder& BundleBuilder::NoInfo() {
    writeInfo_ = false;
    return *this;
}
BundleBuilder& BundleBuilder::Executable(const std::string& name, std::string bytes) {
    return File("Contents/MacOS/" + name, std::move(bytes));
}
BundleBuilder& BundleBuilder::MachO(const std::string& name,
                                    const std::vector<uint32_t>& cpuTypes) {
    return Executable(name, cpuTypes.size() == 1 ? MachOThin(cpuTypes[0], 0xFEEDFACF, 4096)
                                                 : MachOFat(cpuTypes, 0xCAFEBABE, 4096));
}
BundleBuilder& BundleBuilder::Icon(const std::string& fileName, std::string bytes) {
    return File("Contents/Resources/" + fileName, std::move(bytes));
}
BundleBuilder& BundleBuilder::Receipt(std::string bytes) {
    return File("Contents/_MASReceipt/receipt", std::move(bytes));
}
BundleBuilder& BundleBuilder::LaunchAgent(const std::string& fileName, std::string bytes) {
    return File("Contents/Library/LaunchAgents/" + fileName, std::move(bytes));
}
BundleBuilder& BundleBuilder::File(const std::string& relative, std::string bytes) {
    files_.emplace_back(relative, std::move(bytes));
    return *this;
}

std::string BundleBuilder::Build() const {
    MakeDirs(path_ + "/Contents/MacOS");
    if (writeInfo_) {
        WriteFile(path_ + "/Contents/Info.plist",
                  useRaw_ ? rawInfo_ : (binary_ ? info_.Binary() : info_.Xml()));
    }
    for (const auto& [relative, bytes] : files_) WriteFile(path_ + "/" + relative, bytes);
    return path_;
}

std::string LaunchAgentPlist(const std::string& label, const std::string& program) {
    PlistBuilder agent;
    agent.String("Label", label).Strings("ProgramArguments", {program}).Bool("RunAtLoad", true);
    return agent.Xml();
}

}  // namespace pivra::testing

namespace pivra::testing {

bool RunOnWorkerStack(const std::function<void()>& body, std::size_t stackBytes) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (!StartDetachedThread(
            [body, done] {
                body();
                done->set_value();
            },
            stackBytes)) {
        return false;
    }
    finished.wait();
    return true;
}

}  // namespace pivra::testing
