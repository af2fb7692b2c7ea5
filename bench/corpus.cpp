/*
 * Writes a reproducible tree of made-up Mac app bundles to disk for benchmarks. WriteCorpus loads
 * the signature fixtures if asked, draws a file budget for each bundle, then gives every bundle a
 * random generator of its own and calls WriteBundle. That writes the skeleton (Info.plist,
 * executables, icon, seal) and lets BundleWriter fill the rest of the budget. Nearly all output
 * goes through one TreeWriter, which counts what it writes and turns later calls into no-ops after
 * the first failure; only SealOnDisk writes past it, once a bundle is otherwise complete. The
 * order of random draws shapes the tree, so moving one changes what follows it in that bundle.
 */
#include "bench/corpus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>

#include "bench/sample_names.h"
#include "bundle_writers/bytes.h"
#include "bundle_writers/image_writer.h"
#include "bundle_writers/macho_writer.h"
#include "bundle_writers/plist_writer.h"
#include "bundle_writers/signature_writer.h"
#include "bundle_writers/sparse_image.h"
#include "scanner/code_signature.h"

namespace pivra::bench {

namespace {

using writers::PlistBuilder;
using writers::PutBig32;

std::string PlistBytes(const PlistBuilder& plist, bool binary) {
    return binary ? plist.Binary() : plist.Xml();
}

// Signature regions for the executables: the real ones of published executables (a
// Developer ID signature and two ad-hoc ones), and the Developer ID CMS for made-up
// sandboxed signatures. Read from the test fixtures, so the corpus stays the same bytes.
struct SignatureKit {
    // The whole signature region of the Developer ID fixture, put unchanged into executables.
    // `cms` below is one blob taken out of this same region.
    std::string developerId;
    // Two entries, the small fixture's region first. WriteBundle indexes it with a number drawn
    // modulo 2, so the list must keep at least two.
    std::vector<std::string> adhoc;
    std::string cms;
    // Set from the corpus options after loading. When true, the regions above only decide which
    // bundles count as signed: the executables get fresh ad-hoc signatures over their own code,
    // and SealOnDisk seals the bundle.
    bool verifiable = false;
};

// Rebuilds the executable in memory from its sparse fixture and cuts out the embedded signature.
// An image that does not load and one that does not read as signed both give nullopt, so the
// caller cannot tell the two apart.
std::optional<std::string> RegionOf(const std::string& fixture) {
    const auto image = writers::LoadSparseImage(fixture);
    if (!image) return std::nullopt;
    const std::string bytes = writers::FlattenSparseImage(*image, uint64_t{64} << 20);
    MemorySource source(bytes);
    EmbeddedSignature embedded = ReadEmbeddedSignature(source);
    if (embedded.status != EmbeddedStatus::Signed) return std::nullopt;
    return std::move(embedded.region);
}

std::optional<SignatureKit> LoadSignatureKit(const std::string& dir, std::string& error) {
    SignatureKit kit;
    const auto developerId = RegionOf(dir + "/sentry-cli.sparse");
    const auto adhocLarge = RegionOf(dir + "/esbuild-arm64.sparse");
    const auto adhocSmall = RegionOf(dir + "/macos-trash.sparse");
    // Parsed only if the region was found. The check below covers this result too, because
    // SandboxedRegion needs the CMS blob.
    const auto blobs = developerId ? ParseSuperBlob(*developerId) : std::nullopt;
    // All or nothing: if one fixture is missing or unusable there is no kit, and the message names
    // the folder rather than the file. A partial kit would change the mix of signatures without
    // notice.
    if (!developerId || !adhocLarge || !adhocSmall || !blobs || !blobs->cms) {
        error = "cannot read the signature fixtures in " + dir;
        return std::nullopt;
    }
    kit.developerId = *developerId;
    kit.adhoc = {*adhocSmall, *adhocLarge};
    kit.cms = *blobs->cms;
    return kit;
}

// A signature made up around the real CMS: this bundle's identifier, the sandbox entitlement.
std::string SandboxedRegion(const SignatureKit& kit, const std::string& identifier) {
    // Nothing here is computed from an executable: the slot counts are fixed and no code bytes
    // come in. That is why WriteBundle can build the region before it has drawn the executable's
    // size.
    writers::CodeDirectorySpec cd;
    cd.identifier = identifier;
    cd.teamId = "97JCY7859U";
    cd.codeSlots = 16;
    cd.specialSlots = 7;
    return writers::SuperBlob(
        {{writers::kSlotCodeDirectory, writers::CodeDirectoryBlob(cd)},
         {writers::kSlotRequirements, writers::RequirementsBlob()},
         {writers::kSlotEntitlements, writers::EntitlementsBlob(writers::EntitlementsXml(
                                          {{"com.apple.security.app-sandbox", true},
                                           {"com.apple.security.network.client", true}}))},
         {writers::kSlotSignature, writers::Blob(writers::kMagicSignature, kit.cms)}});
}

// An executable of the CPU types with `region` in every slice.
std::string SignedMachO(const std::vector<uint32_t>& cpuTypes, std::size_t totalSize,
                        const std::string& region) {
    // One CPU type gives a plain Mach-O with all of `totalSize` as its code, several give a
    // universal file that shares it out. Division rounds down: 100,000 bytes over three types make
    // 33,333 each. The signature region comes on top of these code bytes.
    if (cpuTypes.size() == 1) {
        writers::MachOSlice slice{cpuTypes[0], 0, region};
        slice.codeBytes = totalSize;
        return writers::MachO64(slice);
    }
    std::vector<writers::MachOSlice> slices;
    for (uint32_t cpu : cpuTypes) {
        slices.emplace_back(cpu, 0, region);
        slices.back().codeBytes = totalSize / cpuTypes.size();
    }
    return writers::Universal(slices);
}

// An executable of the CPU types, every slice signed ad hoc over its own code.
std::string VerifiableMachO(const std::vector<uint32_t>& cpuTypes, std::size_t totalSize) {
    // Each tuple is CPU type, a zero, and the finished signed slice. The slices are signed one by
    // one before they are joined, since each signature covers only its own slice's code.
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> slices;
    for (uint32_t cpu : cpuTypes) {
        writers::SignedSlice slice;
        slice.cpuType = cpu;
        slice.code.assign(totalSize / cpuTypes.size(), '\xC3');
        slices.emplace_back(cpu, 0, writers::SignedMachO64(slice));
    }
    // A single slice is returned as it is, without a universal wrapper, which matches what
    // SignedMachO does for one CPU type.
    if (slices.size() == 1) return std::get<2>(slices[0]);
    return writers::UniversalOf(slices);
}

// Writes straight to a full path, replacing what is there, and does not touch CorpusTotals. So the
// files SealOnDisk rewrites are not counted twice, and the nested framework it adds is not counted
// at all.
void WriteWhole(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string. SealOnDisk meets this for the few bundles
// written without an Info.plist.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Signs the bundle at `bundle` as codesign would: some bundles get a nested framework of
// their own, signed first; then a seal over every file below Contents/ (links by their text,
// the framework by its CDHash) and the main executable, ad hoc, binding Info.plist and the
// seal. So that `--verify` reads and hashes all of it, nested code included.
void SealOnDisk(const std::string& bundle, const std::string& exec,
                const std::vector<uint32_t>& cpus, std::size_t size, bool nestedFramework) {
    namespace fs = std::filesystem;
    // The trailing slash matters: cutting this prefix off a path found below leaves a name
    // relative to Contents, such as "Info.plist", with no leading slash. The seal and the skip
    // list both compare names in that form.
    const std::string contents = bundle + "/Contents/";
    std::vector<std::pair<std::string, std::string>> nested;
    const std::string kit = "Frameworks/Bench Kit.framework";
    if (nestedFramework) {
        writers::SignedBundleSpec fw;
        fw.name = "Bench Kit";
        fw.framework = true;
        fw.executable.identifier = "com.example.benchkit";
        // Takes the size of the bundle's main executable, so the nested code grows and shrinks
        // with it.
        fw.executable.code.assign(size, '\xC5');
        // Twenty resources of 2,000 to 3,843 bytes (2000 + 97 * 19). The differing lengths also
        // give each one a hash of its own.
        for (int k = 0; k < 20; ++k) {
            fw.resources.emplace_back("Resources/kit" + std::to_string(k) + ".json",
                                      std::string(2000 + 97 * k, 'k'));
        }
        const writers::SignedBundleFiles files = writers::SignedBundle(fw);
        for (const auto& [path, bytes] : files.files)
            WriteWhole(contents + kit + "/" + path, bytes);
        // Links come after the files, because WriteWhole creates the folders they sit in. An error
        // is dropped here.
        for (const auto& [path, target] : files.links) {
            std::error_code ignored;
            fs::create_symlink(target, contents + kit + "/" + path, ignored);
        }
        // The outer seal names the framework by this hash, so the framework has to be complete and
        // signed before the walk below starts.
        nested.emplace_back(kit, files.cdhash);
    }
    PlistBuilder listed;
    std::error_code error;
    for (fs::recursive_directory_iterator it(contents, error), end; it != end && !error;
         it.increment(error)) {
        const std::string rel = it->path().string().substr(contents.size());
        // The framework is represented by its CDHash in `nested`. Turning off recursion keeps its
        // files from also being listed one by one.
        if (rel == kit && nestedFramework) {
            it.disable_recursion_pending();
            continue;
        }
        // Left out are the files that cannot or need not be in the seal. The main executable
        // embeds the seal, so listing its hash would be circular; Info.plist is bound by the
        // executable directly. The executable is matched by its full name, so "MacOS/Foo Helper"
        // beside "MacOS/Foo" is still sealed. The rfind calls with position 0 are prefix tests,
        // which cover a folder and everything in it.
        if (rel == "MacOS/" + exec || rel == "Info.plist" || rel == "CodeResources" ||
            rel.rfind("_CodeSignature", 0) == 0 || rel.rfind("_MASReceipt", 0) == 0) {
            continue;
        }
        // Links must be tested first: is_regular_file() follows a link, so a link to a file would
        // otherwise be hashed as the file's contents instead of recorded by its target text. Plain
        // folders match neither branch and get no entry.
        if (it->is_symlink()) {
            listed.Dict(rel,
                        PlistBuilder().String("symlink", fs::read_symlink(it->path()).string()));
        } else if (it->is_regular_file()) {
            const std::string bytes = ReadWhole(it->path().string());
            listed.Dict(rel, PlistBuilder()
                                 .Data("hash", writers::DigestOf("SHA1", bytes))
                                 .Data("hash2", writers::DigestOf("SHA256", bytes)));
        }
    }
    // From here on the sealed files must not change. The seal goes to disk first, possibly over
    // the placeholder WriteBundle left there, and the same string is then bound into every slice.
    const std::string seal = writers::CodeResourcesSealOf(std::move(listed), nested);
    WriteWhole(contents + "_CodeSignature/CodeResources", seal);
    const std::string info = ReadWhole(contents + "Info.plist");
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> slices;
    for (uint32_t cpu : cpus) {
        writers::SignedSlice slice;
        slice.cpuType = cpu;
        // Divides by the number of CPU types, so `cpus` must not be empty. WriteBundle ensures
        // this by calling only for bundles with a signature region, and it sets one only when
        // there are CPU types.
        slice.code.assign(size / cpus.size(), '\xC3');
        slice.infoPlist = info;
        slice.codeResources = seal;
        slices.emplace_back(cpu, 0, writers::SignedMachO64(slice));
    }
    // Replaces the executable written earlier by WriteBundle, this time signed with Info.plist and
    // the seal bound in.
    WriteWhole(contents + "MacOS/" + exec,
               slices.size() == 1 ? std::get<2>(slices[0]) : writers::UniversalOf(slices));
}

// A sealed-resources list whose size follows `seed` (without drawing from the bundle's random
// numbers, which would change the rest of the tree).
std::string SealedResourcesPlist(std::size_t seed) {
    // Gives 5 to 40 entries: a seed of 2000 leaves 20 modulo 36, so 25 entries. Each has a 20-byte
    // value made of its own index, not the hash of a real file. The same lists serve as both the
    // old and the new pair of keys.
    PlistBuilder files, rules;
    const auto count = static_cast<int64_t>(5 + seed % 36);
    for (int64_t i = 0; i < count; ++i) {
        files.Data("Resources/file" + std::to_string(i), std::string(20, static_cast<char>(i)));
    }
    for (const char* rule : {"^.*", "^.*\\.lproj/", "^Info\\.plist$", "^Resources/"}) {
        rules.Bool(rule, true);
    }
    PlistBuilder root;
    root.Dict("files", files).Dict("files2", files).Dict("rules", rules).Dict("rules2", rules);
    return root.Xml();
}

// Printable filler for ordinary files, built once.
const std::string& Filler() {
    // A fixed seed, independent of the corpus seed, makes these 65,536 bytes the same in every
    // run. Because the text is shared, writing filler draws nothing from a bundle's generator.
    static const std::string filler = [] {
        std::string text;
        Rng rng(42);
        constexpr std::string_view kAlphabet =
            "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 {}();=\"\n";
        text.reserve(64 * 1024);
        while (text.size() < 64 * 1024) text += kAlphabet[rng.Next() % kAlphabet.size()];
        return text;
    }();
    return filler;
}

class TreeWriter {
  public:
    // Keeps a reference to `totals`, which must outlive the writer. The root folder itself must
    // already exist, since Dir creates only what lies below it.
    TreeWriter(std::string root, CorpusTotals& totals) : root_(std::move(root)), totals_(totals) {}

    // The error is sticky: once set, Dir, File, Link and SetTime return at once. Callers can
    // therefore issue a long run of writes and check only in their loops and at the end.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& root() const { return root_; }

    // Creates `rel` and its parents below the root.
    void Dir(const std::string& rel) {
        // `made_` saves a system call for each folder already seen and keeps the folder count
        // right, since nearly every file asks for its parents again.
        if (!ok() || rel.empty() || made_.count(rel) != 0) return;
        const std::size_t slash = rel.rfind('/');
        // Recurses toward the root first: "Games/Emulators" makes "Games", then itself. If a
        // parent fails, the mkdir below fails as well, but Fail keeps the parent's message.
        if (slash != std::string::npos) Dir(rel.substr(0, slash));
        const std::string full = root_ + "/" + rel;
        if (::mkdir(full.c_str(), 0755) != 0 && errno != EEXIST) {
            Fail("cannot create folder " + full);
            return;
        }
        made_.insert(rel);
        ++totals_.folders;
    }

    void File(const std::string& rel, std::string_view bytes) {
        if (!ok()) return;
        Parent(rel);
        const std::string full = root_ + "/" + rel;
        const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            Fail("cannot create " + full);
            return;
        }
        std::size_t done = 0;
        // write() may take only part of the buffer, so the loop goes on from `done`. An
        // interrupted call is retried; another error, or no progress, leaves `done` short, which
        // the check after the loop reports.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // close() stands first in the condition so that it runs even after a short write; swapped,
        // the || would skip it and leak the descriptor. It can also report a write error of its
        // own.
        if (::close(fd) != 0 || done != bytes.size()) {
            Fail("cannot write " + full);
            return;
        }
        ++totals_.files;
        totals_.bytes += static_cast<int64_t>(bytes.size());
    }

    // A file of `size` filler bytes.
    void Filled(const std::string& rel, std::size_t size) {
        const std::string& filler = Filler();
        // Up to 65,536 bytes are written from a view of the shared text without a copy. Larger
        // files repeat it: 100,000 bytes are one full block and then its first 34,464 bytes.
        if (size <= filler.size()) {
            File(rel, std::string_view(filler).substr(0, size));
            return;
        }
        std::string bytes;
        bytes.reserve(size);
        while (bytes.size() < size)
            bytes.append(filler, 0, std::min(filler.size(), size - bytes.size()));
        File(rel, bytes);
    }

    void Link(const std::string& target, const std::string& rel) {
        if (!ok()) return;
        Parent(rel);
        const std::string full = root_ + "/" + rel;
        // The arguments run as in symlink(2), target first, and the target need not exist. Unlike
        // Dir and File, an entry already at `rel` is an error, so the output folder must not
        // already hold a corpus.
        if (::symlink(target.c_str(), full.c_str()) != 0) {
            Fail("cannot create link " + full);
            return;
        }
        ++totals_.links;
    }

    void SetTime(const std::string& rel, std::time_t when) {
        if (!ok()) return;
        const std::string full = root_ + "/" + rel;
        // Sets access and modification time alike. With the no-follow flag, a link would get the
        // time itself rather than its target.
        const timespec times[2] = {{when, 0}, {when, 0}};
        if (::utimensat(AT_FDCWD, full.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            Fail("cannot set the time of " + full);
        }
    }

  private:
    void Parent(const std::string& rel) {
        const std::size_t slash = rel.rfind('/');
        if (slash != std::string::npos) Dir(rel.substr(0, slash));
    }
    void Fail(std::string message) {
        // Keeps the first failure, since later ones usually follow from it. Reads errno, so call
        // it directly after the failed system call.
        if (error_.empty()) error_ = message + ": " + std::strerror(errno);
    }

    std::string root_;
    CorpusTotals& totals_;
    // Paths relative to the root, as passed to Dir. Holds only folders this run has created or
    // found in place.
    std::unordered_set<std::string> made_;
    std::string error_;
};

// ---------------------------------------------------------------------------------------------
// One bundle

// Sizes of ordinary files: most are small, a few tens of kilobytes.
std::size_t FileSize(Rng& rng) {
    // The thresholds are cumulative: 80% of the draws fall in the first band, 19% in the second
    // and 1% in the last, which reaches 49,152 bytes.
    const double u = rng.Unit();
    if (u < 0.80) return static_cast<std::size_t>(rng.Range(0, 600));
    if (u < 0.99) return static_cast<std::size_t>(rng.Range(600, 4096));
    return static_cast<std::size_t>(rng.Range(4096, 48 * 1024));
}

struct FileStyle {
    std::array<std::string_view, 4> stems;
    std::array<std::string_view, 4> extensions;
    std::array<std::string_view, 4> folders;
};

constexpr FileStyle kImageStyle = {{"icon", "toolbar", "badge", "background"},
                                   {".png", "@2x.png", ".pdf", ".tiff"},
                                   {"Images", "Icons", "Toolbar", "Artwork"}};
constexpr FileStyle kCodeStyle = {{"index", "util", "core", "module"},
                                  {".js", ".json", ".d.ts", ".map"},
                                  {"lib", "dist", "src", "build"}};
constexpr FileStyle kDataStyle = {{"data", "preset", "template", "sample"},
                                  {".plist", ".xml", ".dat", ".json"},
                                  {"Presets", "Templates", "Samples", "Data"}};
constexpr FileStyle kHeaderStyle = {{"Types", "Manager", "Controller", "View"},
                                    {".h", ".h", ".swiftmodule", ".modulemap"},
                                    {"Headers", "Modules", "PrivateHeaders", "include"}};
constexpr FileStyle kPythonStyle = {{"__init__", "utils", "config", "base"},
                                    {".py", ".pyc", ".txt", ".so"},
                                    {"site-packages", "encodings", "json", "email"}};

class BundleWriter {
  public:
    // The generator is taken by value, so the writer goes on with a copy. Code that writes the
    // same bundle must draw through rng(); using its own original beside it would repeat the same
    // numbers.
    BundleWriter(TreeWriter& tree, Rng rng, double scale) : tree_(tree), rng_(rng), scale_(scale) {}

    // Writes `count` files below `dir`: some directly, the rest in sub-folders down to
    // `depth` levels.
    void Tree(const std::string& dir, int64_t count, int depth, const FileStyle& style) {
        if (count <= 0) return;
        tree_.Dir(dir);
        // At depth 0 there is no level left, so all files go here, which ends the recursion. Above
        // that, at most 80 stay and the remainder goes one level down.
        const int64_t direct = depth == 0 ? count : std::min<int64_t>(count, rng_.Range(6, 80));
        for (int64_t i = 0; i < direct && tree_.ok(); ++i) {
            // The running index keeps names apart even when stem and extension repeat, so no file
            // overwrites another and the file count stays true.
            std::string name = std::string(rng_.Pick(style.stems)) + "_" + std::to_string(i) +
                               std::string(rng_.Pick(style.extensions));
            tree_.Filled(dir + "/" + name, FileSize(rng_));
        }
        int64_t rest = count - direct;
        if (rest <= 0) return;
        // Never more sub-folders than files left, so that each gets at least one.
        const int64_t subs = std::min<int64_t>(rest, rng_.Range(2, 6));
        for (int64_t s = 0; s < subs; ++s) {
            // Splits what is left evenly over the folders still to come, and the last takes the
            // remainder. 70 files in 3 folders become 23, 23 and 24, so no file is lost to
            // rounding.
            const int64_t share = s + 1 == subs ? rest : rest / (subs - s);
            rest -= share;
            std::string sub = std::string(rng_.Pick(style.folders)) + "-" + std::to_string(s);
            Tree(dir + "/" + sub, share, depth - 1, style);
        }
    }

    // Filler for the files a bundle holds besides its skeleton; returns the files written.
    int64_t Group(const std::string& contents, int64_t count, bool electron) {
        // One roll picks the kind of group, and the order of the tests matters. In an Electron
        // bundle everything below 0.45 becomes a package, so the language branch is never reached.
        // Elsewhere, once the languages run out, rolls below 0.30 fall through to the framework
        // branch, whose share then grows from 0.25 to 0.55.
        const double u = rng_.Unit();
        if (electron && u < 0.45) {
            const std::string pkg = "node_modules/" + std::string(rng_.Pick(kNameWords)) + "-" +
                                    std::to_string(groups_++);
            std::string base = contents + "/Resources/app.asar.unpacked/" + pkg;
            tree_.Filled(base + "/package.json", static_cast<std::size_t>(rng_.Range(200, 1500)));
            Tree(base, count - 1, 4, kCodeStyle);
            return count;
        }
        // Each language is used once per bundle, in list order, so two groups never write to the
        // same .lproj folder.
        if (u < 0.30 && nextLanguage_ < kLanguages.size()) {
            const std::string dir =
                contents + "/Resources/" + std::string(kLanguages[nextLanguage_++]) + ".lproj";
            tree_.Filled(dir + "/Localizable.strings", FileSize(rng_));
            // Starts at 1 for the strings file. A group of 20 thus holds that file, 11 nibs and 8
            // files in the storyboard folder.
            int64_t written = 1;
            for (; written < count && written < 12; ++written) {
                tree_.Filled(dir + "/View" + std::to_string(written) + ".nib", FileSize(rng_));
            }
            if (written < count) {
                Tree(dir + "/Main.storyboardc", count - written, 1, kDataStyle);
            }
            return count;
        }
        if (u < 0.55) {
            // `groups_` is shared by the kinds of group that number their folders, which keeps
            // those names unique within the bundle. Only the very first group may go without a
            // number, giving "FooKit", while a later one reads "FooKit3".
            const std::string name = std::string(rng_.Pick(kNameWords)) + "Kit" +
                                     (groups_ == 0 ? "" : std::to_string(groups_));
            ++groups_;
            Framework(contents + "/Frameworks/" + name + ".framework", name, count);
            return count;
        }
        if (u < 0.65) {
            const std::string name =
                std::string(rng_.Pick(kNameWords)) + "Extension" + std::to_string(groups_++);
            const std::string dir = contents + "/PlugIns/" + name + ".appex/Contents";
            PlistBuilder info;
            info.String("CFBundleIdentifier", "com.example.extension." + name)
                .String("CFBundleExecutable", name)
                .String("CFBundlePackageType", "XPC!");
            tree_.File(dir + "/Info.plist", PlistBytes(info, rng_.Chance(50)));
            tree_.File(dir + "/MacOS/" + name, MachO({kCpuX86_64, kCpuArm64}, 8192));
            // Two files, Info.plist and the binary, are already written. With a count of 2 or
            // less, Tree gets nothing to do and returns without making the folder.
            Tree(dir + "/Resources", count - 2, 2, kImageStyle);
            return count;
        }
        if (u < 0.72) {
            Tree(contents + "/Resources/lib/python3.11/" + std::to_string(groups_++), count, 3,
                 kPythonStyle);
            return count;
        }
        if (u < 0.80) {
            Tree(contents + "/Resources/" + std::string(rng_.Pick(kDataStyle.folders)) + "-" +
                     std::to_string(groups_++),
                 count, 5, kDataStyle);
            return count;
        }
        Tree(contents + "/Resources/" + std::string(rng_.Pick(kImageStyle.folders)) + "-" +
                 std::to_string(groups_++),
             count, 2, kImageStyle);
        // As in the branches above, the requested count is returned, which makes the caller's
        // remainder end at exactly zero. A framework or extension asked for 1 file still writes
        // its 2 basic ones.
        return count;
    }

    // A versioned framework with the links the real ones carry.
    void Framework(const std::string& dir, const std::string& name, int64_t count) {
        const std::string a = dir + "/Versions/A";
        tree_.File(a + "/" + name, MachO({kCpuX86_64, kCpuArm64}, ExecutableSize()));
        PlistBuilder info;
        info.String("CFBundleIdentifier", "com.example.framework." + name)
            .String("CFBundleExecutable", name)
            .String("CFBundlePackageType", "FMWK")
            .String("CFBundleShortVersionString", "1.0");
        tree_.File(a + "/Resources/Info.plist", PlistBytes(info, rng_.Chance(50)));
        // Relative targets resolve from the folder that holds the link, hence plain "A" here and
        // "Versions/Current/..." one level up. Links are tallied separately and do not use up
        // `count`.
        tree_.Link("A", dir + "/Versions/Current");
        tree_.Link("Versions/Current/" + name, dir + "/" + name);
        tree_.Link("Versions/Current/Resources", dir + "/Resources");
        // Takes off the binary and Info.plist. With a count of 42, 40 remain: 10 become headers
        // and 30 go to the assets.
        const int64_t rest = count - 2;
        if (rest <= 0) return;
        const int64_t headers = rest / 4;
        // The Headers link is made only if there are headers; otherwise it would point at a folder
        // that is never created.
        if (headers > 0) {
            tree_.Link("Versions/Current/Headers", dir + "/Headers");
            Tree(a + "/Headers", headers, 1, kHeaderStyle);
        }
        Tree(a + "/Resources/Assets", rest - headers, 3, kImageStyle);
    }

    std::size_t ExecutableSize() {
        // The scale shrinks executables but never enlarges them, and not below a twentieth. A draw
        // of 100,000 at scale 0.5 gives 50,064 bytes.
        const double factor = std::clamp(scale_, 0.05, 1.0);
        return static_cast<std::size_t>(static_cast<double>(rng_.Range(8 * 1024, 160 * 1024)) *
                                        factor) +
               64;
    }

    Rng& rng() { return rng_; }

  private:
    TreeWriter& tree_;
    Rng rng_;
    double scale_;
    std::size_t nextLanguage_ = 0;
    int groups_ = 0;
};

// Turns a display name into text for identifiers, file names and feed addresses: "Foo Bar & Co"
// becomes "foobarco". Only ASCII letters change case; the bytes of other UTF-8 characters pass
// through as they are.
std::string Lower(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '"' || c == '\\' || c == '&') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

std::string VersionText(Rng& rng) {
    std::string v = std::to_string(rng.Range(1, 30)) + "." + std::to_string(rng.Range(0, 12));
    if (rng.Chance(60)) v += "." + std::to_string(rng.Range(0, 9));
    return v;
}

struct Placement {
    std::string folder;  // "" for the root, else a sub-folder of it
};

// Everything of one bundle except its filler.
struct BundlePlan {
    std::string rel;  // below the corpus root, e.g. "Utilities/Foo.app"
    std::string name;
    // The target for the whole bundle, skeleton included. The skeleton is written in full even if
    // it exceeds this number, and then no filler follows.
    int64_t files = 0;
    std::string feedUrl;  // the update check's benchmark: every bundle's SUFeedURL
};

void WriteBundle(TreeWriter& tree, const BundlePlan& plan, Rng rng, double scale, std::time_t date,
                 const SignatureKit* kit) {
    // `rng` is copied into the writer here. All later draws go through `r`, which refers to that
    // copy, so the skeleton and the filler share one sequence.
    BundleWriter bundle(tree, rng, scale);
    Rng& r = bundle.rng();
    const std::string contents = plan.rel + "/Contents";
    // Counts skeleton files against the plan. Whoever adds a file below must count it too, or the
    // filler makes the bundle that much larger.
    int64_t written = 0;
    auto count = [&](int64_t n) { written += n; };

    const bool knownVendor = r.Chance(45);
    const Vendor& vendor = knownVendor ? r.Pick(kKnownVendors) : r.Pick(kUnknownVendors);
    const bool electron = r.Chance(8);
    std::string exec = plan.name;
    exec.erase(std::remove(exec.begin(), exec.end(), '\t'), exec.end());
    if (exec.empty()) exec = "main";

    // Info.plist
    PlistBuilder info;
    // The shares are 40% with both names, 56% with the bundle name only, 3% with neither and 1%
    // with an empty display name, so that a reader's fallbacks all get exercised.
    const double nameRoll = r.Unit();
    if (nameRoll < 0.40) {
        info.String("CFBundleDisplayName", plan.name).String("CFBundleName", plan.name);
    } else if (nameRoll < 0.96) {
        info.String("CFBundleName", plan.name);
    } else if (nameRoll < 0.99) {
        // Named after its folder.
    } else {
        info.String("CFBundleDisplayName", "");
    }
    if (r.Chance(95)) info.String("CFBundleShortVersionString", VersionText(r));
    info.String("CFBundleVersion", std::to_string(r.Range(1, 99999)));
    if (r.Chance(98)) {
        info.String("CFBundleIdentifier", std::string(vendor.idPrefix) + "." + Lower(plan.name));
    }
    const bool electronByName = electron && r.Chance(15);
    info.String("CFBundleExecutable", electronByName ? "Electron" : exec);
    // From here on the binary, icon and helper names follow the new name and agree with the
    // Info.plist value set above.
    if (electronByName) exec = "Electron";
    info.String("CFBundlePackageType", "APPL")
        .String("CFBundleInfoDictionaryVersion", "6.0")
        .String("CFBundleDevelopmentRegion", "en")
        .String("CFBundleSignature", "????")
        .String("NSPrincipalClass", "NSApplication")
        .Bool("NSHighResolutionCapable", true)
        .String("NSHumanReadableCopyright", "Copyright \u00a9 " +
                                                std::to_string(r.Range(2005, 2025)) + " " +
                                                std::string(vendor.name) + ". All rights reserved.")
        .String("DTSDKName", "macosx14.0")
        .String("DTXcode", "1500")
        .String("BuildMachineOSBuild", "23A344");
    if (r.Chance(50)) info.String("NSMainNibFile", "MainMenu");

    // The icon file: name and presence vary the way real bundles do.
    std::string iconFile;  // below Resources/, empty for none
    const double iconRoll = r.Unit();
    if (iconRoll < 0.50) {
        info.String("CFBundleIconFile", "AppIcon").String("CFBundleIconName", "AppIcon");
        iconFile = "AppIcon.icns";
    } else if (iconRoll < 0.70) {
        // The key has no extension while the file on disk does, so a reader must add ".icns"
        // itself. The next branch writes the same file with the extension in the key.
        info.String("CFBundleIconFile", exec);
        iconFile = exec + ".icns";
    } else if (iconRoll < 0.83) {
        info.String("CFBundleIconFile", exec + ".icns");
        iconFile = exec + ".icns";
    } else if (iconRoll < 0.85) {
        info.String("CFBundleIconFile", "AppIcon.ICNS");
        iconFile = "AppIcon.ICNS";
    } else if (iconRoll < 0.93) {
        iconFile = "AppIcon.icns";  // no key: the probe falls back to AppIcon
    } else {
        info.String("CFBundleIconFile", "AppIcon");  // declared, but missing
    }

    if (r.Chance(90)) info.String("LSMinimumSystemVersion", std::string(r.Pick(kMinimumSystems)));
    if (r.Chance(65)) info.String("LSApplicationCategoryType", std::string(r.Pick(kCategories)));
    const double typeRoll = r.Unit();
    if (typeRoll < 0.08) {
        info.Bool("LSUIElement", true);
    } else if (typeRoll < 0.10) {
        // Two keys that disagree, one false as a boolean and one true as a string, so the result
        // depends on how a reader combines them.
        info.Bool("LSUIElement", false).String("NSUIElement", "1");
    } else if (typeRoll < 0.11) {
        info.String("NSUIElement", "1");
    } else if (typeRoll < 0.13) {
        info.Bool("LSBackgroundOnly", true);
    }
    const double scriptRoll = r.Unit();
    if (scriptRoll < 0.15) {
        info.Bool("NSAppleScriptEnabled", true).String("OSAScriptingDefinition", exec + ".sdef");
    } else if (scriptRoll < 0.19) {
        // The same setting as a string instead of a boolean; the branch below uses another
        // spelling.
        info.String("NSAppleScriptEnabled", "YES");
    } else if (scriptRoll < 0.21) {
        info.String("NSAppleScriptEnabled", "true");
    }
    if (r.Chance(12))
        info.String("NSCameraUsageDescription", plan.name + " uses the camera for video calls.");
    if (r.Chance(15)) {
        info.String("NSMicrophoneUsageDescription",
                    plan.name + " records audio when you ask it to.");
    }
    if (r.Chance(8)) {
        info.String("NSLocationWhenInUseUsageDescription", "Your location sets the local weather.");
    }
    if (r.Chance(20))
        info.String("NSAppleEventsUsageDescription", "Controls other apps on request.");
    const double iosRoll = r.Unit();
    if (iosRoll < 0.04) {
        info.Integers("UIDeviceFamily", {1, 2}).Strings("CFBundleSupportedPlatforms", {"iPhoneOS"});
    } else if (iosRoll < 0.07) {
        info.Integers("UIDeviceFamily", {6}).Strings("CFBundleSupportedPlatforms", {"MacOSX"});
    } else if (iosRoll < 0.09) {
        info.Bool("LSRequiresIPhoneOS", true);
    } else {
        info.Strings("CFBundleSupportedPlatforms", {"MacOSX"});
    }
    if (r.Chance(25)) {
        info.String("CFBundleGetInfoString",
                    plan.name + " " + VersionText(r) + ", \u00a9 " + std::string(vendor.name));
    }
    if (r.Chance(40)) {
        std::vector<PlistBuilder> types(static_cast<std::size_t>(r.Range(1, 6)));
        for (std::size_t i = 0; i < types.size(); ++i) {
            types[i]
                .String("CFBundleTypeName", plan.name + " Document " + std::to_string(i))
                .Strings("CFBundleTypeExtensions", {"ext" + std::to_string(i)})
                .String("CFBundleTypeRole", i == 0 ? "Editor" : "Viewer")
                .String("LSHandlerRank", "Owner");
        }
        info.Dicts("CFBundleDocumentTypes", types);
    }
    // Drawn even when a feed address is given, so that a corpus with feed hosts uses the same
    // random numbers, and otherwise the same tree, as one without.
    const bool exampleFeed = r.Chance(20);
    if (!plan.feedUrl.empty()) {
        info.String("SUFeedURL", plan.feedUrl);
    } else if (exampleFeed) {
        info.String("SUFeedURL", "https://updates.example.com/" + Lower(plan.name) + ".xml");
    }
    if (electron) info.String("ElectronAsarIntegrity", "sha256");

    const double infoRoll = r.Unit();
    if (infoRoll >= 0.01) {  // one bundle in a hundred has no Info.plist and is skipped
        // The one roll also picks the format: 0.01 to 0.31 gives a binary plist, 30% of the
        // bundles, and the rest are XML.
        tree.File(contents + "/Info.plist", PlistBytes(info, infoRoll < 0.31));
        count(1);
    }
    tree.File(contents + "/PkgInfo", "APPL????");
    count(1);

    // Executables: the largest file of MacOS/ decides the architecture.
    const double archRoll = r.Unit();
    // Stays empty for rolls of 0.96 and up. That means no Mach-O main executable and no signature;
    // the same roll later chooses between a launcher script and an empty folder.
    std::vector<uint32_t> cpus;
    if (archRoll < 0.50) {
        cpus = {kCpuX86_64, kCpuArm64};
    } else if (archRoll < 0.68) {
        cpus = {kCpuArm64};
    } else if (archRoll < 0.88) {
        cpus = {kCpuX86_64};
    } else if (archRoll < 0.91) {
        cpus = {kCpuI386, kCpuX86_64};
    } else if (archRoll < 0.93) {
        cpus = {kCpuArm64e};
    } else if (archRoll < 0.95) {
        cpus = {kCpuX86_64, kCpuArm64, kCpuArm64e};
    } else if (archRoll < 0.96) {
        cpus = {kCpuPowerPc, kCpuI386};
    }
    // Signatures: about half Developer ID (some of them sandboxed), some ad hoc, the rest
    // unsigned. The rolls are drawn without signatures too, so both corpora match otherwise.
    const double signatureRoll = r.Unit();
    const bool stapled = r.Chance(60);
    const std::size_t adhocPick = static_cast<std::size_t>(r.Next() % 2);
    std::string region;
    bool developerId = false;
    // An empty `region` is what marks a bundle as unsigned further down, both for the executable
    // and for sealing. Of the bundles with CPU types, 45% get the Developer ID region, 15% a
    // sandboxed one, 15% an ad-hoc one and 25% none.
    if (kit != nullptr && !cpus.empty()) {
        if (signatureRoll < 0.45) {
            region = kit->developerId;
            developerId = true;
        } else if (signatureRoll < 0.60) {
            region = SandboxedRegion(*kit, std::string(vendor.idPrefix) + "." + Lower(plan.name));
            developerId = true;
        } else if (signatureRoll < 0.75) {
            region = kit->adhoc[adhocPick];
        }
    }
    std::size_t executableSize = 0;
    if (!cpus.empty()) {
        // All kinds of executable use this one draw, so turning signatures on or off does not
        // shift the random numbers that follow.
        const std::size_t size = bundle.ExecutableSize();
        executableSize = size;
        tree.File(contents + "/MacOS/" + exec, region.empty()    ? MachO(cpus, size)
                                               : kit->verifiable ? VerifiableMachO(cpus, size)
                                                                 : SignedMachO(cpus, size, region));
        count(1);
        // Not counted among the bundle's files, so that the filler stays that of the unsigned
        // corpus.
        if (developerId && stapled)
            tree.File(contents + "/CodeResources", writers::StapledTicket());
    } else if (archRoll < 0.98) {
        // A launcher script, larger than any binary beside it.
        tree.File(contents + "/MacOS/" + exec,
                  "#!/bin/sh\nexec java -jar \"$(dirname \"$0\")/../Java/app.jar\" \"$@\"\n" +
                      std::string(4096, '#'));
        tree.File(contents + "/MacOS/launcher-stub", MachO({kCpuX86_64}, 512));
        count(2);
    } else {
        tree.Dir(contents + "/MacOS");  // empty: "Binary not found"
    }
    // The helper's 4,096 bytes stay below the launcher script, which has that much padding plus
    // its shell lines. They also stay below a main executable at scale 1, which has at least
    // 8,256. A bundle whose MacOS folder was left empty can get this helper too.
    if (r.Chance(10)) {
        tree.File(contents + "/MacOS/" + exec + " Helper", MachO({kCpuArm64}, 4096));
        count(1);
    }

    if (!iconFile.empty()) {
        // The sixteen icons are made once per process and shared by all bundles, which spares
        // drawing and encoding PNGs for each one.
        static const std::array<std::string, 16> kIcons = [] {
            std::array<std::string, 16> icons;
            for (uint32_t i = 0; i < icons.size(); ++i) icons[i] = IcnsOfPngs(i);
            return icons;
        }();
        tree.File(contents + "/Resources/" + iconFile, kIcons[r.Next() % kIcons.size()]);
        count(1);
    }
    tree.Filled(contents + "/Resources/en.lproj/InfoPlist.strings", FileSize(r));
    count(1);
    if (r.Chance(85)) {
        // Drawn before the branch and used either as the seed of a plist or as a length in bytes.
        // Neither branch draws more, so signed and unsigned corpora stay in step.
        const auto size = static_cast<std::size_t>(r.Range(2000, 40000));
        if (developerId) {
            tree.File(contents + "/_CodeSignature/CodeResources", SealedResourcesPlist(size));
        } else {
            tree.Filled(contents + "/_CodeSignature/CodeResources", size);
        }
        count(1);
    }
    if (r.Chance(15)) {
        std::string receipt;
        // 1,200 numbers of four bytes each, so 4,800 bytes of random data. They come from the
        // bundle's generator and move everything after them along.
        for (int i = 0; i < 1200; ++i) PutBig32(receipt, static_cast<uint32_t>(r.Next()));
        tree.File(contents + "/_MASReceipt/receipt", receipt);
        count(1);
    }
    if (electron) {
        if (electronByName) {
            // Known only by its executable's name.
        } else if (r.Chance(80)) {
            tree.Filled(contents + "/Resources/app.asar",
                        static_cast<std::size_t>(static_cast<double>(r.Range(64, 512) * 1024) *
                                                 std::clamp(scale, 0.05, 1.0)));
            count(1);
        } else {
            tree.Filled(contents + "/Resources/app/package.json", 600);
            tree.Filled(contents + "/Resources/app/main.js", 3000);
            count(2);
        }
        bundle.Framework(contents + "/Frameworks/Electron Framework.framework",
                         "Electron Framework", std::max<int64_t>(2, plan.files / 10));
        // Framework returns nothing, so its count is added by hand with the same expression as in
        // the call. The minimum of 2 matches the two files it always writes.
        written += std::max<int64_t>(2, plan.files / 10);
    } else if (r.Chance(2)) {
        // Lookalikes for the detection of Electron apps: the right name on a folder, and a package
        // file with nothing in it. Only the file counts toward the plan.
        tree.Dir(contents + "/Resources/app.asar");           // a folder: not Electron
        tree.File(contents + "/Resources/package.json", "");  // empty: not Electron either
        count(1);
    }
    if (r.Chance(5)) {
        PlistBuilder agent;
        const std::string id = std::string(vendor.idPrefix) + "." + Lower(plan.name);
        agent.String("Label", id + ".helper")
            .Strings("ProgramArguments",
                     {"/Applications/" + plan.name + ".app/Contents/MacOS/" + exec})
            .Bool("RunAtLoad", true);
        tree.File(contents + "/Library/LaunchAgents/" + id + ".helper.plist",
                  PlistBytes(agent, false));
        count(1);
    }
    if (r.Chance(5)) {
        // A login item: an app inside the app, never queued on its own.
        const std::string helper =
            contents + "/Library/LoginItems/" + exec + " Helper.app/Contents";
        PlistBuilder helperInfo;
        helperInfo.String("CFBundleIdentifier", "com.example.loginitem")
            .String("CFBundleExecutable", "Helper")
            .Bool("LSBackgroundOnly", true);
        tree.File(helper + "/Info.plist", PlistBytes(helperInfo, true));
        tree.File(helper + "/MacOS/Helper", MachO({kCpuArm64}, 4096));
        count(2);
    }

    // Filler up to the bundle's share of the corpus.
    int64_t remaining = plan.files - written;
    // Bounds the size of one group by the bundle: a plan of 300 files allows 37, small plans still
    // allow 20, and very large ones stop at 3,000.
    const int64_t largest = std::clamp<int64_t>(plan.files / 8, 20, 3000);
    // Each pass takes at least one file off the remainder, so the loop ends. The check on the tree
    // stops it early after a failed write.
    while (remaining > 0 && tree.ok()) {
        const int64_t n = std::min(remaining, r.Range(5, largest));
        remaining -= bundle.Group(contents, n, electron);
    }
    if (kit != nullptr && kit->verifiable && !region.empty() && tree.ok()) {
        // Two bundles in five carry a framework of their own; decided by the name, so the
        // rest of the tree stays that of the other corpora.
        const bool framework = std::hash<std::string>{}(plan.name) % 5 < 2;
        // Has to come after the last file of the bundle, because the seal hashes what is on disk
        // and a file added later would not be in it.
        SealOnDisk(tree.root() + "/" + plan.rel, exec, cpus, executableSize, framework);
    }
    // Last on purpose: creating Contents inside the bundle folder sets that folder's modification
    // time to now, which would undo a date set earlier.
    tree.SetTime(plan.rel, date);
}

// How many files each bundle gets, before the minimum of a bundle's own skeleton: most a few
// hundred, one in fifty tens of thousands.
std::vector<int64_t> FileCounts(int bundles, double scale, Rng& rng) {
    // The raw draws fix only the proportions between bundles. All of them are made before the
    // scaling, because the factor needs their sum.
    std::vector<double> raw(static_cast<std::size_t>(bundles));
    double sum = 0;
    for (double& v : raw) {
        const double u = rng.Unit();
        if (u < 0.72) {
            v = static_cast<double>(rng.Range(100, 500));
        } else if (u < 0.92) {
            v = static_cast<double>(rng.Range(500, 2000));
        } else if (u < 0.98) {
            v = static_cast<double>(rng.Range(2000, 6000));
        } else {
            v = static_cast<double>(rng.Range(12000, 36000));
        }
        sum += v;
    }
    // Scaled so that the corpus holds about 1,000 x scale files a bundle.
    const double factor = sum > 0 ? 1000.0 * scale * bundles / sum : 0;
    std::vector<int64_t> counts;
    // For two bundles with raw values 300 and 700 at scale 1, the factor is 2 and the counts are
    // 600 and 1,400. The floor of 8 can push the total above the target at very small scales.
    for (double v : raw) counts.push_back(std::max<int64_t>(8, std::llround(v * factor)));
    return counts;
}

std::string BundleName(Rng& rng, int index) {
    // Only the unusual names carry the index. Ordinary names can repeat, and WriteCorpus gives the
    // repeats distinct paths.
    if (rng.Chance(2)) return std::string(rng.Pick(kUnusualNames)) + " " + std::to_string(index);
    std::string name;
    if (rng.Chance(60)) name = std::string(rng.Pick(kNamePrefixes)) + " ";
    name += rng.Pick(kNameWords);
    if (rng.Chance(25)) name += " " + std::string(rng.Pick(kNameWords));
    return name;
}

}  // namespace

std::string IconPng(int side, uint32_t seed) {
    std::vector<uint8_t> rgba(static_cast<std::size_t>(side) * side * 4);
    // The radius is two fifths of the side, rounded down: a 32-pixel icon has its centre at 16 and
    // a radius of 12, which leaves a margin on all sides.
    const int cx = side / 2, cy = side / 2, radius = side * 2 / 5;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint8_t* p = &rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            const int dx = x - cx, dy = y - cy;
            const bool disc = dx * dx + dy * dy <= radius * radius;
            // The seed shifts the two gradients and the mask lets them wrap at 256, so each seed
            // gives different pixels while the shape stays the same.
            p[0] = static_cast<uint8_t>((x * 255 / side + seed * 37) & 0xFF);
            p[1] = static_cast<uint8_t>((y * 255 / side + seed * 91) & 0xFF);
            p[2] = static_cast<uint8_t>(disc ? 255 - (seed * 53 & 0xFF) : (x ^ y) & 0xFF);
            // The disc is opaque. Outside it the left quarter is fully transparent (columns 0 to 7
            // of 32) and the rest partly so, which gives a decoder all three cases of alpha.
            p[3] = disc ? 255 : static_cast<uint8_t>(x * 4 < side ? 0 : 200);
        }
    }
    return writers::PngFromRgba(side, side, rgba);
}

