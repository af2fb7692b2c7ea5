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
#if defined(__APPLE__)
#include <libproc.h>
#endif

#include <algorithm>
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
        {"XML seal of 600,000 tiny entries",
         [](const std::string& p) {
             std::string seal = "<plist><dict><key>files2</key><dict>";
             for (int k = 0; k < 600000; ++k) seal += "<key>" + std::to_string(k) + "</key><data/>";
             return SealedApp(p, "Tiny", seal + "</dict></dict></plist>");
         },
         SignatureCheck::NotChecked, "resource seal over 500000 entries"},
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

// A seal whose rules are built to exhaust memory or time, in a bundle anyone can sign ad
// hoc, holding `added` files no entry lists. The bomb rules weigh `weight`, more than the
// catch-all.
std::string RuleBombApp(const std::string& parent, const std::string& name,
                        const std::vector<std::string>& patterns,
                        const std::vector<std::string>& added, double weight = 100) {
    w::PlistBuilder rules;
    rules.Bool("^.*", true);
    rules.Dict("^(.*/)?\\.DS_Store$", w::PlistBuilder().Bool("omit", true).Real("weight", 2000));
    for (const auto& p : patterns) rules.Dict(p, w::PlistBuilder().Real("weight", weight));
    const std::string seal =
        w::PlistBuilder()
            .Dict("files2", w::PlistBuilder().Dict(
                                "Resources/a.txt",
                                w::PlistBuilder().Data("hash2", w::DigestOf("SHA256", "alpha"))))
            .Dict("rules2", rules)
            .Xml();
    const std::string b = SealedApp(parent, name, seal);
    for (const std::string& path : added) WriteFile(b + "/Contents/" + path, "x");
    return b;
}

// What the platform offers to hold a check to a memory budget: on Linux the address space
// from /proc and RLIMIT_AS around a child; on macOS the child's peak footprint, read after
// the check (the kernel there refuses RLIMIT_AS). Elsewhere: nothing.
class MemoryBudget {
  public:
    // Why the budget cannot be held here; empty when it can.
    static std::string Unavailable() {
#if defined(__linux__)
        if (InUse() == 0) return "no /proc/self/statm to measure the address space with";
        return {};
#elif defined(__APPLE__)
        return {};
#else
        return "no way to measure a process's memory on this platform";
#endif
    }

    // Runs `check` in a child allowed `budget` bytes beyond what it holds at the start;
    // the child's exit status: 0 as expected, 1 another verdict, 2 over the budget.
    static int RunInChild(uint64_t budget, const std::function<bool()>& check) {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child < 0) return -1;
        if (child == 0) {
#if defined(__linux__)
            const uint64_t limit = InUse() + budget;
            const rlimit cap{limit, limit};
            if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(3);
            ::_exit(check() ? 0 : 1);
#elif defined(__APPLE__)
            const uint64_t start = Footprint(false);
            const bool expected = check();
            ::_exit(Footprint(true) > start + budget ? 2 : expected ? 0 : 1);
#else
            ::_exit(check() ? 0 : 1);
#endif
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return -1;
        if (!WIFEXITED(status)) return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return WEXITSTATUS(status);
    }

  private:
#if defined(__linux__)
    static uint64_t InUse() {
        std::ifstream statm("/proc/self/statm");
        uint64_t pages = 0;
        statm >> pages;
        return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    }
#elif defined(__APPLE__)
    static uint64_t Footprint(bool peak) {
        rusage_info_v4 info{};
        if (proc_pid_rusage(::getpid(), RUSAGE_INFO_V4, reinterpret_cast<rusage_info_t*>(&info)) !=
            0) {
            return 0;
        }
        return peak ? info.ri_lifetime_max_phys_footprint : info.ri_phys_footprint;
    }
#endif
};

// A check of any bundle stays within this much memory beyond the file data it reads.
constexpr uint64_t kCheckBudget = uint64_t{64} << 20;

struct Bomb {
    const char* name;
    std::function<std::string(const std::string& parent)> make;  // returns the bundle
    SignatureCheck check;
    std::string detail;
    uint64_t fileData = 0;  // bytes the check holds as data it hashes (the seal)
};

void RunBombs(const std::vector<Bomb>& bombs, const std::string& parent) {
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        const std::string bundle = bomb.make(parent);
        const int status = MemoryBudget::RunInChild(kCheckBudget + bomb.fileData, [&] {
            const SignatureVerdict v = VerifyBundleSignature(bundle, {});
            const bool expected = v.check == bomb.check && v.detail == bomb.detail;
            if (!expected) {
                std::fprintf(stderr, "%s: %s\n", SignatureCheckToken(v.check), v.detail.c_str());
            }
            return expected;
        });
        EXPECT_EQ(status, 0) << (status == 1   ? "another verdict (above)"
                                 : status == 2 ? "over the memory budget"
                                 : status == 3 ? "the address-space limit was refused"
                                               : "the check died");
    }
}

