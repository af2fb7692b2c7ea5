#pragma once

#include <string>

namespace pivra {

// What the program asks of the desktop: web pages, apps, the file manager, the Trash, sounds
// and the application's badge. One real implementation per OS; tests use a fake.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Opens a web address in the default browser. Text that is not a URL does nothing.
    virtual void OpenUrl(const std::string& url) = 0;
    // Hands an app bundle to the desktop's default opener (launches it). Returns false, with
    // the desktop's reason in `error` when given, when the desktop cannot do it.
    virtual bool LaunchApp(const std::string& bundlePath, std::string* error) = 0;
    // Shows the item selected in the file manager; failure as for LaunchApp.
    virtual bool RevealInFileManager(const std::string& path, std::string* error) = 0;
    // Moves the item to the user's Trash and waits for the outcome. On failure returns false
    // and, when `error` is given, a reason.
    virtual bool MoveToTrash(const std::string& path, std::string* error) = 0;
    // A short system sound; ids as the macOS system sounds (16 trash, 22 scan complete).
    virtual void PlaySystemSound(int id) = 0;
    // The application's badge label; empty text removes it.
    virtual void SetBadge(const std::string& label) = 0;
    // Brings the program and all its windows to the front.
    virtual void ActivateApp() = 0;
};

}  // namespace pivra
