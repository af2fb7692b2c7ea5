/*
 * Makes AppRecord values for tests in two ways: a chainable builder for records where a few facts
 * matter, and functions that return fixed, fully written samples. Both fill an AppFacts and pass
 * it to MakeRecord. The builder's setters write through one private template and return the
 * builder itself, and the conversion to AppRecord ends the chain. Each sample function starts from
 * a fresh AppFacts, so a test cannot disturb the record another one gets.
 */
#pragma once

// Records for the tests of the lists, the views and the reports, built in one place.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "scanner/app_record.h"

namespace pivra::testing {

// One record, fact by fact; facts left unset keep their defaults (empty texts, zeros). It
// turns into an AppRecord wherever one is expected:
//     RecordList list = {RecordOf("Mail").Size(5), RecordOf("Maps").Version("3.0")};
class RecordBuilder {
  public:
    explicit RecordBuilder(std::string name) { facts_.DisplayName = std::move(name); }

    // Like the setters below, overwrites the earlier value when called twice.
    RecordBuilder& Version(std::string v) { return Set(&AppFacts::Version, std::move(v)); }
    RecordBuilder& Id(std::string v) { return Set(&AppFacts::BundleID, std::move(v)); }
    RecordBuilder& Path(std::string v) { return Set(&AppFacts::FullPath, std::move(v)); }
    RecordBuilder& Vendor(std::string v) { return Set(&AppFacts::Vendor, std::move(v)); }
    RecordBuilder& Signature(std::string v) { return Set(&AppFacts::SignatureInfo, std::move(v)); }
    // Fills only the summary text; the separate Architectures list has to be set through With.
    RecordBuilder& Arch(std::string v) { return Set(&AppFacts::Architecture, std::move(v)); }
    RecordBuilder& Created(std::string v) { return Set(&AppFacts::InstallDate, std::move(v)); }
    RecordBuilder& TypeCode(int64_t v) { return Set(&AppFacts::AppTypeCode, v); }
    RecordBuilder& Size(int64_t v) { return Set(&AppFacts::Size, v); }
    // A bare AppStore() marks the record; AppStore(0) clears the mark again.
    RecordBuilder& AppStore(uint8_t v = 1) { return Set(&AppFacts::IsFromMacAppStore, v); }
    RecordBuilder& Icon(IconHandle v) { return Set(&AppFacts::IconImage, std::move(v)); }
    // Any other fact.
    RecordBuilder& With(const std::function<void(AppFacts&)>& change) {
        // Runs at once on the builder's own facts, so a setter later in the chain still wins. An
        // empty function throws std::bad_function_call.
        change(facts_);
        return *this;
    }

    // Refers into the builder: with a temporary from RecordOf it is valid only until the end of
    // the full expression.
    const AppFacts& facts() const { return facts_; }
    // Leaves the facts in place, so one builder can be changed and built again, for example with
    // Size(5) and then Size(6).
    AppRecord Build() const { return MakeRecord(facts_); }
    // Implicit on purpose: without it the chains in a list of records would each need a Build().
    operator AppRecord() const { return Build(); }

