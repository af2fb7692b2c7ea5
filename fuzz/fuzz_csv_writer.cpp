// The app-list CSV writer on records with arbitrary texts: every line must read back with a
// strict RFC 4180 reader (line feeds as the record end) as 25 or 26 fields holding the
// filtered values.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_records.h"
#include "reports/app_list_csv.h"
#include "tests/hostile/strict_csv.h"

namespace {

using pivra::testing::CsvField;
using pivra::testing::ReadCsvLine;

// A text field must be in quotes even when it is empty or plain. The expected value goes through
// CsvTextFilter first, because the file holds the filtered text and not the record's own.
void CheckText(const CsvField& f, const std::string& value) {
    FUZZ_CHECK(f.quoted);
    FUZZ_CHECK(f.text == pivra::CsvTextFilter(value));
}

// The quoted flag states the form the column must have: columns 13, 22 and 25 pass true and need
// their number in quotes, the others need it bare.
void CheckNumber(const CsvField& f, int64_t value, bool quoted = false) {
    FUZZ_CHECK(f.quoted == quoted);
    FUZZ_CHECK(f.text == std::to_string(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool agents = in.ConsumeBool();
    pivra::RecordList records(in.ConsumeIntegralInRange<std::size_t>(0, 3));
    // The record count is drawn before the records, and all draws share one provider. Changing the
    // order of draws changes what a saved input means. When the bytes run out the provider returns
    // empty texts and lowest values, so short inputs still fill their records.
    for (pivra::AppRecord& r : records) r = pivra::fuzzing::FuzzedRecord(in);

    std::ostringstream out;
    FUZZ_CHECK(pivra::WriteAppListCsv(out, records, agents));
    const std::string file = out.str();
    FUZZ_CHECK(!file.empty() && file.back() == '\n');
    for (const char c : file) {
        // The cast makes the range test independent of whether char is signed: byte 0xC3 is
        // compared as 195 and fails.
        const auto u = static_cast<unsigned char>(c);
        FUZZ_CHECK(c == '\n' || (u >= 32 && u <= 126));
    }

    std::vector<std::string_view> lines;
    // Relies on the closing line feed checked above: without it find() would return npos, end + 1
    // would wrap to 0 and the loop would not finish. For "a\nb\n" the lines start at 0 and 2, then
    // at becomes 4, the size, so no empty last line is added. The views point into file, which
    // must stay unchanged while they are used.
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t end = file.find('\n', at);
        lines.push_back(std::string_view(file).substr(at, end - at));
        at = end + 1;
    }
    // One header plus one line per record, so a line feed let through from a value would raise the
    // count and fail here. With no records the header is still required.
    FUZZ_CHECK(lines.size() == records.size() + 1);
    const std::size_t columns = agents ? 26 : 25;
    const auto header = ReadCsvLine(lines[0]);
    FUZZ_CHECK(header && header->size() == columns);
    for (std::size_t k = 0; k < records.size(); ++k) {
        const auto row = ReadCsvLine(lines[k + 1]);
        FUZZ_CHECK(row && row->size() == columns);
        const std::vector<CsvField>& c = *row;
        const pivra::AppRecord& r = records[k];
        const pivra::AppFacts& f = r.Facts;
        CheckText(c[0], f.DisplayName);
        CheckText(c[1], f.Version);
        // Taken from the row and not from the facts, since FuzzedRecord may give the two different
        // type words.
        CheckText(c[2], r.AppType);
        CheckText(c[3], f.Architecture);
        CheckText(c[4], f.InstallDate);
        CheckText(c[5], f.LastOpened);
        CheckNumber(c[6], f.Size);
        CheckText(c[7], f.Vendor);
        CheckText(c[8], f.AppStoreCategory);
        CheckText(c[9], f.AppleScript);
        CheckNumber(c[10], f.LaunchCount);
        CheckNumber(c[11], f.IsFromMacAppStore);
        CheckText(c[12], f.IsCatalystOrIOSApp);
        CheckNumber(c[13], f.IsElectronApp, true);
        CheckNumber(c[14], f.uses_camera);
        CheckNumber(c[15], f.uses_microphone);
        CheckNumber(c[16], f.uses_location);
        CheckText(c[17], f.SignatureInfo);
        CheckNumber(c[18], f.IsNotarized);
        CheckNumber(c[19], f.IsCertificateExpired);
        CheckText(c[20], f.MinimumOSVersion);
        CheckText(c[21], f.Description);
        CheckNumber(c[22], f.IsSandboxed, true);
        CheckText(c[23], f.FullPath);
        CheckText(c[24], f.BundleID);
        // Without agents the row has 25 fields, so index 25 exists only under this condition.
        if (agents) CheckNumber(c[25], f.LaunchAgent, true);
    }
    return 0;
}
