/*
 * Stands in for the tool runner, the dialogs and the desktop, so tests start no tools, open no
 * windows and move nothing to the trash. A test scripts the answers, runs the code under test
 * against the base interfaces and then reads what was recorded. FakeToolRunner locks its table and
 * log and can be called from several threads; the other two have no lock and keep their script and
 * records in public fields.
 */
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "scanner/tool_runner.h"

namespace pivra::testing {

// Answers tool runs from a table keyed by "tool arg1 arg2 ..."; unknown calls give "".
class FakeToolRunner final : public ToolRunner {
public:
    // A second answer for the same call replaces the first.
    void Answer(const std::string& tool, const std::vector<std::string>& args, std::string out) {
        std::lock_guard lock(mutex_);
        answers_[Key(tool, args)] = std::move(out);
    }
    // The call is logged before the lookup, so unknown calls appear in Calls() too. Answers are
    // not used up: repeating a call gives the same output.
    std::string Run(const std::string& tool, const std::vector<std::string>& args) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(Key(tool, args));
        auto it = answers_.find(Key(tool, args));
        return it == answers_.end() ? std::string() : it->second;
    }
    // Returns a copy taken under the lock, so a test can walk it while other threads still run
    // tools.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Joins with single spaces and no quoting, so {"a b"} and {"a", "b"} share one key.
    static std::string Key(const std::string& tool, const std::vector<std::string>& args) {
        std::string key = tool;
        for (const auto& a : args) key += " " + a;
        return key;
    }

private:
    // Guards the table and the log; Key() touches neither and needs no lock.
    std::mutex mutex_;
    std::map<std::string, std::string> answers_;
    std::vector<std::string> calls_;
};

// Plays back scripted answers and records every dialog shown.
class ScriptedDialogs final : public Dialogs {
public:
    // The fields change meaning with the kind: text is the informative text of an alert, the
    // proposed name for "save" and the folder for "open". For those two file choosers, buttons
    // holds just the type pattern.
    struct Shown {
        std::string kind;  // "message", "yesno", "alert", "save", "open"
        MessageStyle style = MessageStyle::Plain;
        std::string title;
        std::string text;
        std::vector<std::string> buttons;
    };

    // Each queue is used up from the front, one entry per dialog of its kind: with {true, false},
    // the third question falls back to No.
    std::deque<bool> yesNoAnswers;       // default No when empty
    std::deque<int> alertAnswers;        // default 0 when empty
    std::deque<std::string> savePaths;   // default "" (cancel) when empty
    std::deque<std::string> openPaths;   // default "" (cancel) when empty
    // One list for all kinds, so a test can check the order in which different dialogs appeared.
    std::vector<Shown> shown;

    void ShowMessage(MessageStyle style, const std::string& title,
                     const std::string& text) override {
        shown.push_back({"message", style, title, text, {}});
    }
    // Recorded before the answer is picked, so a question that gets the default is in the list as
    // well.
    bool AskYesNo(MessageStyle style, const std::string& title,
                  const std::string& text) override {
        shown.push_back({"yesno", style, title, text, {}});
        if (yesNoAnswers.empty()) return false;
        const bool a = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return a;
    }
    // Recorded as Note because the call carries no style. The scripted number is returned as it
    // is, without a check against the number of buttons.
    int ShowAlert(const std::string& message, const std::string& informative,
                  const std::vector<std::string>& buttons) override {
        shown.push_back({"alert", MessageStyle::Note, message, informative, buttons});
        if (alertAnswers.empty()) return 0;
        const int a = alertAnswers.front();
        alertAnswers.pop_front();
        return a;
    }
    std::string ChooseSaveFile(const std::string& title, const std::string& proposedName,
                               const std::string& typePattern) override {
        shown.push_back({"save", MessageStyle::Plain, title, proposedName, {typePattern}});
        if (savePaths.empty()) return {};
        std::string p = savePaths.front();
        savePaths.pop_front();
        return p;
    }
    std::string ChooseOpenFile(const std::string& title, const std::string& folder,
                               const std::string& typePattern) override {
        shown.push_back({"open", MessageStyle::Plain, title, folder, {typePattern}});
        if (openPaths.empty()) return {};
        std::string p = openPaths.front();
        openPaths.pop_front();
        return p;
    }
};

// Records desktop requests; the trash outcome is scripted.
class FakeDesktop final : public Desktop {
public:
    std::vector<std::string> openedUrls, launched, revealed, trashed, badges;
    std::vector<int> sounds;
    int activations = 0;
    bool trashSucceeds = true;

    void OpenUrl(const std::string& url) override { openedUrls.push_back(url); }
    // Empty: the desktop does what it is asked; otherwise it fails with this reason.
    std::string openFailure;

    // The path is recorded before the outcome is decided, so failed requests are listed too.
    bool LaunchApp(const std::string& p, std::string* error) override {
        launched.push_back(p);
        return Outcome(error);
    }
    bool RevealInFileManager(const std::string& p, std::string* error) override {
        revealed.push_back(p);
        return Outcome(error);
    }
    // Unlike the launch and reveal requests, a failed move is not recorded: trashed holds only
    // paths reported as moved. openFailure has no effect here.
    bool MoveToTrash(const std::string& p, std::string* error) override {
        if (!trashSucceeds) {
            if (error != nullptr) *error = "scripted failure";
            return false;
        }
        trashed.push_back(p);
        return true;
    }
    void PlaySystemSound(int id) override { sounds.push_back(id); }
    void SetBadge(const std::string& label) override { badges.push_back(label); }
    void ActivateApp() override { ++activations; }

private:
    // On success the caller's error string is left untouched, not cleared; on failure a null
    // pointer is allowed and only the result tells.
    bool Outcome(std::string* error) const {
        if (openFailure.empty()) return true;
        if (error != nullptr) *error = openFailure;
        return false;
    }
};

}  // namespace pivra::testing
