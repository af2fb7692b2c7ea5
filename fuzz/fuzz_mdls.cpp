// The mdls value readers on arbitrary tool output (raw, and as the tool runner passes it on).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "scanner/mdls.h"
#include "scanner/process_tool_runner.h"

namespace {

void Check(std::string_view output) {
    const std::string date = pivra::ParseMdlsDate(output);
    // With no "=" there is no value to read, so both readers must give their fixed answers.
    if (output.find('=') == std::string_view::npos) {
        FUZZ_CHECK(date == "Unknown");
        FUZZ_CHECK(pivra::ParseMdlsCount(output) == 0);
        return;
    }
    // This holds only after the early return: "Unknown" has seven characters, so an empty output
    // would fail it. Past that point the date may not be longer than its source, nor reach across
    // a line end or "=".
    FUZZ_CHECK(date.size() <= output.size());
    FUZZ_CHECK(date.find_first_of("\n\r=") == std::string::npos);
    (void)pivra::ParseMdlsCount(output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    Check(raw);
    const std::string text = pivra::ToolOutputText(raw);
    FUZZ_CHECK(text.empty() || text.back() == '\n');
    Check(text);
    return 0;
}
