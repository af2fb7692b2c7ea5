// The signature check's parsing of untrusted bytes: an executable's slices, SuperBlob,
// CodeDirectories and CMS (with nothing trusted, so the chain always ends untrusted), a
// signature region alone, and the resource seal. The first byte picks which.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "scanner/bundle_files.h"
#include "scanner/code_resources.h"
#include "scanner/signature_check.h"

namespace {

bool Known(pivra::SignatureCheck check) {
    return pivra::SignatureCheckFromToken(pivra::SignatureCheckToken(check)) == check;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    pivra::VerifyOptions options;
    options.now = 1700000000;  // the same certificate times on every run
    switch (data[0] % 3) {
        case 0: {
            pivra::MemorySource file(bytes);
            pivra::BoundFiles bound;
            bound.infoPlist.state = pivra::BoundFile::Present;
            bound.infoPlist.bytes = "<plist/>";
            const pivra::ExecutableCheck result = pivra::VerifyExecutable(file, bound, options);
            FUZZ_CHECK(Known(result.verdict.check));
            // A CDHash per CodeDirectory, and each directory takes more than 44 bytes.
            FUZZ_CHECK(result.cdHashes.size() <= bytes.size() / 44 + 1);
            break;
        }
        case 1: {
            const pivra::SignatureVerdict v = pivra::CheckSignatureRegion(bytes, options);
            FUZZ_CHECK(Known(v.check));
            FUZZ_CHECK(v.check != pivra::SignatureCheck::Modified);  // no code or file is read
            break;
        }
        default: {
            std::string problem;
            const auto seal = pivra::ParseResourceSeal(bytes, problem);
            if (!seal) {
                FUZZ_CHECK(!problem.empty());
                break;
            }
            FUZZ_CHECK(seal->entries.size() <= pivra::kMaxSealEntries);
            for (const auto& e : seal->entries) {
                // Never a path that could lead out of the bundle.
                FUZZ_CHECK(pivra::IsPlainRelativePath(e.path));
            }
            break;
        }
    }
    return 0;
}
