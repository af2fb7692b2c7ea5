/*
 * Puts files, links, folder chains and whole app bundles on disk for tests, reporting failed
 * system calls as failures of the current test instead of returning them. The path helpers make
 * missing parents through MakeDirs, so callers can name deep paths in any order. BundleBuilder
 * only collects keys and files in memory; Build() then writes Info.plist and after it the
 * collected files.
 */
#include "tests/support/bundle_builder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

#include "bundle_writers/sparse_image.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace pivra::testing {

namespace {

// Gives "" for a name without a slash and for an entry directly under the root, which MakeDirs
// takes as nothing to make: "/tmp/a" gives "/tmp", "/tmp" gives "".
std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp fills in the X's in place, so the pattern has to be a writable string. An empty
    // TMPDIR counts as unset; otherwise the folder would land in the root.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pivra-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
    }
    path_ = pattern;
}

// The size check keeps rm away from an empty path and from "/".
TempDir::~TempDir() {
    // rm copes with trees deeper than the path length limit and with unreadable folders.
    if (path_.size() > 1) RunProcess("/bin/rm", {"-rf", path_});
}

std::string TempDir::operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

// Climbs to the nearest level that exists and makes folders on the way back down: with only /tmp
// present, "/tmp/a/b" makes a, then b.
void MakeDirs(const std::string& path) {
    if (path.empty()) return;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return;
    MakeDirs(ParentOf(path));
    // EEXIST is fine: another thread may have made the folder since the stat, and for "x/a/" the
    // parent call has just made "x/a".
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        ADD_FAILURE() << "mkdir " << path << ": " << std::strerror(errno);
    }
}

// A missing file and an empty one both give "", as inserting an unopened stream's buffer adds no
// characters.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    MakeDirs(ParentOf(path));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
        return;
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked, so each round goes on from what is done. Empty input
    // skips the loop and leaves an empty file.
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

// The target is stored as given and not looked up, so dangling and looping links can be made too.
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

// Each call names a single folder relative to an open descriptor, so no path grows with the depth.
// The parent is closed once its child has been opened, which keeps the number of open descriptors
// constant. A depth of 0 puts "f" in the root folder itself.
void MakeFolderChain(const std::string& root, int depth, const std::string& name,
                     std::size_t fileBytes) {
    MakeDirs(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int k = 0; k < depth && fd >= 0; ++k) {
        ::mkdirat(fd, name.c_str(), 0755);
        // Covers a failed mkdirat as well: -1 ends the loop and is reported below, while a folder
        // that was already there is simply entered.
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
        // Sets the size without writing data, so a large file is quick to make; it reads as zeros.
        if (fileBytes > 0 && ::ftruncate(file, static_cast<off_t>(fileBytes)) != 0) {
            ADD_FAILURE() << "ftruncate failed";
        }
        ::close(file);
    }
    ::close(fd);
}

std::string FixturePath(const std::string& relative) {
    return std::string(PIVRA_FIXTURE_DIR) + "/" + relative;
}

// The fixture is loaded before any folder is made, so an unreadable one leaves nothing at the
// target path.
void WriteCutExecutable(const std::string& path, const std::string& fixture) {
    const auto image = writers::LoadSparseImage(FixturePath("codesign/" + fixture + ".sparse"));
    if (!image) {
        ADD_FAILURE() << "cannot read the fixture " << fixture;
        return;
    }
    MakeDirs(ParentOf(path));
    if (!writers::WriteSparseFile(path, *image)) ADD_FAILURE() << "cannot write " << path;
}

void WriteMachO(const std::string& path, const std::vector<uint32_t>& cpuTypes) {
    WriteFile(path, cpuTypes.size() == 1 ? MachOThin(cpuTypes[0], 0xFEEDFACF, 4096)
                                         : MachOFat(cpuTypes, 0xCAFEBABE, 4096));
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
// Read only in Build(), so it may come before or after the keys are set.
BundleBuilder& BundleBuilder::BinaryInfo(bool binary) {
    binary_ = binary;
    return *this;
}
// Takes precedence over the collected keys and BinaryInfo(). A flag marks it rather than the bytes
// being non-empty, so RawInfo("") writes an empty Info.plist.
BundleBuilder& BundleBuilder::RawInfo(std::string bytes) {
    rawInfo_ = std::move(bytes);
    useRaw_ = true;
    return *this;
}
// Wins over RawInfo() as well, whichever is called first, and no setter turns the file back on.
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
// Entries are kept in call order and written over each other, so the last one for a path wins. One
// for "Contents/Info.plist" replaces the generated file, which is written earlier.
BundleBuilder& BundleBuilder::File(const std::string& relative, std::string bytes) {
    files_.emplace_back(relative, std::move(bytes));
    return *this;
}

// Contents/MacOS is made even when no executable was added. The builder is left unchanged, so it
// can build again; files already in the folder under other names stay.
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

// The thread gets its own copy of the body and a share of the promise. It is detached and may
// still be inside set_value when the wait here returns, so a promise on this stack could be
// destroyed under it.
bool RunOnWorkerStack(const std::function<void()>& body, std::size_t stackBytes) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (!StartDetachedThread(
            [body, done] {
                body();
                done->set_value();
            },
            stackBytes)) {
        // Returns before the wait, which would never end with no thread to fulfil the promise.
        return false;
    }
    // Waiting for the body to finish lets it use the caller's locals by reference.
    finished.wait();
    return true;
}

}  // namespace pivra::testing
