#pragma once

#include <string>
#include <vector>

namespace pivra {

enum class MessageStyle {
    Plain,    // one OK button, no icon of its own
    Error,    // stop icon, one OK button
    Caution,  // caution icon
    Note,     // informational icon
};

// Every modal question and message of the program goes through this interface, so the logic
// behind a window can be driven by a scripted fake in the tests.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box with one OK button. The title is the heading, the text below it.
    virtual void ShowMessage(MessageStyle style, const std::string& title,
                             const std::string& text) = 0;
    // A modal message box with Yes and No; true for Yes.
    virtual bool AskYesNo(MessageStyle style, const std::string& title,
                          const std::string& text) = 0;
    // A modal alert with custom buttons; the first is the default (Return presses it).
    // Returns the index of the button pressed.
    virtual int ShowAlert(const std::string& message, const std::string& informative,
                          const std::vector<std::string>& buttons) = 0;
    // The save-file dialog. `typePattern` is "Description|*.ext". Returns the chosen full
    // path, or "" when the user cancels.
    virtual std::string ChooseSaveFile(const std::string& title, const std::string& proposedName,
                                       const std::string& typePattern) = 0;
    // The open-file dialog, starting in `folder`. Returns the chosen full path, or "" when
    // the user cancels (and where no such dialog exists).
    virtual std::string ChooseOpenFile(const std::string& title, const std::string& folder,
                                       const std::string& typePattern) {
        return {};
    }
};

}  // namespace pivra
