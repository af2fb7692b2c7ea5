/*
 * Parses an app-list JSON array back into the records of a Baseline. ReadBaselineFile collects the
 * bytes, and ParseBaseline tries the simdjson parser first and turns to the event-driven
 * BaselineReader when that one gives up. Both are steered by the kFields table and end each record
 * in FinishRecord, so a change to what one accepts has to be made in the other as well. The has...
 * flags tell whether a key was present in every record, which needs a whole pass over the list.
 */
#include "reports/baseline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <simdjson.h>
#include <variant>

#include "text/utf16.h"

namespace pivra {

namespace {

// The order matters: WrongType uses the value as an index into its list of wanted types, so a new
// kind needs its text at the same position there.
enum class FieldKind { Text, Number, Flag, AppType, Components };

// Ties a JSON key to the AppFacts member it fills. Only the member pointer that fits `kind` is
// set; AppType and Components have none, because the parsers handle these two kinds by themselves.
struct Field {
    std::string_view key;
    FieldKind kind;
    std::string AppFacts::* text = nullptr;
    int64_t AppFacts::* number = nullptr;
    uint8_t AppFacts::* flag = nullptr;
};

Field Text(std::string_view key, std::string AppFacts::* m) { return {key, FieldKind::Text, m}; }
Field Number(std::string_view key, int64_t AppFacts::* m) {
    return {key, FieldKind::Number, nullptr, m};
}
Field Flag(std::string_view key, uint8_t AppFacts::* m) {
    return {key, FieldKind::Flag, nullptr, nullptr, m};
}

// In the order the JSON writer puts them, so a file written by it finds each key at once.
const std::array<Field, 40> kFields = {
    Text("DisplayName", &AppFacts::DisplayName),
    Text("Version", &AppFacts::Version),
    Text("BuildVersion", &AppFacts::BuildVersion),
    Field{"AppType", FieldKind::AppType},
    Text("Architecture", &AppFacts::Architecture),
    Text("Architectures", &AppFacts::Architectures),
    Text("IconPath", &AppFacts::IconPath),
    Text("InstallDate", &AppFacts::InstallDate),
    Text("LastOpened", &AppFacts::LastOpened),
    Text("Vendor", &AppFacts::Vendor),
    Text("AppStoreCategory", &AppFacts::AppStoreCategory),
    Text("BundleID", &AppFacts::BundleID),
    Number("Size", &AppFacts::Size),
    Text("AppleScript", &AppFacts::AppleScript),
    Number("LaunchCount", &AppFacts::LaunchCount),
    Flag("IsFromMacAppStore", &AppFacts::IsFromMacAppStore),
    Text("IsCatalystOrIOSApp", &AppFacts::IsCatalystOrIOSApp),
    Flag("IsElectronApp", &AppFacts::IsElectronApp),
    Flag("uses_camera", &AppFacts::uses_camera),
    Flag("uses_microphone", &AppFacts::uses_microphone),
    Flag("uses_location", &AppFacts::uses_location),
    Text("SignatureInfo", &AppFacts::SignatureInfo),
    Flag("IsNotarized", &AppFacts::IsNotarized),
    Flag("IsCertificateExpired", &AppFacts::IsCertificateExpired),
    Text("MinimumOSVersion", &AppFacts::MinimumOSVersion),
    Text("Description", &AppFacts::Description),
    Flag("IsSandboxed", &AppFacts::IsSandboxed),
    Text("FullPath", &AppFacts::FullPath),
    Flag("LaunchAgent", &AppFacts::LaunchAgent),        // written as "0" or "1"
    Text("SignatureCheck", &AppFacts::SignatureCheck),  // pivra-scan --verify
    // --components
    Text("ElectronVersion", &AppFacts::ElectronVersion),
    Text("ChromiumVersion", &AppFacts::ChromiumVersion),
    Text("UpdateFeedURL", &AppFacts::UpdateFeedURL),
    Flag("UpdateFeedInsecure", &AppFacts::UpdateFeedInsecure),
    Flag("UpdateSigned", &AppFacts::UpdateSigned),
    Field{"Components", FieldKind::Components},
    // --check-updates
    Text("UpdateStatus", &AppFacts::UpdateStatus),
    Text("LatestVersion", &AppFacts::LatestVersion),
    Text("UpdateSource", &AppFacts::UpdateSource),
    Text("UpdateFailure", &AppFacts::UpdateFailure),
};
// These are positions in kFields, counted from 0 at DisplayName. Inserting or moving a row above
// one of them means changing the number too, or the checks for required and optional keys would
// look at the wrong bit.
constexpr std::size_t kFullPath = 27;
constexpr std::size_t kLaunchAgent = 28;
constexpr std::size_t kSignatureCheck = 29;
constexpr std::size_t kComponents = 35;
constexpr std::size_t kUpdateStatus = 36;

// The texts of one component object, by key; other keys are skipped.
std::string* ComponentText(Component& c, std::string_view key) {
    // The result points into `c`, so it is good only until the list holding `c` grows. Null means
    // that the key is not read.
    if (key == "Kind") return &c.Kind;
    if (key == "Name") return &c.Name;
    if (key == "Identifier") return &c.Identifier;
    if (key == "Version") return &c.Version;
    if (key == "Path") return &c.Path;
    if (key == "ExtensionPoint") return &c.ExtensionPoint;
    return nullptr;
}
// One past the last index, so it must be ruled out before it is used to index kFields or to shift
// a bit.
constexpr std::size_t kNoField = kFields.size();

// Error texts may quote the file; keep its control bytes off the terminal.
std::string Quotable(std::string_view text) {
    std::string out = SanitizeUtf8(text);
    for (char& ch : out) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative, count as
        // below 0x20, and turn every non-ASCII letter into question marks.
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    }
    return out;
}

// nlohmann's text "[json.exception.parse_error.101] parse error at line 1, column 4: what"
// becomes " (line 1, column 4): what".
std::string ParseErrorDetail(const char* what) {
    std::string_view text(what);
    if (const auto end = text.find("] "); text.starts_with("[json.") && end != text.npos) {
        text.remove_prefix(end + 2);
    }
    constexpr std::string_view kAt = "parse error at ";
    if (text.starts_with(kAt)) {
        text.remove_prefix(kAt.size());
        if (const auto colon = text.find(": "); colon != text.npos) {
            return " (" + Quotable(text.substr(0, colon)) + "): " + Quotable(text.substr(colon + 2));
        }
    }
    return ": " + Quotable(text);
}

// The record of one parsed object. The type word is what the file says; the code only has to
// agree for the known words.
AppRecord FinishRecord(AppFacts facts, std::optional<std::string> appType) {
    if (appType) {
        // 3 stands for a word that matches none of the codes 0 to 2. Without an AppType key the
        // code keeps the default of AppFacts.
        facts.AppTypeCode = 3;
        for (int64_t code = 0; code < 3; ++code) {
            if (*appType == AppTypeWord(code)) facts.AppTypeCode = code;
        }
    }
    AppRecord record = MakeRecord(std::move(facts));
    // Set after MakeRecord, so the file's own word is what the record ends up with, even when its
    // code is 3.
    if (appType) record.AppType = std::move(*appType);
    return record;
}

// Builds the Baseline from nlohmann's parse events, without holding the document as a tree. Three
// counters tell where the parser stands: depth_ for list and record, partsDepth_ for the
// Components list and its objects, skipDepth_ for a value being ignored. skipDepth_ outranks the
// others, since a skipped value can lie inside a record or a component. A callback that returns
// false ends the parse, and `error` then holds the reason.
class BaselineReader final : public nlohmann::json_sax<nlohmann::json> {
  public:
    Baseline baseline;
    std::string error;

