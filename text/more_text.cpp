#include "text/more_text.h"

#include <array>

namespace pivra {

namespace {

struct Row {
    MoreText id;
    const char* english;
    const char* german;
};

// Rows in enum order; more_text_test.cpp checks that every id has its row.
constexpr Row kRows[] = {
    // Window.
    {MoreText::kWindowFirst, "", ""},
    {MoreText::kLaunchFailed, "The app could not be launched. The desktop reports: ",
     "Die App konnte nicht gestartet werden. Der Desktop meldet: "},
    {MoreText::kRevealFailed,
     "The app could not be shown in the file manager. The desktop reports: ",
     "Die App konnte nicht im Dateimanager gezeigt werden. Der Desktop meldet: "},

    // Signature check.
    {MoreText::kSignatureFirst, "", ""},

    // Components.
    {MoreText::kComponentsFirst, "", ""},

    // HTML report.
    {MoreText::kHtmlFirst, "", ""},
};

}  // namespace

const char* MoreTextFor(MoreText id, bool german) {
    const auto index = static_cast<std::size_t>(id);
    if (index >= std::size(kRows) || kRows[index].id != id) return "";
    return german ? kRows[index].german : kRows[index].english;
}

}  // namespace pivra
