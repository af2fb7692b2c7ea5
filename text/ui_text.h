#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pivra {

inline constexpr int kUiTextSlotCount = 105;

// The 105 interface texts by slot number. Filled once at start-up (English, then German over
// it when German is the first preferred language) and read-only afterwards, so any thread may
// read it.
class UiText {
public:
    static UiText English();
    static UiText German();
    // English, or German when `preferredLanguage` passes the German test.
    static UiText ForLanguage(std::string_view preferredLanguage);

    // A slot outside 0..104 yields the empty text.
    const std::string& operator[](int slot) const;
    bool german() const { return german_; }

private:
    std::array<std::string, kUiTextSlotCount> slots_{};
    bool german_ = false;
};

// German is in use exactly when the first two characters are "de" (case-sensitive).
bool IsGermanLanguage(std::string_view preferredLanguage);

// The German test applied to a freshly read preferred language.
bool GermanInUse();

}  // namespace pivra
