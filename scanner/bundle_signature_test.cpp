/*
 * Checks, over one table of generated bundles, which entry of Contents/MacOS/ is taken as the main
 * executable. Each case is built on disk and then examined twice with one in-process tool runner:
 * ProbeSignature must give the expected SignatureInfo text, and a codesign -dvvv run must name the
 * expected entry in its first line, or give the refusal line when no entry qualifies. Regular
 * files go in through the builder, while FIFOs and links are added afterwards because they need
 * the built bundle's path.
 */
#include "scanner/bundle_signature.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bundle_writers/macho_writer.h"
#include "bundle_writers/signature_writer.h"
#include "scanner/app_record.h"
#include "scanner/process_tool_runner.h"
#include "scanner/signature.h"
#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

namespace w = writers;
using testing::BundleBuilder;
using testing::TempDir;

// A one-slice arm64 executable whose signature carries a certificate chain made for the same
// vendor name and team that kSigned expects below, so the two have to be changed together.
std::string SignedExecutable() {
    w::SignatureSpec spec;
    spec.codeDirectory.identifier = "com.example.Vendor";
    spec.codeDirectory.teamId = "TEAM123456";
    spec.cms = w::DeveloperIdChain("Example Vendor", "TEAM123456");
    return w::MachO64({w::kCpuArm64, 0, w::SignatureRegion(spec)});
}

// A bundle copied from a Mac onto a file system that tells case and Unicode forms apart: the
// main executable is found as a Mac volume would find it, and only where that is unambiguous.
TEST(ExecutableLookup, CaseAndNormalisationAsOnAMac) {
    constexpr const char* kSigned = "Developer ID : Example Vendor (TEAM123456)";
    constexpr const char* kUnknown = "Unsigned or Unknown";
    // One visible name in two encodings: the accented e as a single code point (C3 A9), or a plain
    // e followed by a combining accent (CC 81). Compared byte by byte they differ.
    const std::string cafeNfc = "Caf\xC3\xA9";
    const std::string cafeNfd = "Cafe\xCC\x81";
    enum class Kind { Signed, Script, Fifo, LinkOut, LinkIn };
    struct Entry {
        std::string name;
        Kind kind;
    };
    struct Case {
        const char* what;
        std::string bundle;                     // folder name, ".app" added
        std::optional<std::string> executable;  // CFBundleExecutable
        std::vector<Entry> entries;             // of Contents/MacOS/
        std::string signature;
        std::string found;  // the entry read; empty when the bundle is refused
    };
    const Case cases[] = {
        {"exact name", "Deno", "Deno", {{"Deno", Kind::Signed}}, kSigned, "Deno"},
        {"other case", "Deno", "Deno", {{"deno", Kind::Signed}}, kSigned, "deno"},
        {"exact name first", "Deno", "Deno", {{"Deno", Kind::Signed}, {"deno", Kind::Script}},
         kSigned, "Deno"},
        {"NFC key, NFD file", "App", cafeNfc, {{cafeNfd, Kind::Signed}}, kSigned, cafeNfd},
        {"NFD key, NFC file in capitals", "App", "cafe\xCC\x81", {{"CAF\xC3\x89", Kind::Signed}},
         kSigned, "CAF\xC3\x89"},
        {"no key: the bundle's name", "Zed", std::nullopt, {{"Zed", Kind::Signed}}, kSigned, "Zed"},
        {"no key: the bundle's name in another form", cafeNfd, std::nullopt,
         {{"caf\xC3\xA9", Kind::Signed}}, kSigned, "caf\xC3\xA9"},
        {"two candidates", "Deno", "Deno", {{"deno", Kind::Signed}, {"DENO", Kind::Signed}},
         kUnknown, ""},
        {"no candidate", "Deno", "Deno", {{"Denon", Kind::Signed}}, kUnknown, ""},
        {"key leads out of the folder", "Deno", "../deno", {{"deno", Kind::Signed}}, kUnknown, ""},
        {"FIFO", "Deno", "Deno", {{"deno", Kind::Fifo}}, kUnknown, ""},
        {"link out of the bundle", "Deno", "Deno", {{"deno", Kind::LinkOut}}, kUnknown, ""},
        {"link inside the bundle", "Deno", "Deno", {{"deno", Kind::LinkIn}}, kSigned, "deno"},
    };
    TempDir dir;
    // Signed just like the accepted executables, so the link-out case is refused for where the
    // link leads and not for what it finds there.
    testing::WriteFile(dir / "outside", SignedExecutable());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each bundle in its own folder, so that the bundle keeps the name the case gives it.
        const std::string parent = dir / std::to_string(++n);
        BundleBuilder builder(parent, c.bundle + ".app");
        builder.Info("CFBundleIdentifier", "com.example.deno");
        if (c.executable) builder.Info("CFBundleExecutable", *c.executable);
        // The target of the link-in case. It is written for each bundle, and the cases without a
        // link simply leave it unused in Resources.
        builder.File("Contents/Resources/real", SignedExecutable());
        for (const auto& e : c.entries) {
            if (e.kind == Kind::Signed) builder.Executable(e.name, SignedExecutable());
            if (e.kind == Kind::Script) builder.Executable(e.name, "#!/bin/sh\n");
        }
        const std::string bundle = builder.Build();
        for (const auto& e : c.entries) {
            const std::string path = bundle + "/Contents/MacOS/" + e.name;
            if (e.kind == Kind::Fifo) testing::MakeFifo(path);
            if (e.kind == Kind::LinkOut) testing::MakeSymlink(dir / "outside", path);
            if (e.kind == Kind::LinkIn) testing::MakeSymlink("../Resources/real", path);
        }
        auto tools = MakeInProcessToolRunner();
        AppFacts facts;
        ProbeSignature(bundle, facts, *tools);
        EXPECT_EQ(facts.SignatureInfo, c.signature);
        const std::string report = tools->Run("codesign", {"-dvvv", bundle});
        if (c.found.empty()) {
            EXPECT_EQ(report, bundle + ": bundle format unrecognized, invalid, or unsuitable\n");
        } else {
            // The report must spell the name as it stands on disk: with the key "Deno" and the
            // file "deno", the line ends in "deno".
            EXPECT_EQ(report.substr(0, report.find('\n')),
                      "Executable=" + bundle + "/Contents/MacOS/" + c.found);
        }
    }
}

}  // namespace
}  // namespace pivra
