// A scan, with codesign answered in this process, of bundles whose executables carry broken
// code signatures: a FIFO as the executable, counts of 2^32-1, load commands that would never
// advance, blobs and signatures past the end, a 64 GiB sparse file, a CMS cut short and a
// certificate chain that loops. The scan must end, and no bundle may gain a security fact that
// its file does not hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "bundle_writers/bytes.h"
#include "bundle_writers/macho_writer.h"
#include "bundle_writers/signature_writer.h"
#include "scanner/launch_agents.h"
#include "scanner/process_tool_runner.h"
#include "scanner/scan_engine.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/env_guard.h"
#include "text/ui_text.h"

namespace pivra::testing {
namespace {

namespace w = writers;

// A hang guard, not a speed limit: far above what the slowest build on a busy machine needs,
// and below the test's own CTest limit (600 s) so that a hang is reported here, by name.
constexpr auto kDeadline = std::chrono::seconds(480);

std::string SignedRegion() {
    w::SignatureSpec spec;
    spec.codeDirectory.teamId = "TEAM123456";
    spec.cms = w::DeveloperIdChain("Control Vendor", "TEAM123456");
    return w::SignatureRegion(spec);
}

TEST(HostileSignatures, ScanEndsAndInventsNoFacts) {
    EnvGuard env;
    env.Language("en_US.UTF-8");
    TempDir tmp;
    const std::string root = tmp / "Applications";
    std::map<std::string, std::string> expected;  // bundle -> SignatureInfo
    const auto bundle = [&](const std::string& name, const std::string& exe,
                            const std::string& signatureInfo) {
        const std::string path = BundleBuilder(root, name + ".app")
                                     .Info("CFBundleExecutable", name)
                                     .Info("CFBundleName", name)
                                     .Executable(name, exe)
                                     .Build();
        expected[path] = signatureInfo;
        return path;
    };

    const std::string good = SignedRegion();
    // So that a reader that reads nothing cannot pass.
    bundle("Control", w::MachO64({w::kCpuArm64, 0, good}),
           "Developer ID : Control Vendor (TEAM123456)");

    // The executable is a FIFO (a plain file beside it gives the architecture something to
    // read): opening it for reading would wait for a writer forever.
    const std::string fifo = bundle("Fifo", "", "Unsigned or Unknown");
    ::unlink((fifo + "/Contents/MacOS/Fifo").c_str());
    MakeFifo(fifo + "/Contents/MacOS/Fifo");
    WriteFile(fifo + "/Contents/MacOS/other", MachOThin(kCpuArm64, 0xFEEDFACF, 4096));

    bundle("FatCount", w::FatHeader(0xFFFFFFFF, {w::kCpuArm64}), "Unsigned or Unknown");

    std::string loop = w::MachO64({w::kCpuArm64, 0, std::string(64, '\0')});
    w::SetLittle32(loop, 16, 0xFFFFFFFF);  // command count
    w::SetLittle32(loop, 32, 0x19);        // not the signature command...
    w::SetLittle32(loop, 36, 0);           // ...of length 0
    bundle("LoopingCommands", loop, "Unsigned or Unknown");

    std::string superCount = good;
    w::SetBig32(superCount, 8, 0xFFFFFFFF);
    bundle("SuperBlobCount", w::MachO64({w::kCpuArm64, 0, superCount}), "Unsigned or Unknown");

    std::string blobPast = good;
    w::SetBig32(blobPast, 12 + 4, static_cast<uint32_t>(good.size() - 4));
    bundle("BlobPastEnd", w::MachO64({w::kCpuArm64, 0, blobPast}), "Unsigned or Unknown");

    w::MachOSlice regionPast{w::kCpuArm64, 0, good};
    regionPast.declaredSize = 0xFFFFFFFF;
    bundle("RegionPastEnd", w::MachO64(regionPast), "Unsigned or Unknown");

    w::SignatureSpec cut;
    cut.cmsDer = w::CmsSignature("x", w::DeveloperIdChain("Cut", "CUT0000000")).substr(0, 700);
    bundle("CmsCutShort", w::MachO64({w::kCpuArm64, 0, w::SignatureRegion(cut)}),
           "Unsigned or Unknown");

    w::SignatureSpec looping;
    looping.cms = w::CmsSpec{};
    looping.cms->certificates = {
        {"Developer ID Application: Loop (LOOP000000)", 1}, {"Loop CA One", 2}, {"Loop CA Two", 1}};
    bundle("ChainLoop", w::MachO64({w::kCpuArm64, 0, w::SignatureRegion(looping)}),
           "Developer ID : Loop (LOOP000000)");

    // 64 GiB without blocks, its signature command pointing at the last 16 MiB + 1 byte:
    // over the limit, so nothing is read.
    const std::string huge = bundle("Huge", "", "Unsigned or Unknown");
    {
        constexpr uint64_t kSize = uint64_t{64} << 30;
        w::MachOSlice slice{w::kCpuArm64, 0, std::string()};
        slice.declaredOffset = 0xFF000000;
        slice.declaredSize = 16 * 1024 * 1024 + 1;
        const std::string head = w::MachO64(slice);
        const int fd = ::open((huge + "/Contents/MacOS/Huge").c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        ::close(fd);
    }

    ProbeEnvironment probe;
    probe.tools = MakeInProcessToolRunner();
    probe.texts = std::make_shared<UiText>(UiText::English());
    probe.agentCache = std::make_shared<LaunchAgentCache>();
    auto data = std::make_shared<ScanData>();
    data->WorkerCount = 4;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([data, probe, root, done] {
        RunScanToCompletion(data, probe, {root + "/"});
        done->set_value();
    }).detach();
    ASSERT_EQ(finished.wait_for(kDeadline), std::future_status::ready)
        << "the scan did not finish within " << kDeadline.count() << " s";

    ASSERT_EQ(data->ScanResults.size(), expected.size());
    for (const auto& record : data->ScanResults) {
        const AppFacts& f = record.Facts;
        SCOPED_TRACE(f.FullPath);
        ASSERT_EQ(expected.count(f.FullPath), 1u);
        EXPECT_EQ(f.SignatureInfo, expected[f.FullPath]);
        EXPECT_EQ(f.IsSandboxed, 0);
        EXPECT_EQ(f.IsNotarized, 0);
        EXPECT_EQ(f.IsCertificateExpired, 0);
    }
}

}  // namespace
}  // namespace pivra::testing
