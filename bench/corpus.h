#pragma once

// The sample corpus: a deterministic folder of realistic .app bundles for the scan benchmark
// and for trying the window on Linux.

#include <cstdint>
#include <string>
#include <vector>

#include "bundle_writers/macho_writer.h"

namespace pivra::bench {

struct CorpusOptions {
    std::string outDir;
    int bundles = 300;
    // Multiplies the number of files of every bundle; 1.0 gives about 1,000 a bundle on
    // average (most have a few hundred, a few tens of thousands).
    double filesPerBundleScale = 1.0;
    uint64_t seed = 0x5049565241ull;
    // Bundle dates relative to now (some then count as recently added) instead of a fixed day.
    bool datesFromNow = false;
    // Real and made-up code signatures in the executables (signed, ad hoc and unsigned mixed),
    // their regions read from the test fixtures in `signatureFixtures`. Without: the same
    // tree with no executable signed.
    bool signatures = true;
    std::string signatureFixtures = PIVRA_SIGNATURE_FIXTURES;
    // The signed executables signed for real instead (ad hoc, every page hashed), so that the
    // signature check (pivra-scan --verify) reads and hashes them whole.
    bool verifiable = false;
    // Every bundle a Sparkle feed on one of this many hosts,
    // https://feedsK.pivra-bench.test/I.xml (the update check's benchmark); 0: a fifth of the
    // bundles name a feed at updates.example.com.
    int feedHosts = 0;
};

struct CorpusTotals {
    int64_t bundles = 0;
    int64_t files = 0;  // regular files, the Info.plists and executables included
    int64_t folders = 0;
    int64_t links = 0;
    int64_t bytes = 0;  // of the regular files
};

// Writes the corpus into options.outDir, which must not exist yet or be empty. Returns false
// with a message in `error` when a file cannot be written.
bool WriteCorpus(const CorpusOptions& options, CorpusTotals& totals, std::string& error);

// Building blocks, also usable on their own.

// A PNG of `side` x `side` pixels with a gradient and a disc, so it compresses like an icon.
std::string IconPng(int side, uint32_t seed);
// An .icns file of PNG chunks (ic11 32 px, ic12 64 px, ic07 128 px).
std::string IcnsOfPngs(uint32_t seed);
// Mach-O headers: one CPU type gives a thin 64-bit file, more a universal one; padded with
// zeros to `totalSize`.
std::string MachO(const std::vector<uint32_t>& cpuTypes, std::size_t totalSize);

using writers::kCpuArm64;
using writers::kCpuArm64e;
using writers::kCpuI386;
using writers::kCpuPowerPc;
using writers::kCpuX86_64;

}  // namespace pivra::bench
