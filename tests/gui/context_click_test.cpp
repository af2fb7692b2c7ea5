// Which clicks on a column title open the column chooser instead of sorting.
#include <gtest/gtest.h>
#include <wx/mousestate.h>

#include "platform/list_rows_wx.h"
#include "tests/gui/gtk_only.h"

namespace pivra::testing {
namespace {

TEST(ContextClickTest, OnlyTheMacsControlKey) {
    // On the Mac ControlDown() is the Command key and RawControlDown() the Control key; on
    // other systems both are Ctrl, and Ctrl+click sorts as a plain click does.
    struct Case {
        const char* keys;
        bool rawControl, control, shift, alt;
        bool onMac;
    };
    const Case cases[] = {
        {"none", false, false, false, false, false},
        {"Control", true, false, false, false, true},
        {"Control+Shift", true, false, true, false, true},
        {"Command (Ctrl elsewhere)", false, true, false, false, false},
        {"Shift", false, false, true, false, false},
        {"Option", false, false, false, true, false},
    };
#ifdef __WXOSX__
    const bool mac = true;
#else
    const bool mac = false;
#endif
    for (const Case& c : cases) {
        wxMouseState state;
        // Off the Mac both setters write the one Ctrl flag: set the one the case names.
        if (c.rawControl) state.SetRawControlDown(true);
        if (c.control) state.SetControlDown(true);
        state.SetShiftDown(c.shift);
        state.SetAltDown(c.alt);
        EXPECT_EQ(IsContextClick(state), mac && c.onMac) << c.keys;
    }
}

}  // namespace
}  // namespace pivra::testing
