/*
 * Fills a list with made-up application records for the benchmarks. One seeded generator feeds
 * every draw, from the vendor to the flags, so adding, removing or moving a draw changes all the
 * values after it. Each pass of the main loop fills one AppFacts field by field, later fields
 * reusing earlier ones, and hands it to MakeRecord. Dates are counted back from the current time,
 * so they move with the clock even when the seed stays the same.
 */
#include "bench/sample_records.h"

#include <ctime>
#include <string>

#include "bench/sample_names.h"
#include "text/format.h"

namespace pivra::bench {

namespace {

std::string TeamId(Rng& rng) {
    static constexpr std::string_view kChars = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789";
    std::string id;
    for (int i = 0; i < 10; ++i) id += kChars[rng.Next() % kChars.size()];
    return id;
}

// What the signature probe stores: the first authority with "Application" removed.
std::string Signature(Rng& rng, std::string_view vendor) {
    // One draw is compared with rising limits, so each share is the gap to the limit before: 0.72
    // passes 0.55 and 0.70 and gives "Software Signing". The order of the tests matters.
    const double u = rng.Unit();
    if (u < 0.55) return "Developer ID : " + std::string(vendor) + " (" + TeamId(rng) + ")";
    // The double space is what removing the word leaves behind, as is the space before the colon
    // above.
    if (u < 0.70) return "Apple Mac OS  Signing";
    if (u < 0.80) return "Software Signing";
    if (u < 0.90) return "Not Signed";
    return "Unsigned or Unknown";
}

}  // namespace

RecordList SampleRecords(std::size_t count, uint64_t seed) {
    Rng rng(seed);
    // A handful of shared icons, as the scan's cache hands out one image per bundle.
    std::vector<IconHandle> icons;
    for (int i = 0; i < 8; ++i) {
        auto icon = std::make_shared<IconImage>();
        // Every byte of an icon, alpha included, has the same value; the last icon gets 7 * 30 =
        // 210, which still fits a byte.
        icon->rgba.assign(IconImage::kSide * IconImage::kSide * 4, static_cast<uint8_t>(i * 30));
        icons.push_back(std::move(icon));
    }
    // Read once, so that all records count back from the same moment.
    const std::time_t now = std::time(nullptr);
    RecordList records;
    records.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        AppFacts f;
        // Picks the vendor table here and decides below whether the Vendor field shows the name.
        // The bundle id, signature and description use the picked vendor either way.
        const bool known = rng.Chance(45);
        const Vendor& vendor = known ? rng.Pick(kKnownVendors) : rng.Pick(kUnknownVendors);
        std::string name;
        if (rng.Chance(3)) {
            name = std::string(rng.Pick(kUnusualNames));
        } else {
            if (rng.Chance(60)) name = std::string(rng.Pick(kNamePrefixes)) + " ";
            name += rng.Pick(kNameWords);
            if (rng.Chance(25)) name += " " + std::string(rng.Pick(kNameWords));
        }
        f.DisplayName = name;
        if (rng.Chance(95)) {
            f.Version = std::to_string(rng.Range(1, 30)) + "." + std::to_string(rng.Range(0, 12)) +
                        "." + std::to_string(rng.Range(0, 9));
        }
        f.FullPath = "/Applications/" + name + ".app";
        // Names can repeat, but the index as last part keeps every bundle id different.
        f.BundleID = std::string(vendor.idPrefix) + "." + std::to_string(i);
        f.Vendor = known ? std::string(vendor.name) : "Unknown";
        f.SignatureInfo = Signature(rng, vendor.name);
        // rfind from position 0 is a prefix test. The second draw happens only for Developer ID
        // signatures, so the others use up one draw fewer.
        f.IsNotarized = f.SignatureInfo.rfind("Developer ID", 0) == 0 && rng.Chance(80);
        f.IsCertificateExpired = rng.Chance(3);
        f.IsSandboxed = rng.Chance(35);
        f.IsFromMacAppStore = rng.Chance(20);
        const double arch = rng.Unit();
        if (arch < 0.55) {
            f.Architectures = "64bit Intel, Apple Silicon";
            f.Architecture = "Universal";
        } else if (arch < 0.75) {
            f.Architectures = "Apple Silicon";
            f.Architecture = "Apple Silicon";
        } else if (arch < 0.95) {
            f.Architectures = "64bit Intel";
            f.Architecture = "Intel";
        } else {
            f.Architectures = "Binary not found";
            f.Architecture = "Unknown";
        }
        // Recent installs stay under 26 days old and the rest start at 31, with a random time of
        // day taken off as well, so no record falls in between.
        const std::time_t installed =
            now - (rng.Chance(6) ? rng.Range(0, 25) : rng.Range(31, 2500)) * 86400 -
            rng.Range(0, 86399);
        f.InstallDate = rng.Chance(1) ? "Unknown" : FormatRecordDate(installed);
        // Counted from the install moment even when InstallDate itself reads "Unknown".
        f.LastOpened = rng.Chance(30)
                           ? "Unknown"
                           : FormatRecordDate(installed + rng.Range(0, 86400 * 20)) + " +0000";
        // Drawn apart from LastOpened, so a record may have a last-opened date and no launches.
        f.LaunchCount = rng.Chance(30) ? 0 : rng.Range(1, 900);
        const double size = rng.Unit();
        // Half the sizes fall in the first band, then 40, 9 and 1 percent; a draw of 0.95 lands in
        // the third. The largest need more than 32 bits.
        f.Size = size < 0.5    ? rng.Range(200'000, 50'000'000)
                 : size < 0.9  ? rng.Range(50'000'000, 900'000'000)
                 : size < 0.99 ? rng.Range(900'000'000, 4'000'000'000)
                               : rng.Range(4'000'000'000, 40'000'000'000);
        f.AppStoreCategory =
            rng.Chance(35) ? "Unknown (usually only App Store Apps have this)" : "Productivity";
        f.IconPath =
            rng.Chance(92) ? f.FullPath + "/Contents/Resources/AppIcon.icns" : "Icon not found";
        // The text set above doubles as the marker for a missing icon, so both places must use the
        // same wording.
        if (f.IconPath != "Icon not found") f.IconImage = icons[rng.Next() % icons.size()];
        f.AppleScript = rng.Chance(20) ? "Yes" : "No";
        f.IsCatalystOrIOSApp = rng.Chance(7) ? "Yes" : "No";
        const double type = rng.Unit();
        f.AppTypeCode = type < 0.88 ? 0 : type < 0.98 ? 1 : 2;
        f.Description = rng.Chance(75) ? "No Description Available"
                                       : name + " " + f.Version + ", \u00a9 2024 " +
                                             std::string(vendor.name) + "\nAll rights reserved.";
        f.uses_camera = rng.Chance(12);
        f.uses_microphone = rng.Chance(15);
        f.uses_location = rng.Chance(8);
        f.MinimumOSVersion = rng.Chance(10) ? "11.00" : std::string(rng.Pick(kMinimumSystems));
        f.LaunchAgent = rng.Chance(5);
        f.IsElectronApp = rng.Chance(8);
        // The facts are moved from here, so nothing may read f after this.
        records.push_back(MakeRecord(std::move(f)));
    }
    return records;
}

}  // namespace pivra::bench