    bool null() override { return Scalar(nullptr); }
    bool boolean(bool value) override { return Scalar(value); }
    bool number_integer(number_integer_t value) override { return Scalar(int64_t{value}); }
    bool number_unsigned(number_unsigned_t value) override {
        // Cast to int64_t, 18446744073709551615 would become -1. Passed on as a double it fails
        // for a number field, yet is still ignored under an unknown key.
        if (value > static_cast<uint64_t>(INT64_MAX)) return Scalar(1.0);  // out of range
        return Scalar(static_cast<int64_t>(value));
    }
    bool number_float(number_float_t value, const string_t&) override { return Scalar(value); }
    bool string(string_t& value) override { return Scalar(&value); }
    // The interface demands this one, but JSON text has no binary values to trigger it.
    bool binary(binary_t&) override { return Scalar(nullptr); }

    bool start_object(std::size_t) override {
        // A new component begins. emplace_back may move the earlier components, so the old part_
        // pointer is dropped at once and stays null until a key sets it.
        if (partsDepth_ == 1 && skipDepth_ == 0) {
            partsDepth_ = 2;
            facts_.Components.emplace_back();
            part_ = nullptr;
            return true;
        }
        // Tested before Level(), which knows nothing of partsDepth_ and would take this place for
        // the record itself.
        if (partsDepth_ == 2 && skipDepth_ == 0) return NestedInPart();
        switch (Level()) {
            case Where::Top: return Fail("the top level is not an array of app records");
            case Where::List: return StartRecord();
            case Where::Record: return Nested();
            case Where::Skipped: return ++skipDepth_, true;
        }
        return false;
    }
    bool start_array(std::size_t) override {
        if (partsDepth_ == 1 && skipDepth_ == 0) return WrongPart();
        if (partsDepth_ == 2 && skipDepth_ == 0) return NestedInPart();
        switch (Level()) {
            // The outer array opens here and depth_ goes from 0 to 1; the objects inside it are
            // then records.
            case Where::Top: return depth_ = 1, true;
            case Where::List: return NotAnObject();
            case Where::Record:
                // Components is the one known key that takes an array. An array under another
                // known key is a type error in Nested().
                if (field_ == kComponents) return partsDepth_ = 1, true;
                return Nested();
            case Where::Skipped: return ++skipDepth_, true;
        }
        return false;
    }
    bool end_object() override {
        // The order is innermost first: a skipped value may sit in a component, and a component
        // always sits in a record.
        if (skipDepth_ > 0) return EndSkipped();
        if (partsDepth_ == 2) return partsDepth_ = 1, true;
        return EndRecord();
    }
    bool end_array() override {
        if (partsDepth_ == 1 && skipDepth_ == 0) {
            partsDepth_ = 0;
            // Set for an empty list too, so a record scanned without finding components differs
            // from one that was not scanned.
            facts_.ComponentsScanned = true;
            return true;
        }
        if (skipDepth_ > 0) return EndSkipped();
        depth_ = 0;
        return true;
    }
    bool key(string_t& name) override {
        // Keys of a component do not go through seen_, so a repeated one is no error and the last
        // value stays.
        if (partsDepth_ == 2 && skipDepth_ == 0) {
            part_ = ComponentText(facts_.Components.back(), name);
            return true;
        }
        // Keys inside a skipped value must leave field_ and seen_ alone: a FullPath in there is
        // not the record's FullPath.
        if (skipDepth_ > 0) return true;
        field_ = Find(name);
        if (field_ == kNoField) return true;
        // Field i owns bit i, so FullPath sets bit 27. Only known keys are tracked, and an unknown
        // key may therefore repeat.
        const uint64_t bit = uint64_t{1} << field_;
        if (seen_ & bit) {
            return Fail(RecordText() + " repeats the key " + std::string(kFields[field_].key));
        }
        seen_ |= bit;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        // nlohmann counts the bytes read, the offending one included.
        const std::size_t offset = position > 0 ? position - 1 : 0;
        error = "not valid JSON at byte " + std::to_string(offset) + ParseErrorDetail(ex.what());
        return false;
    }