// Rules in every syntax regcomp accepts that made an engine allocate gigabytes: refused
// with the reason, or matched within the budget.
TEST(HostileVerify, SealRulesBuiltToExhaustMemoryStayWithinTheBudget) {
    if (const std::string why = MemoryBudget::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir tmp;
    // Files an omission matches, so that every heavier rule is tried on each.
    std::vector<std::string> fifty;
    for (int k = 0; k < 50; ++k) fifty.push_back("Resources/added" + std::to_string(k) + "/.DS_Store");
    const auto bomb = [&](const char* name, std::vector<std::string> patterns) {
        return [name, patterns, &fifty](const std::string& parent) {
            return RuleBombApp(parent, name, patterns, fifty, 3000);
        };
    };
    // As large as the caps allow: 254 rules beside the catch-all and the omission, each as
    // large as RE2 takes within a rule's memory.
    std::vector<std::string> largest;
    for (int k = 0; k < 254; ++k) {
        std::string p = "^(" + std::to_string(k) + ")?";
        for (int n = 0; n < 2; ++n) p += "(.|..|...|....){16}";
        largest.push_back(p + "x$");
    }
    RunBombs(
        {
            {"a ten-byte interval read as {0,32767}", bomb("Open", {"x{,32767}"}),
             SignatureCheck::NotChecked, "resource seal rule refused: an interval over 1000"},
            {"nested intervals", bomb("Nested", {"((x{,40}){,40}){,40}"}),
             SignatureCheck::NotChecked,
             "resource seal rule refused: repeats too large to match"},
            {"an open interval over the limit", bomb("OpenOver", {"x{32768,}"}),
             SignatureCheck::NotChecked, "resource seal rule refused: an interval over 1000"},
            {"a repeat of a repeat", bomb("Repeats", {"(a*)*b$", "(a+)+$", "a**x$"}),
             SignatureCheck::ValidAdhoc, ""},
            {"the largest rules allowed", bomb("Largest", largest), SignatureCheck::ValidAdhoc,
             ""},
        },
        tmp.path());
}

// Rules built to blow up a matcher's state cache, over 20,000 files that an omission
// matches (so that every heavier rule is tried): each path drives the automaton through new
// states.
TEST(HostileVerify, SealRulesBuiltToExhaustAStateCacheStayWithinTheBudget) {
    if (const std::string why = MemoryBudget::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir tmp;
    std::vector<std::string> patterns;
    for (int k = 0; k < 50; ++k) {
        patterns.push_back("(a|b)*a(a|b|/){15}N" + std::to_string(k));
    }
    std::vector<std::string> omitted;
    uint32_t state = 12345;
    for (int k = 0; k < 20'000; ++k) {
        std::string name;
        for (int c = 0; c < 24; ++c) {
            state = state * 1103515245 + 12345;
            name += (state >> 16) & 1 ? 'a' : 'b';
        }
        omitted.push_back("Resources/" + std::to_string(k / 1000) + "/" + name + "/.DS_Store");
    }
    RunBombs({{"50 rules over 20,000 files",
               [&](const std::string& parent) {
                   return RuleBombApp(parent, "Cache", patterns, omitted, 3000);
               },
               SignatureCheck::ValidAdhoc, ""}},
             tmp.path());
}

// A seal of as many entries as the check reads: half a million, each listing a file that
// is not there. Its memory stays the same as for ten entries.
TEST(HostileVerify, ASealOfHalfAMillionEntriesStaysWithinTheBudget) {
    if (const std::string why = MemoryBudget::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir tmp;
    std::string bundle;
    uint64_t sealSize = 0;
    {
        std::string files;
        const std::string hash = w::DigestOf("SHA256", "x");
        for (int k = 0; k < static_cast<int>(kMaxSealEntries); ++k) {
            files += "<key>Resources/d" + std::to_string(k / 1000) + "/f" + std::to_string(k) +
                     "</key><dict><key>hash2</key><data>"
                     "LHnWdYSFVRRPj9ZzJtfYCZTrsGm2ztZTtHfwE4HMp+0=</data></dict>";
        }
        const std::string seal =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
            "<key>files2</key><dict>" +
            files + "</dict><key>rules2</key><dict><key>^.*</key><true/></dict></dict></plist>";
        files.clear();
        files.shrink_to_fit();
        sealSize = seal.size();
        bundle = SealedApp(tmp.path(), "HalfAMillion", seal, {});
    }
    RunBombs({{"500,000 entries",
               [&](const std::string&) { return bundle; },
               SignatureCheck::Modified,
               "500000 resources (Contents/Resources/d0/f0, Contents/Resources/d0/f1, "
               "Contents/Resources/d0/f10, ...)",
               sealSize}},
             tmp.path());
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
