// The embedded code-signature reader: Mach-O and universal headers, load commands, the
// SuperBlob and its blobs, and the CMS signature with its certificates and time-stamp token.
// The first byte picks what the rest is: an executable, a signature region or a CMS blob.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "scanner/cms_reader.h"
#include "scanner/code_signature.h"
#include "scanner/signature.h"

namespace {

void CheckReports(const pivra::EmbeddedSignature& embedded) {
    pivra::BundleSignature bundle;
    bundle.bundlePath = "/Applications/F.app";
    bundle.executablePath = "/Applications/F.app/Contents/MacOS/F";
    bundle.embedded = embedded;
    bundle.infoPlistEntries = 3;
    const std::string report = pivra::CodesignDisplayReport(bundle);
    FUZZ_CHECK(!report.empty() && report.back() == '\n');
    const pivra::SignatureReport parsed = pivra::ParseSignatureReport(report);
    // Only a readable CMS names an authority; an unsigned file never gets one.
    if (embedded.status != pivra::EmbeddedStatus::Signed) {
        FUZZ_CHECK(parsed.SignatureInfo == "Not Signed" ||
                   parsed.SignatureInfo == "Unsigned or Unknown");
    }
    // Every line of the report is one the reader wrote: nothing from the file breaks a line.
    std::size_t lines = 0;
    for (char c : report) lines += c == '\n';
    FUZZ_CHECK(lines <= 20 + embedded.region.size() / 16);
    (void)pivra::CodesignEntitlementsReport(bundle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            pivra::MemorySource file(bytes);
            const pivra::EmbeddedSignature embedded = pivra::ReadEmbeddedSignature(file);
            FUZZ_CHECK(embedded.region.size() <= bytes.size());
            FUZZ_CHECK(embedded.architectures.size() <= pivra::kMaxUniversalSlices);
            CheckReports(embedded);
            break;
        }
        case 1: {
            pivra::EmbeddedSignature embedded;
            embedded.status = pivra::EmbeddedStatus::Signed;
            embedded.architectures = {"arm64"};
            embedded.region = std::string(bytes);
            CheckReports(embedded);
            break;
        }
        default: {
            const pivra::CmsFacts facts = pivra::ReadCmsSignature(bytes);
            // The chain holds each certificate once, so it is never longer than the blob allows.
            FUZZ_CHECK(facts.authorities.size() <= bytes.size() / 16 + 1);
            for (const auto& name : facts.authorities) {
                FUZZ_CHECK(name.find('\n') == std::string::npos);
            }
            break;
        }
    }
    return 0;
}