  private:
    enum class Where { Top, List, Record, Skipped };
    using Value = std::variant<std::nullptr_t, bool, int64_t, double, string_t*>;

    Where Level() const {
        if (skipDepth_ > 0) return Where::Skipped;
        return depth_ == 0 ? Where::Top : depth_ == 1 ? Where::List : Where::Record;
    }

    bool Fail(std::string message) {
        error = std::move(message);
        return false;
    }
    bool NotAnObject() {
        // No StartRecord ran for this item, so it is counted here to give the message the right
        // number, starting from 1.
        ++recordNumber_;
        return Fail(RecordText() + " is not an object");
    }
    std::string RecordText() const { return "record " + std::to_string(recordNumber_); }
    bool WrongType() {
        static constexpr const char* kWants[] = {"a string", "a whole number", "0 or 1",
                                                 "a string", "a list of components"};
        const Field& f = kFields[field_];
        return Fail(RecordText() + ": " + std::string(f.key) + " is not " +
                    kWants[static_cast<int>(f.kind)]);
    }

    // Tries the key after the last one found, then searches the whole table. After Version (1) it
    // expects index 2; if Vendor comes instead, the search finds 9 and expects 10 next. An unknown
    // key leaves the expectation as it was, so extra keys do not disturb the quick match.
    std::size_t Find(std::string_view name) {
        if (next_ < kFields.size() && name == kFields[next_].key) return next_++;
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (name == kFields[i].key) {
                next_ = i + 1;
                return i;
            }
        }
        return kNoField;
    }

