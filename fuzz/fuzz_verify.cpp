// The signature check's parsing of untrusted bytes: an executable's slices, SuperBlob,
// CodeDirectories and CMS (with nothing trusted, so the chain always ends untrusted), a
// signature region alone, the resource seal, a seal rule, and a seal checked against a small
// app whose nested framework and dylib (their code and the framework's own seal) come from
// the input too. The first byte picks which.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

void Put(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) < 0) {
        // a short tree is still a tree to check
    }
    ::close(fd);
}

// A small app, made once: Contents/ with a resource, a dylib and a versioned framework.
const std::string& FixedApp() {
    static const std::string root = [] {
        char pattern[] = "/tmp/pivra-fuzz-verify-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        const std::string r = made != nullptr ? made : "/tmp";
        for (const char* folder :
             {"/Contents", "/Contents/MacOS", "/Contents/Resources", "/Contents/Frameworks",
              "/Contents/Frameworks/Foo.framework", "/Contents/Frameworks/Foo.framework/Versions",
              "/Contents/Frameworks/Foo.framework/Versions/A",
              "/Contents/Frameworks/Foo.framework/Versions/A/Resources",
              "/Contents/Frameworks/Foo.framework/Versions/A/_CodeSignature"}) {
            ::mkdir((r + folder).c_str(), 0755);
        }
        if (::symlink("A", (r + "/Contents/Frameworks/Foo.framework/Versions/Current").c_str())) {
        }
        Put(r + "/Contents/MacOS/App", "app");
        Put(r + "/Contents/Resources/a.txt", "alpha");
        Put(r + "/Contents/Frameworks/Foo.framework/Versions/A/Resources/Info.plist",
            "<plist><dict><key>CFBundleExecutable</key><string>Foo</string></dict></plist>");
        return r;
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    pivra::VerifyOptions options;
    options.now = 1700000000;  // the same certificate times on every run
    switch (data[0] % 5) {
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
        case 3: {
            // A rule is translated or refused with a reason; what is translated compiles.
            std::string why;
            const auto translated = pivra::TranslatePosixRule(bytes, why);
            FUZZ_CHECK(translated.has_value() == why.empty());
            if (translated) {
                const pivra::SealRuleMatcher matcher({pivra::SealRule{std::string(bytes)}});
                if (matcher.Refusal().empty()) (void)matcher.Best("Resources/a/b.txt");
            }
            break;
        }
        case 4: {
            // Two bytes give the seal's length; the rest is the nested code.
            if (bytes.size() < 2) break;
            const std::size_t sealLength = std::min<std::size_t>(
                bytes.size() - 2,
                (static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]));
            const std::string_view seal = bytes.substr(2, sealLength);
            const std::string_view code = bytes.substr(2 + sealLength);
            const std::string& root = FixedApp();
            const std::string fw = root + "/Contents/Frameworks/Foo.framework/Versions/A/";
            Put(root + "/Contents/Frameworks/libbar.dylib", code);
            Put(fw + "Foo", code);
            Put(fw + "_CodeSignature/CodeResources", seal);
            const pivra::SignatureVerdict v =
                pivra::CheckSealedFolder(root + "/Contents", seal, "MacOS/App", options);
            FUZZ_CHECK(Known(v.check));
            FUZZ_CHECK(v.check != pivra::SignatureCheck::NotSigned);
            break;
        }
        default: {
            std::string problem;
            pivra::SealSummary summary;
            const bool read = pivra::ReadResourceSeal(
                bytes,
                [](const pivra::SealEntry& e) {
                    // Never a path that could lead out of the bundle.
                    FUZZ_CHECK(pivra::IsPlainRelativePath(e.path));
                    return true;
                },
                summary, problem);
            FUZZ_CHECK(read == problem.empty());
            FUZZ_CHECK(summary.entries <= pivra::kMaxSealEntries);
            FUZZ_CHECK(summary.rules.size() <= pivra::kMaxRules);
            break;
        }
    }
    return 0;
}
