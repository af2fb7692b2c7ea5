/*
 * Checks the naming rules through a table of identifiers and expected publishers, then the reading
 * of an identifier from a bundle built in a temporary folder.
 */
#include "scanner/publisher.h"

#include <gtest/gtest.h>

#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

TEST(Publisher, RulesAndTable) {
    // The rows cover each way out of the lookup: the two unknown forms, a table hit, a capitalised
    // second component and the lower-cased identifier.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Unknown Developer"},
        {"Unknown", "Unknown Developer"},
        {"unknown", "unknown"},
        {"Unnamed", "unnamed"},
        {"com.apple.Safari", "Apple, Inc."},
        {"COM.APPLE.finder.extra", "Apple, Inc."},
        {"com.apple", "Apple, Inc."},  // two components equal to a key
        {"com.barebones.bbedit", "Bare Bones Software"},
        {"com.cloudflare.1dot1dot1dot1.macos", "Cloudlfare"},
        {"us.zoom.xos", "Zoom"},
        {"org.example", "org.example"},  // two components, no key
        {"org.example.tool", "Example"},
        {"COM.EXAMPLE.Tool", "Example"},
        {"Standalone", "standalone"},
        {"com..tool", ""},  // empty second component
        {"com.apple2.app", "Apple2"},
        {"de.äpfel.app", "Äpfel"},
    };
    for (const auto& [id, publisher] : cases) {
        // The identifier is printed on failure, since the rows share this one check.
        EXPECT_EQ(PublisherForIdentifier(id), publisher) << id;
    }
}

TEST(Publisher, ReadsTheBundleIdentifier) {
    testing::TempDir dir;
    const std::string app = testing::BundleBuilder(dir.path(), "A.app")
                                .Info("CFBundleIdentifier", "com.microsoft.Word")
                                .Build();
    EXPECT_EQ(ResolvePublisher(app), "Microsoft Corporation");
    // A bundle that does not exist ends in the same name as an empty identifier.
    EXPECT_EQ(ResolvePublisher(dir / "Missing.app"), "Unknown Developer");
}

}  // namespace
}  // namespace pivra