    // An array or object in a component: skipped under a key we do not read.
    bool NestedInPart() {
        // part_ is null under a key that is not read, and then the value is skipped. Under a known
        // key a nested value is an error, since these keys hold strings.
        if (part_ != nullptr) return WrongPart();
        skipDepth_ = 1;
        return true;
    }
    // Inside the Components list: objects whose known keys hold strings.
    bool WrongPart() {
        // Makes WrongType name Components and ask for a list of components, whichever key inside
        // it was at fault.
        field_ = kComponents;
        return WrongType();
    }

    // Clears what belongs to one record. facts_ was moved from when the last record ended, so it
    // must be made anew. recordNumber_ and the allHave flags run on across the whole list and are
    // not reset.
    bool StartRecord() {
        ++recordNumber_;
        depth_ = 2;
        facts_ = AppFacts{};
        appType_.reset();
        seen_ = 0;
        next_ = 0;
        field_ = kNoField;
        return true;
    }

    bool EndRecord() {
        // FullPath is the one key a record must have, and it may not be empty. The bit tells a
        // missing key from an empty value, which gives each case its own message.
        if (!(seen_ & (uint64_t{1} << kFullPath))) return Fail(RecordText() + " has no FullPath");
        if (facts_.FullPath.empty()) return Fail(RecordText() + " has an empty FullPath");
        // One record without the key clears the flag for good, even if all later ones have it.
        if (!(seen_ & (uint64_t{1} << kLaunchAgent))) allHaveAgent_ = false;
        if (!(seen_ & (uint64_t{1} << kComponents))) allHaveComponents_ = false;
        if (!(seen_ & (uint64_t{1} << kSignatureCheck))) allHaveCheck_ = false;
        if (!(seen_ & (uint64_t{1} << kUpdateStatus))) allHaveUpdates_ = false;
        baseline.records.push_back(FinishRecord(std::move(facts_), std::move(appType_)));
        // Copied after each record, so the flags are right whenever the list ends. With an empty
        // list this never runs, and they keep Baseline's defaults.
        baseline.hasLaunchAgent = allHaveAgent_;
        baseline.hasComponents = allHaveComponents_;
        baseline.hasSignatureCheck = allHaveCheck_;
        baseline.hasUpdateStatus = allHaveUpdates_;
        depth_ = 1;
        return true;
    }

    // Arrays and objects belong to no key we read; an unknown key's are skipped whole.
    bool Nested() {
        // A known key cannot hold what was just opened. For an unknown one the count starts at 1;
        // a value such as [[1]] takes it to 2 and back to 0, and then the record goes on.
        if (field_ != kNoField) return WrongType();
        skipDepth_ = 1;
        return true;
    }
    bool EndSkipped() {
        --skipDepth_;
        return true;
    }

