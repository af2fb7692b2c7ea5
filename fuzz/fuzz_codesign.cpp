// The codesign report and entitlement readers on arbitrary tool output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "scanner/process_tool_runner.h"
#include "scanner/signature.h"
#include "text/utf16.h"

namespace {

// Runs once on the raw bytes and once on the cleaned text, so each check here has to hold for
// malformed reports too.
void Check(std::string_view report) {
    const pivra::SignatureReport r = pivra::ParseSignatureReport(report);
    FUZZ_CHECK(r.IsCertificateExpired <= 1 && r.IsNotarized <= 1);
    FUZZ_CHECK(!r.SignatureInfo.empty());
    // The two fixed answers may come from any report, while other text must have been taken from
    // an authority line. The non-empty check above has to stay first, because front() and back()
    // are undefined on an empty string.
    if (r.SignatureInfo != "Not Signed" && r.SignatureInfo != "Unsigned or Unknown") {
        // An authority is one line's text between two "=", trimmed.
        FUZZ_CHECK(r.SignatureInfo.find_first_of("\n=") == std::string::npos);
        FUZZ_CHECK(r.SignatureInfo.front() != ' ' && r.SignatureInfo.back() != ' ');
        FUZZ_CHECK(report.find("Authority=") != std::string_view::npos);
    }
    (void)pivra::ReportNamesSandbox(report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    Check(raw);
    const std::string text = pivra::ToolOutputText(raw);
    FUZZ_CHECK(pivra::IsValidUtf8(text));
    // Empty text is allowed; otherwise the last line must be closed.
    FUZZ_CHECK(text.empty() || text.back() == '\n');
    Check(text);
    return 0;
}
