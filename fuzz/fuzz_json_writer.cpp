// The app-list JSON writer on records with arbitrary texts: the file must parse with a strict
// JSON parser and give back every value.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_records.h"
#include "reports/app_list_json.h"
#include "text/utf16.h"

namespace {

// What a text reads as after the round trip: invalid UTF-8 replaced, carriage returns gone.
std::string Expected(const std::string& text) {
    // Only carriage returns are dropped, so "a\r\nb" is expected back as "a\nb" with its line feed
    // kept.
    std::string out = pivra::SanitizeUtf8(text);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

void CheckText(const nlohmann::json& obj, const char* key, const std::string& value) {
    // The contains() test must come first: obj is const, and indexing a const object with a
    // missing key is undefined instead of adding the key.
    FUZZ_CHECK(obj.contains(key) && obj[key].is_string());
    FUZZ_CHECK(obj[key].get<std::string>() == Expected(value));
}

void CheckNumber(const nlohmann::json& obj, const char* key, int64_t value) {
    // Refuses a number written as a string or with a fraction, such as 1.0. Size and LaunchCount
    // may be any int64_t, and above 2^53 a double could no longer hold each value exactly.
    FUZZ_CHECK(obj.contains(key) && obj[key].is_number_integer());
    FUZZ_CHECK(obj[key].get<int64_t>() == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool agents = in.ConsumeBool();
    pivra::RecordList records(in.ConsumeIntegralInRange<std::size_t>(0, 3));
    for (pivra::AppRecord& r : records) r = pivra::fuzzing::FuzzedRecord(in);

    std::ostringstream out;
    FUZZ_CHECK(pivra::WriteAppListJson(out, records, agents));
    const std::string file = out.str();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the three-byte UTF-8 mark, then the opening bracket on its own line.
    FUZZ_CHECK(file.rfind("\xEF\xBB\xBF[\n", 0) == 0);
    FUZZ_CHECK(file.size() >= 6 && file.compare(file.size() - 2, 2, "]\n") == 0);

    // Strict: no comments, no trailing commas, valid UTF-8, no raw control characters.
    nlohmann::json doc;
    try {
        // Parsing starts behind the three mark bytes confirmed above. The null argument means no
        // callback, true makes a syntax error throw, which the handler below depends on, and false
        // has comments refused.
        doc = nlohmann::json::parse(file.begin() + 3, file.end(), nullptr, true, false);
    } catch (const nlohmann::json::exception& e) {
        // The parser's message is printed before the abort because it gives the position of the
        // error, which a plain check would not show.
        std::fprintf(stderr, "JSON did not parse: %s\n", e.what());
        std::abort();
    }
    // No records must give an empty array, not null. Testing the type first matters because size()
    // also answers for objects.
    FUZZ_CHECK(doc.is_array() && doc.size() == records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        const nlohmann::json& o = doc[k];
        const pivra::AppRecord& r = records[k];
        const pivra::AppFacts& f = r.Facts;
        // Together with the lookups below, the exact count rules out unexpected keys: 28 names are
        // checked for each record and LaunchAgent is the 29th. A field added to the writer needs
        // both a new lookup and a higher count here.
        FUZZ_CHECK(o.is_object() && o.size() == (agents ? 29u : 28u));
        CheckText(o, "DisplayName", f.DisplayName);
        CheckText(o, "Version", f.Version);
        CheckText(o, "BuildVersion", f.BuildVersion);
        // Like the CSV column, this comes from the row, which can differ from the type code in the
        // facts.
        CheckText(o, "AppType", r.AppType);
        CheckText(o, "Architecture", f.Architecture);
        CheckText(o, "Architectures", f.Architectures);
        CheckText(o, "IconPath", f.IconPath);
        CheckText(o, "InstallDate", f.InstallDate);
        CheckText(o, "LastOpened", f.LastOpened);
        CheckText(o, "Vendor", f.Vendor);
        CheckText(o, "AppStoreCategory", f.AppStoreCategory);
        CheckText(o, "BundleID", f.BundleID);
        CheckNumber(o, "Size", f.Size);
        CheckText(o, "AppleScript", f.AppleScript);
        CheckNumber(o, "LaunchCount", f.LaunchCount);
        CheckNumber(o, "IsFromMacAppStore", f.IsFromMacAppStore);
        CheckText(o, "IsCatalystOrIOSApp", f.IsCatalystOrIOSApp);
        CheckNumber(o, "IsElectronApp", f.IsElectronApp);
        CheckNumber(o, "uses_camera", f.uses_camera);
        CheckNumber(o, "uses_microphone", f.uses_microphone);
        CheckNumber(o, "uses_location", f.uses_location);
        CheckText(o, "SignatureInfo", f.SignatureInfo);
        CheckNumber(o, "IsNotarized", f.IsNotarized);
        CheckNumber(o, "IsCertificateExpired", f.IsCertificateExpired);
        CheckText(o, "MinimumOSVersion", f.MinimumOSVersion);
        CheckText(o, "Description", f.Description);
        CheckNumber(o, "IsSandboxed", f.IsSandboxed);
        CheckText(o, "FullPath", f.FullPath);
        // This flag is expected as a string, so 1 reads back as "1", while IsElectronApp and
        // IsSandboxed are plain numbers here although the CSV quotes them.
        if (agents) CheckText(o, "LaunchAgent", std::to_string(f.LaunchAgent));
    }
    return 0;
}
