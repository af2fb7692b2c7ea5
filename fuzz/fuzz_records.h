#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "scanner/app_record.h"

namespace pivra::fuzzing {

// A record whose every text and number comes from the fuzzer. The type code stays in 0..3
// so the row's type word is one of the four words.
inline AppRecord FuzzedRecord(FuzzedDataProvider& in) {
    auto text = [&in] { return in.ConsumeRandomLengthString(64); };
    AppFacts f;
    f.SignatureInfo = text();
    f.IsFromMacAppStore = in.ConsumeIntegral<uint8_t>();
    f.Architectures = text();
    f.Architecture = text();
    f.Vendor = text();
    f.LastOpened = text();
    f.DisplayName = text();
    f.Version = text();
    f.BuildVersion = text();
    f.InstallDate = text();
    f.AppStoreCategory = text();
    f.FullPath = text();
    f.IconPath = text();
    f.Size = in.ConsumeIntegral<int64_t>();
    f.LaunchCount = in.ConsumeIntegral<int64_t>();
    f.AppleScript = text();
    f.IsCatalystOrIOSApp = text();
    f.AppTypeCode = in.ConsumeIntegralInRange<int64_t>(0, 3);
    f.Description = text();
    f.uses_camera = in.ConsumeIntegral<uint8_t>();
    f.uses_microphone = in.ConsumeIntegral<uint8_t>();
    f.uses_location = in.ConsumeIntegral<uint8_t>();
    f.IsCertificateExpired = in.ConsumeIntegral<uint8_t>();
    f.IsNotarized = in.ConsumeIntegral<uint8_t>();
    f.MinimumOSVersion = text();
    f.IsSandboxed = in.ConsumeIntegral<uint8_t>();
    f.BundleID = text();
    f.LaunchAgent = in.ConsumeIntegral<uint8_t>();
    f.IsElectronApp = in.ConsumeIntegral<uint8_t>();
    AppRecord r = MakeRecord(std::move(f));
    // The row part is the list's own copy; exports read the facts, so vary it apart.
    if (in.ConsumeBool()) r.AppType = text();
    return r;
}

}  // namespace pivra::fuzzing
