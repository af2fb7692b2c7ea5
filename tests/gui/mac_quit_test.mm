// The system's quit request, dispatched in this process as an Apple event: a log-out, restart,
// shut-down or "quit all" ends the window once, without the support prompt and without a
// refusal (a refusal cancels the user's log-out); a quit that names no such reason (the Dock's
// Quit) takes the user's way, the main window's close with its prompt.
#import <Cocoa/Cocoa.h>
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>
#include <wx/app.h>

#include <memory>
#include <optional>
#include <ostream>

#include "platform/session_end_wx.h"
#include "window_fixture.h"

// Stands in for NSApplication's own quit handler, asking the delegate (the toolkit's) what
// -[NSApplication terminate:] asks, without ending the process.
@interface PivraQuitProbe : NSObject
@property(nonatomic) int requests;
@property(nonatomic) NSApplicationTerminateReply lastReply;
- (void)handleQuit:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply;
@end

@implementation PivraQuitProbe
- (void)handleQuit:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply {
    id<NSApplicationDelegate> delegate = [NSApp delegate];
    self.requests += 1;
    self.lastReply = [delegate applicationShouldTerminate:NSApp];
    if (self.lastReply == NSTerminateNow) {
        [delegate
            applicationWillTerminate:[NSNotification
                                         notificationWithName:NSApplicationWillTerminateNotification
                                                       object:NSApp]];
    }
}
@end

namespace pivra::testing {
namespace {

enum class Carrier { Attribute, Parameter };

struct QuitCase {
    const char* name;
    std::optional<OSType> reason;
    Carrier carrier;
    DescType type;  // typeType or typeEnumerated
    bool sessionEnds;
};

std::ostream& operator<<(std::ostream& out, const QuitCase& c) {
    return out << c.name;
}

NSAppleEventDescriptor* QuitEvent(const QuitCase& c) {
    NSAppleEventDescriptor* event = [NSAppleEventDescriptor
        appleEventWithEventClass:kCoreEventClass
                         eventID:kAEQuitApplication
                targetDescriptor:[NSAppleEventDescriptor currentProcessDescriptor]
                        returnID:kAutoGenerateReturnID
                   transactionID:kAnyTransactionID];
    if (c.reason) {
        NSAppleEventDescriptor* reason =
            c.type == typeEnumerated ? [NSAppleEventDescriptor descriptorWithEnumCode:*c.reason]
                                     : [NSAppleEventDescriptor descriptorWithTypeCode:*c.reason];
        if (c.carrier == Carrier::Attribute) {
            [event setAttributeDescriptor:reason forKeyword:kAEQuitReason];
        } else {
            [event setParamDescriptor:reason forKeyword:kAEQuitReason];
        }
    }
    return event;
}

class MacQuitTest : public WindowTest, public ::testing::WithParamInterface<QuitCase> {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        probe = [[PivraQuitProbe alloc] init];
        [[NSAppleEventManager sharedAppleEventManager] setEventHandler:probe
                                                           andSelector:@selector(handleQuit:
                                                                             withReplyEvent:)
                                                         forEventClass:kCoreEventClass
                                                            andEventID:kAEQuitApplication];
    }
    void TearDown() override {
        [[NSAppleEventManager sharedAppleEventManager]
            removeEventHandlerForEventClass:kCoreEventClass
                                 andEventID:kAEQuitApplication];
        WindowTest::TearDown();
    }

    // Through the Apple Event Manager, as the system's request arrives.
    OSErr Send(const QuitCase& c) {
        OSErr err = noErr;
        // No run loop drains the objects made on the way.
        @autoreleasepool {
            NSAppleEventDescriptor* event = QuitEvent(c);
            AppleEvent reply = {typeNull, nullptr};
            err =
                [[NSAppleEventManager sharedAppleEventManager] dispatchRawAppleEvent:[event aeDesc]
                                                                        withRawReply:&reply
                                                                       handlerRefCon:nullptr];
            AEDisposeDesc(&reply);
        }
        wxTheApp->ProcessPendingEvents();
        return err;
    }

    PivraQuitProbe* probe = nil;
};

TEST_P(MacQuitTest, SystemRequestsEndOnceAndUnrefused) {
    const QuitCase& c = GetParam();
    ASSERT_TRUE([[NSApp delegate] respondsToSelector:@selector(applicationShouldTerminate:)]);
    Open();
    // As the application registers it: the window ends as on SIGTERM. The state is shared, not
    // borrowed: the toolkit keeps the handler after this test.
    auto ends = std::make_shared<int>(0);
    MainWindow* const shown = window;
    FollowDesktopSession([ends, shown] {
        ++*ends;
        shown->EndFromOutside();
    });

    ASSERT_EQ(Send(c), noErr);
    ASSERT_EQ(probe.requests, 1);
    EXPECT_EQ(probe.lastReply, NSTerminateNow) << "the quit request was refused";
    if (c.sessionEnds) {
        EXPECT_EQ(*ends, 1);
        EXPECT_TRUE(dialogs.shown.empty()) << "asked: " << dialogs.shown[0].title;
    } else {
        EXPECT_EQ(*ends, 0);
        // The close button's way: the support prompt, then the end.
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].title, UiText::English()[12]);
    }
    EXPECT_EQ(endedWithWorkers, std::vector<bool>{false});

    // The system may ask again while the window ends: nothing runs twice.
    ASSERT_EQ(Send(c), noErr);
    EXPECT_EQ(probe.lastReply, NSTerminateNow);
    EXPECT_EQ(*ends, c.sessionEnds ? 1 : 0);
    EXPECT_EQ(dialogs.shown.size(), c.sessionEnds ? 0u : 1u);
    EXPECT_EQ(endedWithWorkers, std::vector<bool>{false});
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, MacQuitTest,
    ::testing::Values(
        QuitCase{"LogOut", kAELogOut, Carrier::Attribute, typeType, true},
        QuitCase{"ReallyLogOut", kAEReallyLogOut, Carrier::Attribute, typeType, true},
        QuitCase{"RestartDialog", kAEShowRestartDialog, Carrier::Attribute, typeType, true},
        QuitCase{"Restart", kAERestart, Carrier::Attribute, typeType, true},
        QuitCase{"ShutDownDialog", kAEShowShutdownDialog, Carrier::Attribute, typeType, true},
        QuitCase{"ShutDown", kAEShutDown, Carrier::Attribute, typeType, true},
        QuitCase{"QuitAll", kAEQuitAll, Carrier::Attribute, typeType, true},
        QuitCase{"LogOutAsEnumeratedParameter", kAELogOut, Carrier::Parameter, typeEnumerated,
                 true},
        QuitCase{"NoReason", std::nullopt, Carrier::Attribute, typeType, false},
        QuitCase{"UnknownReason", 'xxxx', Carrier::Attribute, typeType, false}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pivra::testing
