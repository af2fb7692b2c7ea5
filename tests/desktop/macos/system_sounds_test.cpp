// The system sounds the program plays, on the Mac running the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/desktop_wx.h"
#include "platform/macos/system_sounds.h"

namespace pivra {
namespace {

TEST(MacSystemSoundsTest, EachSoundNumberNamesASoundTheSystemHas) {
    // 22: a scan has ended; 16: an app went to the Trash.
    for (int id : {16, 22}) {
        const std::string file = SystemSoundFile(id);
        ASSERT_FALSE(file.empty()) << id;
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    }
    EXPECT_EQ(SystemSoundFile(0), "");
    EXPECT_EQ(SystemSoundFile(1000), "");
    // Playing registers each sound once; unknown numbers stay silent.
    auto desktop = MakeSystemDesktop();
    for (int id : {22, 16, 16, 0}) desktop->PlaySystemSound(id);
}

}  // namespace
}  // namespace pivra