  private:
    // The field and the value have separate type parameters because a setter passing its number
    // `v` deduces V as int64_t& while T is int64_t; a single parameter would not compile.
    template <typename T, typename V>
    RecordBuilder& Set(T AppFacts::*field, V&& value) {
        facts_.*field = std::forward<V>(value);
        return *this;
    }
    AppFacts facts_;
};

inline RecordBuilder RecordOf(std::string name = {}) {
    return RecordBuilder(std::move(name));
}

// An English-scan record: signed, accents and an emoji, quotes, a backslash and CR/LF.
inline AppRecord CafeRecord() {
    AppFacts f;
    f.SignatureInfo = "Developer ID Application: Acme \"Tools\" Inc. (AB12CD34EF)";
    f.IsFromMacAppStore = 0;
    f.Architectures = "x86_64, arm64";
    f.Architecture = "Universal";
    f.Vendor = "Acme, Inc.";
    f.LastOpened = "2025-03-01 09:15:00";
    f.DisplayName = "Café Tool 😀";
    f.Version = "2.1";
    f.InstallDate = "2025-02-14 10:20:30";
    f.AppStoreCategory = "Developer Tools";
    f.FullPath = "/Applications/Café Tool.app";
    f.IconPath = "/Applications/Café Tool.app/Contents/Resources/AppIcon.icns";
    f.Size = 123456789;
    f.LaunchCount = 42;
    f.AppleScript = "Yes";
    f.IsCatalystOrIOSApp = "No";
    f.AppTypeCode = 0;
    // In memory this holds a real CR/LF and a single backslash, so CSV quoting and JSON escaping
    // are both exercised.
    f.Description = "Line one\r\nSays \"hi\" from C:\\Tools";
    f.uses_camera = 1;
    f.uses_location = 1;
    f.IsNotarized = 1;
    f.MinimumOSVersion = "12.0";
    f.IsSandboxed = 1;
    f.BundleID = "com.acme.tool";
    f.LaunchAgent = 1;
    return MakeRecord(std::move(f));
}

// A German-scan record: unsigned, App Store, defaults for the unknown facts.
inline AppRecord NotizenRecord() {
    // Version, Size, LaunchCount and BundleID are not set below and keep their defaults.
    AppFacts f;
    f.SignatureInfo = "Not Signed";
    f.IsFromMacAppStore = 1;
    f.Architectures = "arm64";
    f.Architecture = "Apple Silicon";
    f.Vendor = "Müller GmbH";
    // A word where other records have a date, so date handling has to cope with text it cannot
    // parse.
    f.LastOpened = "Unknown";
    f.DisplayName = "Notizen";
    f.InstallDate = "Unknown";
    f.AppStoreCategory = "Unknown (usually only App Store Apps have this)";
    f.FullPath = "/Applications/Notizen.app";
    f.IconPath = "Icon not found";
    f.AppleScript = "Nein";
    f.IsCatalystOrIOSApp = "Ja";
    f.AppTypeCode = 1;
    f.Description = "No Description Available";
    f.uses_microphone = 1;
    f.IsCertificateExpired = 1;
    // Text, not a number: read as a number it would shrink to 11.
    f.MinimumOSVersion = "11.00";
    f.IsElectronApp = 1;
    return MakeRecord(std::move(f));
}

// Signed with an expired certificate, Intel-only background app, lower-case German yes.
inline AppRecord IntelHelperRecord() {
    AppFacts f;
    f.SignatureInfo = "Apple Development: Jane Roe (XYZ)";
    f.Architectures = "x86_64";
    f.Architecture = "Intel";
    f.Vendor = "Roe";
    f.DisplayName = "Helper";
    // Looks like an integer but is text, and must not lose its quotes in JSON.
    f.Version = "1";
    f.AppleScript = "ja";
    f.AppTypeCode = 2;
    f.uses_camera = 1;
    f.uses_microphone = 1;
    f.IsCertificateExpired = 1;
    f.IsSandboxed = 1;
    f.LaunchAgent = 1;
    return MakeRecord(std::move(f));
}

// Every text field holds something a naive writer gets wrong.
inline AppRecord HostileRecord() {
    AppFacts f;
    f.SignatureInfo = "Signer \"Q\", Ltd.\t(TAB)";
    // Split into pieces because a hex escape takes every hex digit that follows: "\x01b" would be
    // the single character 0x1b.
    f.Architectures =
        "a\x01"
        "b\x1f"
        "c\x7f";
    // As a CSV cell a lone quote becomes four: two around it and the quote itself doubled.
    f.Architecture = "\"";
    // Unquoted, these three commas would read as four empty cells.
    f.Vendor = ",,,";
    // The bytes ff and fe never occur in UTF-8, and the final c3 opens a two-byte character that
    // is never completed.
    f.LastOpened = "bad \xff\xfe utf8 \xc3";
    f.DisplayName = "He said \"hi\", then\tleft\r\n";
    // Ends in a backslash, which would swallow the closing quote of a JSON string if left
    // unescaped.
    f.Version = "\\\\server\\share\\";
    f.BuildVersion = "\"\"\"";
    f.InstallDate = "\r";
    f.AppStoreCategory = "Spiele & Unterhaltung ☕ 😀";
    f.FullPath = "/Applications/We\"ird,\nName\x02.app";
    // A backslash and the letter n, two characters that must come back as two.
    f.IconPath = "\\n is not a newline";
    f.Size = -1;
    // The largest int64_t. A detour through double would round it up to 9223372036854775808.
    f.LaunchCount = 9223372036854775807LL;
    f.AppleScript = "Ye\"s";
    f.IsCatalystOrIOSApp = "N\\o";
    f.AppTypeCode = 7;
    // Has terminal colour sequences, and in c0 af an overlong form of "/" that UTF-8 forbids.
    f.Description = "Line 1\r\nLine 2\n\"quoted\"\t\x1b[31mred\x1b[0m \xc0\xaf";
    f.MinimumOSVersion = "";
    // The three bytes are U+2028, a line separator that is valid UTF-8 but that some readers take
    // for a line break.
    f.BundleID = "com.example.\xe2\x80\xa8sep";
    f.LaunchAgent = 1;
    f.IsElectronApp = 1;
    return MakeRecord(std::move(f));
}

// An App Store app with a value in every row of its details.
inline AppRecord PixelmatorRecord() {
    AppFacts f;
    f.DisplayName = "Pixelmator Pro";
    f.Version = "3.5";
    f.FullPath = "/Applications/Pixelmator Pro.app";
    f.Vendor = "Pixelmator Team";
    f.InstallDate = "2024-03-01 09:15:00";
    // Carries a UTC offset, unlike InstallDate above, so both date forms occur in one record.
    f.LastOpened = "2024-05-30 18:00:02 +0000";
    f.Size = 532;
    f.AppTypeCode = 0;
    f.Architecture = "Universal";
    f.AppStoreCategory = "Graphics & Design";
    f.LaunchCount = 42;
    f.AppleScript = "Yes";
    f.IsFromMacAppStore = 1;
    f.MinimumOSVersion = "12.0";
    // The zeros here and below equal the defaults; they are written out to make the "no" rows
    // deliberate.
    f.IsElectronApp = 0;
    f.IsCatalystOrIOSApp = "No";
    f.SignatureInfo = "Apple Mac OS Application Signing";
    f.IsCertificateExpired = 0;
    f.IsNotarized = 1;
    f.IsSandboxed = 1;
    f.uses_camera = 0;
    f.uses_microphone = 1;
    f.uses_location = 0;
    f.LaunchAgent = 1;
    return MakeRecord(std::move(f));
}

}  // namespace pivra::testing
