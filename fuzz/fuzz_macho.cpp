// The Mach-O / universal header reader on arbitrary executable bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "scanner/architecture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The probe reads no more than this many leading bytes of a file.
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bytes = bytes.substr(0, pivra::kMaxHeaderBytes);
    pivra::ArchFlags flags;
    const std::string text = pivra::ReadArchitectures(bytes, flags);
    FUZZ_CHECK(flags.x86_64 <= 1 && flags.i386 <= 1 && flags.arm64 <= 1);

    // The text is names from the table joined by ", ", and each flag has its name.
    bool x86 = false, i386 = false, arm = false;
    std::size_t at = 0;
    while (!text.empty()) {
        std::size_t end = text.find(", ", at);
        const std::string name = text.substr(at, end == std::string::npos ? end : end - at);
        if (name == "64bit Intel") {
            x86 = true;
        } else if (name == "32bit Intel") {
            i386 = true;
        } else if (name == "Apple Silicon") {
            arm = true;
        } else {
            FUZZ_CHECK(name == "Unknown CPU" || name == "Apple Silicon (Extended arm64e)");
        }
        if (end == std::string::npos) break;
        at = end + 2;
    }
    FUZZ_CHECK(flags.x86_64 == x86 && flags.i386 == i386 && flags.arm64 == arm);
    // A fat table can list at most one slice per 20 bytes after the 8-byte header.
    FUZZ_CHECK(text.size() <= 40 + bytes.size() / 20 * 33);

    const std::string overall = pivra::ArchitectureFromFlags(flags);
    FUZZ_CHECK(overall == "Universal" || overall == "Intel" || overall == "Apple Silicon" ||
               overall == "Unknown");
    return 0;
}
