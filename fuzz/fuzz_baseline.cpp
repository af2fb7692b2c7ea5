// The baseline reader on arbitrary bytes: it must never crash; whatever it accepts must
// survive a write and a second read unchanged, the fast and the streaming readers agree, and a scan compared with itself has no changes.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "reports/app_list_json.h"
#include "reports/baseline.h"
#include "reports/scan_changes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto first = pivra::ParseBaseline(bytes, error);
    // The fast reader must never accept a file differently from the streaming one.
    if (const auto fast = pivra::detail::ParseBaselineFast(bytes)) {
        std::string slowError;
        const auto slow = pivra::detail::ParseBaselineStreaming(bytes, slowError);
        FUZZ_CHECK(slow);
        FUZZ_CHECK(slow->hasLaunchAgent == fast->hasLaunchAgent);
        FUZZ_CHECK(slow->hasComponents == fast->hasComponents);
        pivra::AppListOptions all(true);
        all.components = true;
        std::ostringstream a, b;
        pivra::WriteAppListJson(a, fast->records, all);
        pivra::WriteAppListJson(b, slow->records, all);
        FUZZ_CHECK(a.str() == b.str());
    }
    if (!first) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    pivra::AppListOptions options(first->hasLaunchAgent);
    options.components = first->hasComponents;
    std::ostringstream written;
    FUZZ_CHECK(pivra::WriteAppListJson(written, first->records, options));
    const auto second = pivra::ParseBaseline(written.str(), error);
    FUZZ_CHECK(second);
    FUZZ_CHECK(second->records.size() == first->records.size());
    FUZZ_CHECK(second->hasLaunchAgent == first->hasLaunchAgent);
    FUZZ_CHECK(second->hasComponents == first->hasComponents);
    std::ostringstream again;
    pivra::WriteAppListJson(again, second->records, options);
    FUZZ_CHECK(again.str() == written.str());

    const pivra::ScanSide side{second->records, second->hasLaunchAgent, second->hasComponents};
    const auto result = pivra::CompareScans(side, side);
    FUZZ_CHECK(result.changes.empty());
    std::ostringstream table, changes;
    pivra::WriteChangesTable(table, result.changes, true);
    pivra::WriteChangesJson(changes, result.changes);
    return 0;
}