    // Takes each single value, whatever its type, and judges it by place: skipped, inside
    // Components, then by Level(). Skipping is tested first because values under an ignored key
    // may have any type.
    bool Scalar(Value value) {
        if (skipDepth_ > 0) return true;
        // A bare value stands directly in the Components list, where only objects are allowed.
        if (partsDepth_ == 1) return WrongPart();
        if (partsDepth_ == 2) {
            auto* const* text = std::get_if<string_t*>(&value);
            // A null part_ lets a value of any type pass unread; a known component key accepts
            // nothing but a string.
            if (part_ != nullptr && !text) return WrongPart();
            if (part_ != nullptr) *part_ = **text;
            return true;
        }
        switch (Level()) {
            case Where::Top: return Fail("the top level is not an array of app records");
            case Where::List: return NotAnObject();
            case Where::Skipped: return true;
            case Where::Record: break;
        }
        // The value belongs to an unknown key and is dropped.
        if (field_ == kNoField) return true;
        const Field& f = kFields[field_];
        switch (f.kind) {
            case FieldKind::Text:
            case FieldKind::AppType: {
                auto* const* text = std::get_if<string_t*>(&value);
                if (!text) return WrongType();
                // Copied, not moved: the text is the lexer's buffer, which keeps its capacity.
                if (f.kind == FieldKind::AppType) {
                    appType_ = **text;
                } else {
                    facts_.*f.text = **text;
                }
                return true;
            }
            case FieldKind::Components:
                // Reached for a plain value such as null under Components, which must be a list.
                return WrongType();
            case FieldKind::Number: {
                // Only whole numbers arrive as int64_t. 12.0 comes as a double and is refused,
                // although its value is whole.
                const auto* number = std::get_if<int64_t>(&value);
                if (!number) return WrongType();
                facts_.*f.number = *number;
                return true;
            }
            case FieldKind::Flag: {
                // Written bare (0, 1), except LaunchAgent, written "0" or "1".
                int64_t flag = -1;
                // -1 means that nothing fitted. 1, "1" and true all give 1 for each flag field; 2,
                // "yes" and null end in a type error.
                if (const auto* number = std::get_if<int64_t>(&value)) flag = *number;
                if (const auto* text = std::get_if<string_t*>(&value)) {
                    if (**text == "0" || **text == "1") flag = (**text)[0] - '0';
                }
                if (const auto* yes = std::get_if<bool>(&value)) flag = *yes ? 1 : 0;
                if (flag != 0 && flag != 1) return WrongType();
                facts_.*f.flag = static_cast<uint8_t>(flag);
                return true;
            }
        }
        return true;
    }

    int depth_ = 0;          // 0 outside, 1 in the list, 2 in a record
    int64_t skipDepth_ = 0;  // levels inside a skipped value
    std::size_t recordNumber_ = 0;
    // Holds the record being read until EndRecord moves it into the list.
    AppFacts facts_;
    std::optional<std::string> appType_;
    // Bit i is set once the key of kFields[i] was met in this record.
    uint64_t seen_ = 0;
    // The index in kFields that Find tries first.
    std::size_t next_ = 0;
    std::size_t field_ = kNoField;
    // Starts as true and is cleared by the first record without the key, like the other allHave
    // flags.
    bool allHaveAgent_ = true;
    bool allHaveComponents_ = true;
    int partsDepth_ = 0;  // 1 in the Components list, 2 in one of its objects
    std::string* part_ = nullptr;  // the component text the current key fills
    bool allHaveCheck_ = true;
    bool allHaveUpdates_ = true;
};

static_assert(kFields.size() <= 64, "the seen-key mask holds one bit a field");

// The fast path: simdjson parses and validates the whole document at several hundred MB/s,
// where nlohmann's lexer manages about 150. It only ever succeeds with the result the
// streaming reader below would give; anything it is not sure of (broken JSON, a wrong type,
// a repeated key, numbers it reads differently, very deep nesting) makes it give up, and the
// streaming reader then decides and words the error.
constexpr std::size_t kFastPathMaxBytes = std::size_t{64} << 20;

}  // namespace

