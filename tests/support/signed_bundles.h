#pragma once

// Signed bundles for the signature check's tables: the trust anchor the throw-away chains end
// in, the usual executables, app, framework and helper layouts, and a table runner that checks
// each bundle's verdict and its detail word for word.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bundle_writers/signature_writer.h"
#include "scanner/signature_check.h"
#include "tests/support/bundle_builder.h"

namespace pivra::testing {

namespace sw = writers;

inline VerifyOptions TestOptions() {
    const std::string fp = sw::SharedRootFingerprint("Apple Root CA", "Apple Inc.");
    VerifyOptions o;
    std::copy(fp.begin(), fp.end(), o.trustedRoot.begin());
    return o;
}

inline sw::SignedSlice DeveloperId(const std::string& team = "TEAM123456",
                                   const std::string& identifier = "com.example.app") {
    sw::SignedSlice s;
    s.identifier = identifier;
    s.teamId = team;
    s.cms = sw::DeveloperIdChain("Example Vendor " + team, team);
    s.cms->signingTime = 1700000000;
    return s;
}

inline sw::SignedSlice AdHoc(const std::string& identifier = "com.example.app") {
    sw::SignedSlice s;
    s.identifier = identifier;
    return s;
}

inline void WriteFiles(const std::string& root, const sw::SignedBundleFiles& files) {
    for (const auto& [path, bytes] : files.files) WriteFile(root + "/" + path, bytes);
    for (const auto& [path, target] : files.links) MakeSymlink(target, root + "/" + path);
}

inline sw::SignedBundleSpec AppSpec(sw::SignedSlice exe) {
    sw::SignedBundleSpec app;
    app.executable = std::move(exe);
    app.resources = {{"Resources/a.txt", "alpha"}, {"Resources/b.txt", "bravo"}};
    return app;
}

inline sw::SignedBundleSpec FrameworkSpec(sw::SignedSlice exe) {
    sw::SignedBundleSpec fw;
    exe.identifier = "com.example.Foo";
    fw.executable = std::move(exe);
    fw.name = "Foo";
    fw.framework = true;
    fw.resources = {{"Resources/f.txt", "foxtrot"}};
    return fw;
}

inline sw::SignedBundleSpec HelperSpec(sw::SignedSlice exe, const std::string& name = "Helper") {
    sw::SignedBundleSpec helper;
    exe.identifier = "com.example." + name;
    helper.executable = std::move(exe);
    helper.name = name;
    helper.resources = {{"Resources/h.txt", "hotel"}};
    return helper;
}

// An app and the code nested in it, written as codesign would leave them: each nested
// bundle is signed first and recorded in the seal of the one around it by its CDHash.
struct NestedSpec {
    std::string path;  // below the enclosing contents folder
    sw::SignedBundleSpec bundle;
    std::vector<NestedSpec> inner;
    std::optional<sw::SignedSlice> loose;  // a loose Mach-O (a dylib, a tool) instead
};

// Writes the bundle and its nested items at `root`; returns its CDHash.
inline std::string WriteBundle(const std::string& root, sw::SignedBundleSpec spec,
                               const std::vector<NestedSpec>& nested) {
    const std::string contents =
        root + (spec.framework ? "/Versions/" + spec.version + "/" : "/Contents/");
    for (const NestedSpec& n : nested) {
        std::string cdhash;
        if (n.loose) {
            WriteFile(contents + n.path, sw::SignedMachO64(*n.loose, &cdhash));
        } else {
            cdhash = WriteBundle(contents + n.path, n.bundle, n.inner);
        }
        spec.nested.emplace_back(n.path, cdhash);
    }
    const sw::SignedBundleFiles files = sw::SignedBundle(spec);
    WriteFiles(root, files);
    return files.cdhash;
}

// One row: a bundle made in its own folder, the verdict it must get and the detail.
struct VerdictCase {
    const char* name;
    std::function<std::string(const std::string& dir)> make;  // returns the bundle
    SignatureCheck check;
    std::string detail;
};

inline void RunVerdictTable(const std::vector<VerdictCase>& cases) {
    TempDir tmp;
    int n = 0;
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = tmp / std::to_string(n++);
        MakeDirs(dir);
        const std::string bundle = c.make(dir);
        const SignatureVerdict v = VerifyBundleSignature(bundle, TestOptions());
        EXPECT_EQ(SignatureCheckToken(v.check), std::string(SignatureCheckToken(c.check)));
        EXPECT_EQ(v.detail, c.detail);
    }
}

}  // namespace pivra::testing