std::string IcnsOfPngs(uint32_t seed) {
    // Most icons carry a 32-pixel image; some start at 128, which the probe scales down.
    const bool small = seed % 4 != 3;
    std::vector<std::pair<std::string_view, int>> kinds;
    if (small)
        kinds = {{"ic11", 32}, {"ic12", 64}, {"ic07", 128}};
    else
        kinds = {{"ic07", 128}, {"ic08", 256}};
    writers::IcnsBuilder icns;
    // Draws the icon anew at each size with the same seed, rather than scaling one image.
    for (const auto& [type, side] : kinds) icns.Chunk(type, IconPng(side, seed));
    return icns.Bytes();
}

// An executable without a signature. `totalSize` is for the whole file here, whereas SignedMachO
// spends it on code and adds the signature on top. The list must name at least one CPU type.
std::string MachO(const std::vector<uint32_t>& cpuTypes, std::size_t totalSize) {
    return cpuTypes.size() == 1 ? writers::MachOThin(cpuTypes[0], 0xFEEDFACF, totalSize)
                                : writers::MachOFat(cpuTypes, 0xCAFEBABE, totalSize);
}

bool WriteCorpus(const CorpusOptions& options, CorpusTotals& totals, std::string& error) {
    // Clears the caller's totals before the first check, so they are zero after an early failure.
    // After a later one they hold what was written up to then, and the partial tree stays on disk.
    totals = {};
    if (options.bundles <= 0) {
        error = "the bundle count must be at least 1";
        return false;
    }
    // Makes one level only, so the parent folder must exist. A folder already there is accepted.
    if (::mkdir(options.outDir.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot create " + options.outDir + ": " + std::strerror(errno);
        return false;
    }
    std::optional<SignatureKit> kit;
    if (options.signatures) {
        // Loaded before the first file is written, so a missing fixture ends the run with nothing
        // but the output folder made.
        kit = LoadSignatureKit(options.signatureFixtures, error);
        if (!kit) return false;
        kit->verifiable = options.verifiable;
    }
    TreeWriter tree(options.outDir, totals);
    // Used for the file counts alone. Those depend on each other through their sum, while
    // everything else about a bundle comes from its own generator below.
    Rng rng(options.seed);
    const std::vector<int64_t> counts =
        FileCounts(options.bundles, options.filesPerBundleScale, rng);

    // Sub-folders hold a share of the bundles, as vendors' folders and the Utilities folder do.
    static constexpr std::array<std::string_view, 6> kFolders = {
        "Utilities",       "Games",
        "Games/Emulators", "Adobe Creative Cloud",
        "Setapp",          "Developer/Tools/Extra"};
    // Writing these files also creates the folders, so every one exists even if no bundle is
    // placed in it.
    for (std::string_view folder : kFolders) {
        tree.Filled(std::string(folder) + "/Read Me.rtf", 1800);
        tree.Filled(std::string(folder) + "/.DS_Store", 6148);
    }
    tree.File(".localized", "");
    tree.Filled(".DS_Store", 12292);
    tree.Filled("Adobe Creative Cloud/Presets/Brushes/basic.abr", 30000);
    tree.Link("/nonexistent/Elsewhere.app", "Elsewhere.app");  // a link: never queued

    std::set<std::string> used;
    // Dates: a fixed reference keeps the corpus the same from one run to the next.
    const std::time_t reference =
        options.datesFromNow ? std::time(nullptr) : 1748736000;  // 2025-06-01
    for (int i = 0; i < options.bundles && tree.ok(); ++i) {
        // Each bundle's seed depends only on the corpus seed and its index, so extra draws in one
        // bundle leave the others alone. The + 1 keeps bundle 0 from multiplying to zero and
        // repeating the sequence that made the file counts.
        Rng bundleRng(options.seed ^ (0xA24BAED4963EE407ull * static_cast<uint64_t>(i + 1)));
        BundlePlan plan;
        plan.name = BundleName(bundleRng, i);
        plan.files = counts[static_cast<std::size_t>(i)];
        if (options.feedHosts > 0) {
            // Spreads the bundles over the hosts in turn: with 3 hosts, bundle 7 goes to host 1.
            // The index in the path keeps every address distinct.
            plan.feedUrl = "https://feeds" + std::to_string(i % options.feedHosts) +
                           ".pivra-bench.test/" + std::to_string(i) + ".xml";
        }
        std::string folder;
        if (bundleRng.Chance(18)) folder = std::string(bundleRng.Pick(kFolders)) + "/";
        std::string rel = folder + plan.name + ".app";
        // A second "Foo.app" in the same folder becomes "Foo 2.app", then "Foo 3.app". Only the
        // path changes; the plan keeps the plain name, so Info.plist files can share a name as
        // real copies do.
        for (int n = 2; used.count(rel) != 0; ++n) {
            rel = folder + plan.name + " " + std::to_string(n) + ".app";
        }
        used.insert(rel);
        plan.rel = rel;
        // Dates never lie after the reference. About 6% are less than 26 days old and the others
        // at least 31, with nothing between, so the two groups stay clearly apart.
        const std::time_t date =
            bundleRng.Chance(6)
                ? reference - bundleRng.Range(0, 25) * 86400 - bundleRng.Range(0, 86399)
                : reference - bundleRng.Range(31, 2500) * 86400 - bundleRng.Range(0, 86399);
        // The generator is passed by value after the name, folder and date were drawn, so the
        // bundle's contents continue that same sequence.
        WriteBundle(tree, plan, bundleRng, options.filesPerBundleScale, date,
                    kit ? &*kit : nullptr);
        ++totals.bundles;
    }
    // The writer's failures surface only here; none of the calls above reports its own.
    if (!tree.ok()) {
        error = tree.error();
        return false;
    }
    return true;
}

}  // namespace pivra::bench
