/*
 * Checks the header reader on built byte strings and the file choice on real bundles in a
 * temporary folder. The table test feeds ReadArchitectures and ArchitectureFromFlags directly,
 * while the others go through DetectArchitectures, so they also cover listing the folder,
 * measuring entries and opening the winner. Text and summary are compared together, because a cut
 * header must leave the flags unset as well as give the right words.
 */
#include "scanner/architecture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/bundle_builder.h"
#include "tests/support/unprivileged.h"

namespace pivra {
namespace {

using namespace pivra::testing;

TEST(Architecture, HeaderTable) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* architectures;
        const char* architecture;
    };
    // The rejected inputs fail at different checks. 2^31-1 slices would need 42,949,672,948 bytes
    // and the input has 40; 3 slices need 8 + 3 * 20 = 68 and the table holds two entries. The
    // bytes CA FE BA BF match none of the accepted magics, and the seven-byte input starts with a
    // valid thin magic but is under the 8-byte minimum. 2^32-1 slices turn into -1 and give empty
    // text, not "Unknown CPU".
    const Case cases[] = {
        {"universal", MachOFat({kCpuX86_64, kCpuArm64}), "64bit Intel, Apple Silicon", "Universal"},
        {"universal little-endian magic", MachOFat({kCpuArm64}, 0xBEBAFECA), "Apple Silicon",
         "Apple Silicon"},
        {"arm64 and i386", MachOFat({kCpuArm64, kCpuI386}), "Apple Silicon, 32bit Intel",
         "Apple Silicon"},
        {"i386 only", MachOThin(kCpuI386, 0xFEEDFACE), "32bit Intel", "Intel"},
        {"x86_64 thin", MachOThin(kCpuX86_64), "64bit Intel", "Intel"},
        {"thin swapped magic", MachOThin(kCpuArm64, 0xCFFAEDFE), "Apple Silicon", "Apple Silicon"},
        {"arm64e alone", MachOThin(kCpuArm64e), "Apple Silicon (Extended arm64e)", "Unknown"},
        {"same type twice", MachOFat({kCpuArm64, kCpuArm64}), "Apple Silicon, Apple Silicon",
         "Apple Silicon"},
        {"unknown slice", MachOFat({0x12, kCpuX86_64}), "Unknown CPU, 64bit Intel", "Intel"},
        {"nfat 0", MachOFat({}), "", "Unknown"},
        {"nfat 2^32-1 in 40 bytes", FatHeader(0xFFFFFFFF, {}) + std::string(32, '\0'), "",
         "Unknown"},
        {"nfat 2^31-1 in 40 bytes", FatHeader(0x7FFFFFFF, {}) + std::string(32, '\0'),
         "Unknown CPU", "Unknown"},
        {"table cut short", FatHeader(3, {kCpuArm64, kCpuX86_64}), "Unknown CPU", "Unknown"},
        {"64-bit fat magic",
         std::string("\xCA\xFE\xBA\xBF\x00\x00\x00\x01", 8) + std::string(20, '\0'), "Unknown CPU",
         "Unknown"},
        {"shell script", "#!/bin/sh\necho hi\n", "Unknown CPU", "Unknown"},
        {"seven bytes", std::string("\xCF\xFA\xED\xFE\x0C\x00\x00", 7), "Unknown CPU", "Unknown"},
        {"empty", "", "Unknown CPU", "Unknown"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, since the reader sets flags and does not clear them.
        ArchFlags flags;
        EXPECT_EQ(ReadArchitectures(c.bytes, flags), c.architectures) << c.name;
        EXPECT_EQ(ArchitectureFromFlags(flags), c.architecture) << c.name;
    }
}

TEST(Architecture, ChoosesTheLargestFile) {
    TempDir dir;
    auto detect = [](const std::string& app) {
        ArchFlags flags;
        std::string text = DetectArchitectures(app, flags);
        return text + " / " + ArchitectureFromFlags(flags);
    };
    // A large script beside a small Mach-O is judged by the script.
    const std::string script = BundleBuilder(dir.path(), "Script.app")
                                   .Executable("run", "#!/bin/sh\n" + std::string(10000, '#'))
                                   .MachO("Tool", {kCpuArm64})
                                   .Build();
    // The script has 10,010 bytes, so Tool's header is not read and its arm64 slice leaves no
    // flag.
    EXPECT_EQ(detect(script), "Unknown CPU / Unknown");
    // Folders (whatever they hold) and empty files never count.
    const std::string picked = BundleBuilder(dir.path(), "Picked.app")
                                   .Executable("empty", "")
                                   .MachO("Tool", {kCpuX86_64, kCpuArm64})
                                   .Build();
    MakeDirs(picked + "/Contents/MacOS/Big.folder");
    WriteFile(picked + "/Contents/MacOS/Big.folder/huge", std::string(100000, 'x'));
    EXPECT_EQ(detect(picked), "64bit Intel, Apple Silicon / Universal");
    // A link counts as a file, measured by its target.
    const std::string linked = BundleBuilder(dir.path(), "Linked.app").Build();
    WriteMachO(dir / "outside", {kCpuArm64});
    MakeSymlink(dir / "outside", linked + "/Contents/MacOS/link");
    // Not a folder by its own type, so it gets as far as being measured and must lose there.
    MakeSymlink(dir.path(), linked + "/Contents/MacOS/folderlink");
    EXPECT_EQ(detect(linked), "Apple Silicon / Apple Silicon");
    // ... so a link to a large binary outweighs a script larger than the link itself.
    const std::string launcher = BundleBuilder(dir.path(), "Launcher.app")
                                     .Executable("run", "#!/bin/sh\n" + std::string(1000, '#'))
                                     .Build();
    WriteFile(dir / "outside-main", MachOThin(kCpuArm64, 0xFEEDFACF, 4096));
    MakeSymlink(dir / "outside-main", launcher + "/Contents/MacOS/main");
    EXPECT_EQ(detect(launcher), "Apple Silicon / Apple Silicon");

    const std::string empty = BundleBuilder(dir.path(), "Empty.app").Build();
    EXPECT_EQ(detect(empty), "Binary not found / Unknown");
    const std::string zeros =
        BundleBuilder(dir.path(), "Zeros.app").Executable("a", "").Executable("b", "").Build();
    EXPECT_EQ(detect(zeros), "Binary not found / Unknown");
    // A MacOS folder that cannot be opened gives the same text as one without a usable file.
    EXPECT_EQ(detect(dir / "Missing.app"), "Binary not found / Unknown");
    const std::string fifo = BundleBuilder(dir.path(), "Fifo.app").Build();
    // A pipe must not win the size contest, because opening one for reading can block until a
    // writer appears.
    MakeFifo(fifo + "/Contents/MacOS/pipe");
    EXPECT_EQ(detect(fifo), "Binary not found / Unknown");
}

// Mode bits do not stop a privileged user from opening a file, so the body runs unprivileged; a
// returned text is the reason for skipping.
TEST(Architecture, UnopenableBinary) {
    const std::string skip = RunUnprivileged([] {
        TempDir dir;
        const std::string app =
            BundleBuilder(dir.path(), "Locked.app").MachO("T", {kCpuArm64}).Build();
        ASSERT_EQ(chmod((app + "/Contents/MacOS/T").c_str(), 0), 0);
        ArchFlags flags;
        // Measuring needs no read permission on T, so it is still picked and the failure comes
        // from opening it.
        EXPECT_EQ(DetectArchitectures(app, flags), "Cannot open binary");
        EXPECT_EQ(ArchitectureFromFlags(flags), "Unknown");
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
}  // namespace pivra
