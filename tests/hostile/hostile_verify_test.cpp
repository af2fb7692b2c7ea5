// The signature check on bundles built to break it: hostile resource seals (paths out of the
// bundle, a huge seal), links out of the bundle, FIFOs where files should be, a sparse 64 GiB
// executable, directories that claim more code than the file holds, and a very deep tree.
// Every check must end, on a worker's stack, with a verdict and its reason; nothing outside
// the bundle may be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>

#include "bundle_writers/bytes.h"
#include "bundle_writers/plist_writer.h"
#include "bundle_writers/signature_writer.h"
#include "scanner/bundle_files.h"
#include "scanner/signature_check.h"
#include "tests/support/bundle_builder.h"

namespace pivra::testing {
namespace {

namespace w = writers;

const std::vector<std::pair<std::string, std::string>> kFiles = {{"Resources/a.txt", "alpha"}};

std::string Info() {
    return w::PlistBuilder().String("CFBundleExecutable", "App").Xml();
}

// A bundle signed ad hoc over `seal` (the seal is bound, so it is what the check reads).
std::string SealedApp(const std::string& parent, const std::string& name, const std::string& seal,
                      const std::vector<std::pair<std::string, std::string>>& files = kFiles) {
    w::SignedSlice slice;
    slice.infoPlist = Info();
    slice.codeResources = seal;
    BundleBuilder b(parent, name + ".app");
    b.RawInfo(Info())
        .Executable("App", w::SignedMachO64(slice))
        .File("Contents/_CodeSignature/CodeResources", seal);
    for (const auto& [path, bytes] : files) b.File("Contents/" + path, bytes);
    return b.Build();
}

std::string SealListing(const std::string& path) {
    return w::PlistBuilder()
        .Dict("files2",
              w::PlistBuilder().Dict(path, w::PlistBuilder().Data("hash2", std::string(32, 'x'))))
        .Xml();
}

struct Case {
    const char* name;
    std::function<std::string(const std::string& parent)> make;  // returns the bundle
    SignatureCheck check;
    std::string detail;  // empty: any non-empty reason
};

TEST(HostileVerify, EveryCheckEndsWithAVerdictAndItsReason) {
    TempDir tmp;
    const std::vector<Case> cases = {
        {"seal path climbing out",
         [](const std::string& p) {
             return SealedApp(p, "Climb", SealListing("../../../etc/passwd"));
         },
         SignatureCheck::NotChecked, "resource seal lists a path outside the bundle"},
        {"seal path absolute",
         [](const std::string& p) { return SealedApp(p, "Absolute", SealListing("/etc/passwd")); },
         SignatureCheck::NotChecked, "resource seal lists a path outside the bundle"},
        {"seal of 120,000 entries",
         [](const std::string& p) {
             w::PlistBuilder files;
             for (int k = 0; k < 120000; ++k)
                 files.Data("f" + std::to_string(k), std::string(20, 'x'));
             return SealedApp(p, "Huge", w::PlistBuilder().Dict("files", files).Binary());
         },
         SignatureCheck::NotChecked, ""},
        {"XML seal of a million tiny entries",
         [](const std::string& p) {
             std::string seal = "<plist><dict><key>files2</key><dict>";
             for (int k = 0; k < 600000; ++k) seal += "<key>" + std::to_string(k) + "</key><data/>";
             return SealedApp(p, "Tiny", seal + "</dict></dict></plist>");
         },
         SignatureCheck::NotChecked, "resource seal over 1000000 elements"},
        {"resources folder is a link out",
         [](const std::string& p) {
             const std::string b = SealedApp(p, "LinkedFolder", w::CodeResourcesSeal(kFiles), {});
             MakeSymlink("/etc", b + "/Contents/Resources");
             return b;
         },
         // The link itself is not in the seal; what it leads to is never read.
         SignatureCheck::Modified, "2 resources (Contents/Resources, Contents/Resources/a.txt)"},
        {"sealed file is a FIFO",
         [](const std::string& p) {
             const std::string b = SealedApp(p, "Fifo", w::CodeResourcesSeal(kFiles), {});
             MakeDirs(b + "/Contents/Resources");
             MakeFifo(b + "/Contents/Resources/a.txt");
             return b;
         },
         SignatureCheck::Modified, "1 resource (Contents/Resources/a.txt)"},
        {"added FIFO",
         [](const std::string& p) {
             const std::string b = SealedApp(p, "AddedFifo", w::CodeResourcesSeal(kFiles));
             MakeFifo(b + "/Contents/Resources/pipe");
             return b;
         },
         SignatureCheck::Modified, "1 resource (Contents/Resources/pipe)"},
        {"Info.plist is a FIFO",
         [](const std::string& p) {
             const std::string b = SealedApp(p, "FifoInfo", w::CodeResourcesSeal(kFiles));
             ::unlink((b + "/Contents/Info.plist").c_str());
             MakeFifo(b + "/Contents/Info.plist");
             return b;
         },
         // Bound by the executable, and never opened: as good as missing.
         SignatureCheck::Modified, "Info.plist"},
        {"main executable is a link out",
         [](const std::string& p) {
             const std::string b = BundleBuilder(p, "LinkedExe.app").RawInfo(Info()).Build();
             MakeDirs(b + "/Contents/MacOS");
             MakeSymlink("/bin/sh", b + "/Contents/MacOS/App");
             return b;
         },
         SignatureCheck::NotChecked, "main executable is a link"},
        {"main executable is a FIFO",
         [](const std::string& p) {
             const std::string b = BundleBuilder(p, "FifoExe.app").RawInfo(Info()).Build();
             MakeDirs(b + "/Contents/MacOS");
             MakeFifo(b + "/Contents/MacOS/App");
             return b;
         },
         SignatureCheck::NotChecked, "main executable is not a file"},
        {"64 GiB sparse executable",
         [](const std::string& p) {
             const std::string b = BundleBuilder(p, "Sparse.app").RawInfo(Info()).Build();
             MakeDirs(b + "/Contents/MacOS");
             const int fd = ::open((b + "/Contents/MacOS/App").c_str(), O_CREAT | O_WRONLY, 0644);
             EXPECT_EQ(::ftruncate(fd, off_t{64} << 30), 0);
             ::close(fd);
             return b;
         },
         SignatureCheck::NotChecked, "main executable over 4 GiB"},
        {"directory claiming 2^32-1 pages",
         [](const std::string& p) {
             std::string region = w::SuperBlob({{w::kSlotCodeDirectory, w::CodeDirectoryBlob({})}});
             // The count field of the directory, set after it was written.
             w::SetBig32(region, 20 + 28, 0xFFFFFFFF);
             return BundleBuilder(p, "Pages.app")
                 .RawInfo(Info())
                 .Executable("App", w::MachO64({w::kCpuArm64, 0, region}))
                 .Build();
         },
         SignatureCheck::Broken, ""},
        {"code limit past the signature",
         [](const std::string& p) {
             w::CodeDirectorySpec cd;
             cd.codeSlots = 4096;  // 16 MiB of code in a file of a few KiB
             return BundleBuilder(p, "Limit.app")
                 .RawInfo(Info())
                 .Executable("App", w::MachO64({w::kCpuArm64, 0,
                                                w::SuperBlob({{w::kSlotCodeDirectory,
                                                               w::CodeDirectoryBlob(cd)}})}))
                 .Build();
         },
         SignatureCheck::Broken, ""},
        {"folders 100 deep",
         [](const std::string& p) {
             const std::string b = SealedApp(p, "Deep", w::CodeResourcesSeal(kFiles));
             MakeFolderChain(b + "/Contents/Resources", 100, "d", 1);
             return b;
         },
         SignatureCheck::NotChecked, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bundle = c.make(tmp.path());
        SignatureVerdict verdict;
        auto done = std::async(std::launch::async, [&] {
            return RunOnWorkerStack([&] { verdict = VerifyBundleSignature(bundle, {}); });
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        ASSERT_TRUE(done.get());
        EXPECT_EQ(SignatureCheckToken(verdict.check), std::string(SignatureCheckToken(c.check)));
        if (c.detail.empty()) {
            if (c.check != SignatureCheck::Broken) {
                EXPECT_FALSE(verdict.detail.empty());
            }
        } else {
            EXPECT_EQ(verdict.detail, c.detail);
        }
    }
}

// A file that changes while it is read is noticed: its size or time no longer match.
TEST(HostileVerify, AFileThatGrowsIsNoticed) {
    TempDir tmp;
    WriteFile(tmp / "f", std::string(1000, 'a'));
    const BundleFolder folder(tmp.path());
    int fd = -1;
    ASSERT_EQ(OpenInFolder(folder.fd(), "f", fd), OpenStatus::Ok);
    DescriptorSource source(fd);
    EXPECT_FALSE(source.Changed());
    const int writer = ::open((tmp / "f").c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(::write(writer, "b", 1), 1);
    ::close(writer);
    EXPECT_TRUE(source.Changed());
    // What was read at opening stays the size read: nothing past it.
    EXPECT_FALSE(source.Read(999, 2));
}

// A seal whose rules are built to exhaust memory, in a bundle anyone can sign ad hoc.
std::string RuleBombApp(const std::string& parent, const std::string& name,
                        const std::vector<std::string>& patterns) {
    w::PlistBuilder rules;
    for (const auto& p : patterns) rules.Bool(p, true);
    const std::string seal =
        w::PlistBuilder()
            .Dict("files2", w::PlistBuilder().Dict(
                                "Resources/a.txt",
                                w::PlistBuilder().Data("hash2", w::DigestOf("SHA256", "alpha"))))
            .Dict("rules2", rules)
            .Xml();
    const std::string b = SealedApp(parent, name, seal);
    // Files no rule is known to omit, so every rule is needed.
    for (int k = 0; k < 50; ++k) {
        WriteFile(b + "/Contents/Resources/added" + std::to_string(k), "x");
    }
    return b;
}

// The address space in use now, in bytes.
uint64_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Each check runs in a child whose address space may grow by 128 MiB at most: a rule that
// made the regular-expression engine allocate gigabytes would end the child.
TEST(HostileVerify, SealRulesBuiltToExhaustMemoryStayWithinTheBudget) {
    TempDir tmp;
    struct Bomb {
        const char* name;
        std::vector<std::string> patterns;
        SignatureCheck check;
        std::string detail;
    };
    // As large as the caps allow: each rule near its expanded size, the seal near its total.
    std::vector<std::string> many;
    for (int k = 0; k < 2; ++k) {
        std::string p = "^(" + std::to_string(k) + ")?";
        for (int n = 0; n < 11; ++n) p += "(.|..|...|....){16}";
        many.push_back(p);
    }
    std::vector<std::string> wide;
    for (int k = 0; k < 256; ++k) {
        std::string p = "^(" + std::to_string(k) + ")?";
        while (p.size() < 1000) p += "[a-z]{16}";
        wide.push_back(p);
    }
    const std::vector<Bomb> bombs = {
        {"one ten-byte interval",
         {"x{1,32767}"},
         SignatureCheck::NotChecked,
         "resource seal rule refused: an interval over 16"},
        {"nested bounded repeats",
         {"((a{1,16}){1,16}){1,16}", "((b{1,16}){1,16}){1,16}", "((c{1,16}){1,16}){1,16}"},
         SignatureCheck::NotChecked,
         "resource seal rule refused: a repeat of a repeat"},
        {"the largest rules allowed", many, SignatureCheck::ValidAdhoc, ""},
        {"256 rules of the largest length", wide, SignatureCheck::NotChecked,
         "resource seal rules over 4096 once expanded"},
    };
    int n = 0;
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const std::string bundle =
            RuleBombApp(tmp.path(), "Bomb" + std::to_string(n++), bomb.patterns);
        const uint64_t limit = AddressSpaceInUse() + (uint64_t{128} << 20);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit cap{limit, limit};
            if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(3);
            const SignatureVerdict v = VerifyBundleSignature(bundle, {});
            const bool expected = v.check == bomb.check && v.detail == bomb.detail;
            if (!expected) {
                std::fprintf(stderr, "%s: %s\n", SignatureCheckToken(v.check), v.detail.c_str());
            }
            ::_exit(expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the check died (signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A large real app seals about 100,000 files: an XML seal of some 30 MiB, over the size of
// any other property list the program reads.
TEST(HostileVerify, LargeAppsAreCheckable) {
    TempDir tmp;
    w::SignedBundleSpec spec;
    for (int k = 0; k < 100'000; ++k) {
        spec.resources.emplace_back(
            "Resources/d" + std::to_string(k / 1000) + "/f" + std::to_string(k), "x");
    }
    const w::SignedBundleFiles files = w::SignedBundle(spec);
    spec.resources.clear();
    const std::string bundle = tmp / "Large.app";
    for (const auto& [path, bytes] : files.files) WriteFile(bundle + "/" + path, bytes);
    EXPECT_GT(ReadFile(bundle + "/Contents/_CodeSignature/CodeResources").size(),
              std::size_t{8} << 20);
    EXPECT_EQ(VerifyBundleSignature(bundle, {}).check, SignatureCheck::ValidAdhoc);
    // One of them changed is found among them all.
    WriteFile(bundle + "/Contents/Resources/d99/f99999", "y");
    const SignatureVerdict v = VerifyBundleSignature(bundle, {});
    EXPECT_EQ(v.check, SignatureCheck::Modified);
    EXPECT_EQ(v.detail, "1 resource (Contents/Resources/d99/f99999)");
}

}  // namespace
}  // namespace pivra::testing
