/*
 * Runs the googletest suite inside a hand-started wxWidgets application, so tests can create
 * windows without entering the main event loop; listing the tests skips the toolkit altogether.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>

namespace {

class TestApp : public wxApp {
public:
    // Replaces the default OnInit, which would parse the command line itself.
    bool OnInit() override { return true; }
};

bool ListingOnly() {
#ifdef GTEST_FLAG_GET
    return GTEST_FLAG_GET(list_tests);
#else
    return ::testing::GTEST_FLAG(list_tests);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The build lists the tests (one test entry each) where no display may be open.
    if (ListingOnly()) return RUN_ALL_TESTS();
    // Must precede wxEntryStart, which otherwise creates its own application object.
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) {
#ifdef __APPLE__
        std::fprintf(stderr,
                     "The window tests need the window server: run them as the user logged in "
                     "at the Mac's desktop, not over ssh or from a daemon.\n");
#else
        std::fprintf(stderr, "The window tests need a display (run them under xvfb-run).\n");
#endif
        return 1;
    }
    wxTheApp->CallOnInit();
    const int rc = RUN_ALL_TESTS();
    wxEntryCleanup();
    return rc;
}
