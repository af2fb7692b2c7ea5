/*
 * Holds the ordered table that pairs each app-list key with a kind and with a function that reads
 * its value from a record. Small templates produce one reader per member, so a writer can walk the
 * table without knowing the fields. The order of the table is the order of the keys in the output,
 * and the optional key has to stay at the end because it is left out by shortening the span.
 */
#include "reports/app_list_fields.h"

#include <array>

namespace pivra {

namespace {

template <auto Member>
std::string_view FactText(const AppRecord& r) {
    // The view refers to text held by the record, so it must not be used after the record changes
    // or goes away.
    return r.Facts.*Member;
}

template <auto Member>
int64_t FactNumber(const AppRecord& r) {
    // Flags and sizes of different integer types are widened here, so one function pointer type
    // fits them all.
    return static_cast<int64_t>(r.Facts.*Member);
}

template <auto Member>
constexpr AppListField Text(const char* key) {
    // The unused reader is null, so a caller must look at the kind before calling either pointer.
    return {key, AppListField::kText, &FactText<Member>, nullptr};
}

template <auto Member>
constexpr AppListField Number(const char* key, AppListField::Kind kind = AppListField::kNumber) {
    return {key, kind, nullptr, &FactNumber<Member>};
}

// AppType sits on the record itself rather than in Facts, so the member templates cannot reach it.
std::string_view RowType(const AppRecord& r) {
    return r.AppType;
}

constexpr std::array kFields = {
    Text<&AppFacts::DisplayName>("DisplayName"),
    Text<&AppFacts::Version>("Version"),
    Text<&AppFacts::BuildVersion>("BuildVersion"),
    AppListField{"AppType", AppListField::kText, &RowType, nullptr},
    Text<&AppFacts::Architecture>("Architecture"),
    Text<&AppFacts::Architectures>("Architectures"),
    Text<&AppFacts::IconPath>("IconPath"),
    Text<&AppFacts::InstallDate>("InstallDate"),
    Text<&AppFacts::LastOpened>("LastOpened"),
    Text<&AppFacts::Vendor>("Vendor"),
    Text<&AppFacts::AppStoreCategory>("AppStoreCategory"),
    Text<&AppFacts::BundleID>("BundleID"),
    Number<&AppFacts::Size>("Size"),
    Text<&AppFacts::AppleScript>("AppleScript"),
    Number<&AppFacts::LaunchCount>("LaunchCount"),
    Number<&AppFacts::IsFromMacAppStore>("IsFromMacAppStore"),
    Text<&AppFacts::IsCatalystOrIOSApp>("IsCatalystOrIOSApp"),
    Number<&AppFacts::IsElectronApp>("IsElectronApp"),
    Number<&AppFacts::uses_camera>("uses_camera"),
    Number<&AppFacts::uses_microphone>("uses_microphone"),
    Number<&AppFacts::uses_location>("uses_location"),
    Text<&AppFacts::SignatureInfo>("SignatureInfo"),
    Number<&AppFacts::IsNotarized>("IsNotarized"),
    Number<&AppFacts::IsCertificateExpired>("IsCertificateExpired"),
    Text<&AppFacts::MinimumOSVersion>("MinimumOSVersion"),
    Text<&AppFacts::Description>("Description"),
    Number<&AppFacts::IsSandboxed>("IsSandboxed"),
    Text<&AppFacts::FullPath>("FullPath"),
    // Only with the launch-agent option; always the last key.
    Number<&AppFacts::LaunchAgent>("LaunchAgent", AppListField::kDigitText),
};

}  // namespace

std::span<const AppListField> AppListFields(bool launchAgentsOn) {
    // The table has 29 entries, and taking the first 28 drops LaunchAgent. The span points to
    // static data and stays valid.
    return std::span(kFields).first(launchAgentsOn ? kFields.size() : kFields.size() - 1);
}

}  // namespace pivra
