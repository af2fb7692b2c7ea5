#include <dlfcn.h>
#include <libintl.h>
#include <wx/app.h>
#include <wx/menu.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/dialogs_wx.h"
#include "reports/summary.h"
#include "shell/toolkit_language.h"
#include "tests/gui/window_fixture.h"

namespace pivra::testing {
namespace {

// Puts the locale and LANGUAGE back as they were, whatever a test set.
class LocaleGuard {
public:
    LocaleGuard() : locale_(std::setlocale(LC_ALL, nullptr)) {
        if (const char* language = std::getenv("LANGUAGE")) language_ = language;
        hadLanguage_ = std::getenv("LANGUAGE") != nullptr;
    }
    ~LocaleGuard() {
        std::setlocale(LC_ALL, locale_.c_str());
        if (hadLanguage_) {
            setenv("LANGUAGE", language_.c_str(), 1);
        } else {
            unsetenv("LANGUAGE");
        }
    }

private:
    std::string locale_;
    std::string language_;
    bool hadLanguage_ = false;
};

bool HasGermanLocale() {
    LocaleGuard guard;
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(ToolkitLanguageTest, GermanReachesTheToolkitButNotTheNumbers) {
    if (!HasGermanLocale()) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/setup.sh makes one)";
    LocaleGuard guard;
    SetToolkitLanguage(true);
    // GTK's own words come from its catalogue through gettext.
    EXPECT_STREQ(dgettext("gtk30", "_Cancel"), "_Abbrechen");
    // Shares keep their point, as does the C library's own number formatting.
    EXPECT_EQ(ShareText(1, 3), "33.3%");
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 33.25);
    EXPECT_STREQ(buffer, "33.2");
    SummaryCounts counts;
    counts.Total = 3;
    counts.MacAppStore = 1;
    const std::string text = BuildSummaryText(counts, UiText::German(), false);
    EXPECT_NE(text.find("1 (33.3%)"), std::string::npos) << text;

    SetToolkitLanguage(false);
    EXPECT_STREQ(dgettext("gtk30", "_Cancel"), "_Cancel");
}

TEST_F(WindowTest, AppMenuItemsFollowTheLanguage) {
    struct Case {
        bool german;
        const char* about;
        const char* quit;
    };
    for (const Case& c : {Case{false, "About Pivra", "Quit Pivra"},
                          Case{true, "Über Pivra", "Pivra beenden"}}) {
        context.german = c.german;
        Open(c.german ? UiText::German() : UiText::English());
        wxMenuBar* bar = window->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->GetMenuCount(), 1u);
        EXPECT_EQ(Utf8(bar->FindItem(wxID_ABOUT)->GetItemLabelText()), c.about);
        EXPECT_EQ(Utf8(bar->FindItem(wxID_EXIT)->GetItemLabelText()), c.quit);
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
