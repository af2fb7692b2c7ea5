/*
 * Checks volume detection and path translation for mounted Mac disks. Detection and the folder
 * listing look at the file system, so those tests lay out small volumes in a temporary folder.
 * Path translation is pure text work and uses made-up mount points.
 */
#include "scanner/mac_volume.h"

#include <gtest/gtest.h>

#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

using namespace pivra::testing;

TEST(MacVolume, WhichRootsAreAMacsApplications) {
    TempDir tmp;
    const std::string base = tmp.path();
    MakeDirs(base + "/system/Library");
    MakeDirs(base + "/system/System");
    MakeDirs(base + "/system/Applications");
    // No Applications folder is made here, yet the root is accepted below: only its name and its
    // sibling folders are tested.
    MakeDirs(base + "/data/Library");  // a data volume: no System, but Users
    MakeDirs(base + "/data/Users/anna");
    MakeDirs(base + "/home/Library");  // a Mac's home folder: Library alone
    MakeDirs(base + "/home/Applications");
    // Library and System are both present, so the name "Apps" alone is what rules this root out.
    MakeDirs(base + "/other/Library");
    MakeDirs(base + "/other/System");
    struct Case {
        std::string root;
        std::string volume;
    };
    const Case cases[] = {
        {base + "/system/Applications/", base + "/system"},
        {base + "/system/Applications", base + "/system"},
        {base + "/system/Applications//", base + "/system"},
        {base + "/data/Applications/", base + "/data"},
        {base + "/home/Applications/", ""},
        {base + "/other/Apps/", ""},  // not an Applications folder
        {base + "/missing/Applications/", ""},
        {"/Applications/", ""},  // this machine's own
        {"/", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(VolumeOfRoot(c.root), c.volume) << c.root;
}

TEST(MacVolume, PathAsItsMacNamesIt) {
    // The second volume lies inside the first, so a path under it matches both and the longer must
    // win; cutting at the first would leave "/Volumes/Second/Applications/Y.app".
    const std::vector<std::string> volumes = {"/mnt/mac", "/mnt/mac/Volumes/Second", "/media/b"};
    struct Case {
        const char* path;
        std::optional<std::string> mac;
    };
    const Case cases[] = {
        {"/mnt/mac/Applications/X.app", "/Applications/X.app"},
        {"/mnt/mac/Volumes/Second/Applications/Y.app", "/Applications/Y.app"},  // the longest
        {"/media/b/Users/anna/Applications/Z.app", "/Users/anna/Applications/Z.app"},
        {"/mnt/macx/Applications/X.app", std::nullopt},  // a name that only starts alike
        {"/mnt/mac", std::nullopt},
        {"/mnt/mac/", std::nullopt},
        {"/Applications/X.app", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MacPathOf(c.path, volumes), c.mac) << c.path;
    // With no volumes there is nothing to cut, which gives nullopt and not the unchanged path.
    EXPECT_EQ(MacPathOf("/mnt/mac/Applications/X.app", {}), std::nullopt);
}

TEST(MacVolume, LaunchAgentFoldersOfTheVolumesUsers) {
    TempDir tmp;
    const std::string v = tmp.path();
    // Made in reverse name order, so a listing in creation order would not pass.
    MakeDirs(v + "/Users/zoe/Library/LaunchAgents");
    MakeDirs(v + "/Users/anna/Library/LaunchAgents");
    MakeDirs(v + "/Users/Shared");  // no agents folder: not listed
    // This user has an agents folder, so only the leading dot keeps it out.
    MakeDirs(v + "/Users/.hidden/Library/LaunchAgents");
    // The two Library folders are expected although they were not created: they are listed
    // unchecked, while user folders must exist.
    EXPECT_EQ(VolumeLaunchAgentFolders(v),
              (std::vector<std::string>{v + "/Library/LaunchAgents/", v + "/Library/LaunchDaemons/",
                                        v + "/Users/anna/Library/LaunchAgents/",
                                        v + "/Users/zoe/Library/LaunchAgents/"}));
}

}  // namespace
}  // namespace pivra
