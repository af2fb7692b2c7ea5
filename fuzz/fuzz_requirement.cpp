// Code requirements in both forms: text (from a seal) and compiled (from a signature). Every
// input reads into a requirement or is refused with a reason; what reads evaluates to one of
// the three answers and prints as text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "scanner/code_requirement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string why;
    const auto requirement = (data[0] & 1) != 0 ? pivra::ParseRequirementBlob(bytes, why)
                                                : pivra::ParseRequirementText(bytes, why);
    FUZZ_CHECK(requirement.has_value() == why.empty());
    if (!requirement) return 0;
    pivra::CodeFacts facts;
    facts.identifier = "com.example.app";
    facts.cdHashes = {std::string(32, 'x')};
    facts.infoPlist = "<plist><dict><key>A</key><string>b</string></dict></plist>";
    const pivra::RequirementOutcome o = pivra::Evaluate(*requirement, facts);
    FUZZ_CHECK(o.result != pivra::RequirementResult::Unknown || !o.why.empty());
    FUZZ_CHECK(!pivra::RequirementText(*requirement).empty());
    return 0;
}
