#include <dlfcn.h>
#include <wx/accel.h>
#include <wx/app.h>
#include <wx/menu.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs_wx.h"
#include "reports/summary.h"
#include "shell/toolkit_language.h"
#include "tests/gui/gtk_only.h"
#include "tests/gui/locale_guard.h"
#include "tests/gui/window_fixture.h"

namespace pivra::testing {
namespace {

TEST(ToolkitLanguageTest, GermanLeavesTheNumbersAlone) {
    if (!HasGermanLocale()) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/setup.sh makes one)";
    LocaleGuard guard;
    SetToolkitLanguage(true);
    // Shares keep their point, as does the C library's own number formatting.
    EXPECT_EQ(ShareText(1, 3), "33.3%");
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 33.25);
    EXPECT_STREQ(buffer, "33.2");
    SummaryCounts counts;
    counts.Total = 3;
    counts.MacAppStore = 1;
    const std::string text = BuildSummaryText(counts, UiText::German(), false);
    // The German summary writes its own decimal comma, whatever the C library's locale.
    EXPECT_NE(text.find("1 (33,3\u00A0%)"), std::string::npos) << text;
}

TEST_F(WindowTest, AppMenuItemsFollowTheLanguage) {
    struct Case {
        bool german;
        const char* about;
        const char* quit;
        const char* services;
        const char* hide;
        const char* hideOthers;
        const char* showAll;
    };
    for (const Case& c :
         {Case{false, "About Pivra", "Quit Pivra", "Services", "Hide Pivra", "Hide Others",
               "Show All"},
          Case{true, "Über Pivra", "Pivra beenden", "Dienste", "Pivra ausblenden",
               "Andere ausblenden", "Alle einblenden"}}) {
        context.german = c.german;
        Open(c.german ? UiText::German() : UiText::English());
        wxMenuBar* bar = window->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        std::vector<std::pair<int, const char*>> expected = {{wxID_ABOUT, c.about},
                                                             {wxID_EXIT, c.quit}};
#ifdef __WXOSX__
        // The system's application menu, with About at its top and no Preferences item;
        // beside it only the program's Apps menu (Check Signatures).
        EXPECT_EQ(bar->GetMenuCount(), 1u);
        wxMenu* menu = bar->OSXGetAppleMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->FindItemByPosition(0)->GetId(), wxID_ABOUT);
        EXPECT_EQ(menu->FindItem(wxID_PREFERENCES), nullptr);
        expected.insert(expected.end(), {{wxID_OSX_SERVICES, c.services},
                                         {wxID_OSX_HIDE, c.hide},
                                         {wxID_OSX_HIDEOTHERS, c.hideOthers},
                                         {wxID_OSX_SHOWALL, c.showAll}});
        // The relabelled Quit keeps its Command-Q.
        std::unique_ptr<wxAcceleratorEntry> quitKey(menu->FindItem(wxID_EXIT)->GetAccel());
        ASSERT_NE(quitKey, nullptr);
        EXPECT_EQ(quitKey->GetKeyCode(), 'Q');
#else
        // A menu named after the program holds the two; the Apps menu follows it.
        ASSERT_EQ(bar->GetMenuCount(), 2u);
        wxMenu* menu = bar->GetMenu(0);
        EXPECT_EQ(menu->GetMenuItemCount(), 2u);
        EXPECT_EQ(Utf8(bar->GetMenu(1)->FindItemByPosition(0)->GetItemLabelText()),
                  c.german ? "Signaturen prüfen" : "Check Signatures");
#endif
        for (const auto& [id, label] : expected) {
            const wxMenuItem* item = menu->FindItem(id);
            ASSERT_NE(item, nullptr) << label;
            EXPECT_EQ(Utf8(item->GetItemLabelText()), label);
        }
        window->Destroy();
        window = nullptr;
    }
}

// The buttons of the open GTK message dialog for `response`, and the dialog answered with
// `answer`. GTK is reached at run time, as the program's own GTK glue does.
struct NativeDialog {
    std::string yes;
    std::string no;
    bool found = false;
};

NativeDialog ReadAndAnswerMessageDialog(int answer) {
    struct GList {
        void* data;
        GList* next;
        GList* prev;
    };
    using ListToplevels = GList* (*)();
    using TypeOf = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using ForResponse = void* (*)(void*, int);
    using LabelOf = const char* (*)(void*);
    using Respond = void (*)(void*, int);
    using FreeList = void (*)(GList*);
    auto get = [](const char* name) { return dlsym(RTLD_DEFAULT, name); };
    const auto toplevels = reinterpret_cast<ListToplevels>(get("gtk_window_list_toplevels"));
    const auto dialogType = reinterpret_cast<TypeOf>(get("gtk_message_dialog_get_type"));
    const auto isA = reinterpret_cast<IsA>(get("g_type_check_instance_is_a"));
    const auto forResponse =
        reinterpret_cast<ForResponse>(get("gtk_dialog_get_widget_for_response"));
    const auto labelOf = reinterpret_cast<LabelOf>(get("gtk_button_get_label"));
    const auto respond = reinterpret_cast<Respond>(get("gtk_dialog_response"));
    const auto freeList = reinterpret_cast<FreeList>(get("g_list_free"));
    NativeDialog result;
    if (!toplevels || !dialogType || !isA || !forResponse || !labelOf || !respond || !freeList) {
        return result;
    }
    constexpr int kYes = -8;  // GTK_RESPONSE_YES
    constexpr int kNo = -9;   // GTK_RESPONSE_NO
    GList* list = toplevels();
    for (GList* item = list; item != nullptr; item = item->next) {
        if (!isA(item->data, dialogType())) continue;
        void* yes = forResponse(item->data, kYes);
        void* no = forResponse(item->data, kNo);
        if (yes == nullptr || no == nullptr) continue;
        result = {labelOf(yes) ? labelOf(yes) : "", labelOf(no) ? labelOf(no) : "", true};
        respond(item->data, answer < 0 ? kNo : kYes);
        break;
    }
    freeList(list);
    return result;
}

TEST(WxDialogsTest, YesNoButtonsCarryTheGivenWords) {
    struct Case {
        const char* yes;
        const char* no;
    };
    // The box is read and answered through GTK; elsewhere nothing would answer it.
    if (!kGtkToolkit) GTEST_SKIP() << "reads and answers the native box through GTK";
    for (const Case& c : {Case{"Yes", "No"}, Case{"Ja", "Nein"}}) {
        auto dialogs = MakeWxDialogs([] { return static_cast<wxWindow*>(nullptr); }, c.yes, c.no);
        NativeDialog seen;
        wxTheApp->CallAfter([&seen] { seen = ReadAndAnswerMessageDialog(-1); });
        const bool answer = dialogs->AskYesNo(MessageStyle::Note, "Title", "Text");
        ASSERT_TRUE(seen.found);
        // GTK shows wx's labels with their mnemonic marks turned into underscores.
        auto plain = [](std::string label) {
            std::erase(label, '_');
            return label;
        };
        EXPECT_EQ(plain(seen.yes), c.yes);
        EXPECT_EQ(plain(seen.no), c.no);
        EXPECT_FALSE(answer);
    }
}

}  // namespace
}  // namespace pivra::testing