namespace detail {

std::optional<Baseline> ParseBaselineFast(std::string_view bytes) {
    // The mark is taken off first, so its three bytes do not count towards the size limit.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (bytes.size() > kFastPathMaxBytes) return std::nullopt;
    // The parsed document lives in the parser's memory, and `list`, the objects and the string
    // views all point there. Texts are therefore copied into std::string before this function
    // returns.
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    if (parser.parse(bytes.data(), bytes.size()).get(document) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    simdjson::dom::array list;
    if (document.get_array().get(list) != simdjson::SUCCESS) return std::nullopt;

    Baseline baseline;
    // The reservation is only a hint. The cap of 20,000 keeps a long array of tiny items from
    // claiming memory before they are checked.
    baseline.records.reserve(std::min<std::size_t>(list.size(), 20'000));
    bool allHaveAgent = true;
    bool allHaveComponents = true;
    bool allHaveCheck = true;
    bool allHaveUpdates = true;
    for (simdjson::dom::element item : list) {
        simdjson::dom::object object;
        if (item.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
        AppFacts facts;
        std::optional<std::string> appType;
        uint64_t seen = 0;
        std::size_t next = 0;
        for (simdjson::dom::key_value_pair member : object) {
            std::size_t index = kNoField;
            // The same guess as in BaselineReader::Find: in a file with its keys in table order,
            // one comparison finds each of them.
            if (next < kFields.size() && member.key == kFields[next].key) {
                index = next;
            } else {
                for (std::size_t i = 0; i < kFields.size(); ++i) {
                    if (member.key == kFields[i].key) index = i;
                }
            }
            if (index == kNoField) continue;  // an unknown key, whatever its value
            next = index + 1;
            const uint64_t bit = uint64_t{1} << index;
            // Giving up here sends the whole input to the streaming reader, which names the record
            // and the repeated key.
            if (seen & bit) return std::nullopt;
            seen |= bit;
            const Field& f = kFields[index];
            const simdjson::dom::element value = member.value;
            switch (f.kind) {
                case FieldKind::Text:
                case FieldKind::AppType: {
                    std::string_view text;
                    if (value.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
                    // The input was valid UTF-8, but an escaped lone surrogate decodes to
                    // bytes the streaming reader refuses (ED A0..BF): let it say so.
                    if (text.find('\xED') != text.npos && !simdjson::validate_utf8(text)) {
                        return std::nullopt;
                    }
                    if (f.kind == FieldKind::AppType) {
                        appType = std::string(text);
                    } else {
                        facts.*f.text = std::string(text);
                    }
                    break;
                }
                case FieldKind::Components: {
                    simdjson::dom::array parts;
                    if (value.get_array().get(parts) != simdjson::SUCCESS) return std::nullopt;
                    for (simdjson::dom::element item : parts) {
                        simdjson::dom::object part;
                        if (item.get_object().get(part) != simdjson::SUCCESS) return std::nullopt;
                        // The reference stays good while this part is read, since the list grows
                        // only for the next part.
                        Component& c = facts.Components.emplace_back();
                        for (simdjson::dom::key_value_pair field : part) {
                            std::string* into = ComponentText(c, field.key);
                            // A key that is not read may hold a value of any type, as in the
                            // streaming reader.
                            if (into == nullptr) continue;
                            std::string_view text;
                            if (field.value.get_string().get(text) != simdjson::SUCCESS ||
                                (text.find('\xED') != text.npos &&
                                 !simdjson::validate_utf8(text))) {
                                return std::nullopt;
                            }
                            *into = std::string(text);
                        }
                    }
                    facts.ComponentsScanned = true;
                    break;
                }
                case FieldKind::Number: {
                    // Doubles and integers above INT64_MAX have other element types, so they are
                    // left to the streaming reader.
                    if (value.type() != simdjson::dom::element_type::INT64) return std::nullopt;
                    facts.*f.number = int64_t(value);
                    break;
                }
                case FieldKind::Flag: {
                    int64_t flag = -1;
                    std::string_view text;
                    bool yes = false;
                    // Accepts the same forms as the streaming reader: 0 or 1 as a number, as text,
                    // or as a boolean. Anything else leaves -1.
                    if (value.type() == simdjson::dom::element_type::INT64) {
                        flag = int64_t(value);
                    } else if (value.get_string().get(text) == simdjson::SUCCESS) {
                        if (text == "0" || text == "1") flag = text[0] - '0';
                    } else if (value.get_bool().get(yes) == simdjson::SUCCESS) {
                        flag = yes ? 1 : 0;
                    }
                    if (flag != 0 && flag != 1) return std::nullopt;
                    facts.*f.flag = static_cast<uint8_t>(flag);
                    break;
                }
            }
        }
        // Both cases, missing and empty, give up here; the streaming reader tells them apart in
        // its message.
        if (!(seen & (uint64_t{1} << kFullPath)) || facts.FullPath.empty()) return std::nullopt;
        if (!(seen & (uint64_t{1} << kLaunchAgent))) allHaveAgent = false;
        if (!(seen & (uint64_t{1} << kComponents))) allHaveComponents = false;
        if (!(seen & (uint64_t{1} << kSignatureCheck))) allHaveCheck = false;
        if (!(seen & (uint64_t{1} << kUpdateStatus))) allHaveUpdates = false;
        baseline.records.push_back(FinishRecord(std::move(facts), std::move(appType)));
    }
    // The allHave flags start as true, so without the empty test a list with no records would
    // claim to have every optional key.
    baseline.hasLaunchAgent = !baseline.records.empty() && allHaveAgent;
    baseline.hasComponents = !baseline.records.empty() && allHaveComponents;
    baseline.hasSignatureCheck = !baseline.records.empty() && allHaveCheck;
    baseline.hasUpdateStatus = !baseline.records.empty() && allHaveUpdates;
    return baseline;
}


// Reads the whole input again from the start and fills `error` when it returns nothing.
std::optional<Baseline> ParseBaselineStreaming(std::string_view bytes, std::string& error) {
    BaselineReader reader;
    // A written record takes about a kilobyte; the guess only saves regrowing the list and
    // is capped so that a file of blanks cannot reserve much.
    reader.baseline.records.reserve(std::min<std::size_t>(bytes.size() / 1024, 20'000));
    // nlohmann skips a leading byte-order mark itself.
    const bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader);
    if (!ok) {
        // The reader normally gives its own reason; the short text covers a parse that stopped
        // without one.
        error = reader.error.empty() ? "not valid JSON" : reader.error;
        return std::nullopt;
    }
    // A member of a local object is not moved by a plain return, so without std::move the whole
    // list would be copied.
    return std::move(reader.baseline);
}

}  // namespace detail

// `error` is written only if the streaming reader fails too. Input that the fast path turns down
// costs a second parse, but a valid file is still accepted and a bad one gets an exact message.
std::optional<Baseline> ParseBaseline(std::string_view bytes, std::string& error) {
    if (auto fast = detail::ParseBaselineFast(bytes)) return fast;
    return detail::ParseBaselineStreaming(bytes, error);
}

std::optional<Baseline> ReadBaselineFile(const std::string& path, std::string& error) {
    // 1 << 30 is 1,073,741,824 bytes. The limit is enforced while reading, because a pipe has no
    // size to ask for beforehand.
    constexpr std::size_t kMaxBytes = std::size_t{1} << 30;
    // A pipe is fine here (<(ssh host cat old.json)): the user names the file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        // A read may return less than the buffer holds, above all from a pipe, so only 0 counts as
        // the end.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the call before it read anything; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The text is made before the file is closed, because close may change errno.
            error = std::string("cannot read: ") + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // Tested before appending, so `bytes` never grows past the limit; a file of exactly 1 GiB
        // still passes.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxBytes) {
            error = "larger than 1 GiB";
            ::close(fd);
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ParseBaseline(bytes, error);
}

}  // namespace pivra
