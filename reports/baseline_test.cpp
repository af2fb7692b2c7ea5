/*
 * Checks that app lists come back from JSON as the records they were written from, and that broken
 * input fails with an exact message. Most good input starts as records built in memory, goes
 * through the writer to a string and back through a reader, and is then written again, so that one
 * string comparison covers the keys the writer puts out. Hand-written JSON covers what the writer
 * does not produce: odd value types, unknown keys, extreme numbers and damaged bytes. The fast and
 * the streaming reader are also run apart on the same bytes, with the streaming result as the
 * yardstick for the combined one. The tests share no state beyond the helpers that build the
 * sample list and its JSON.
 */
#include "reports/baseline.h"

#include <gtest/gtest.h>

#include <sstream>

#include "reports/app_list_json.h"
#include "tests/support/record_factory.h"
#include "tests/support/bundle_builder.h"

namespace pivra {
namespace {

// The order matters: tests pick records by index, such as 0 for the café record, 1 for the Notizen
// record and 3 for the hostile one, and expect four in all. Add new records at the end and adjust
// the counts.
RecordList SampleList() {
    AppRecord helper = testing::IntelHelperRecord();
    helper.Facts.FullPath = "/Library/Helper.app";
    return {testing::CafeRecord(), testing::NotizenRecord(), helper, testing::HostileRecord()};
}

// The text starts with the three-byte UTF-8 mark, which callers cut off with substr(3) to get the
// unmarked form. `agents` decides whether the LaunchAgent key is written.
std::string Json(const RecordList& records, bool agents) {
    std::ostringstream out;
    WriteAppListJson(out, records, agents);
    return out.str();
}

TEST(BaselineTest, ReadsBackWhatTheWriterWrote) {
    for (const bool agents : {false, true}) {
        const std::string file = Json(SampleList(), agents);
        // Both forms must give the same records. The comparison below is with the marked `file` in
        // either case, since writing again puts the mark back.
        for (const bool mark : {true, false}) {
            std::string error;
            const auto baseline = ParseBaseline(mark ? file : file.substr(3), error);
            // ASSERT rather than EXPECT: it leaves the test here, before an empty optional would
            // be dereferenced.
            ASSERT_TRUE(baseline) << error;
            EXPECT_EQ(baseline->hasLaunchAgent, agents);
            ASSERT_EQ(baseline->records.size(), 4u);
            // Every key survives: writing the records read gives the same file.
            EXPECT_EQ(Json(baseline->records, agents), file) << "mark " << mark;
            const AppRecord& cafe = baseline->records[0];
            EXPECT_EQ(cafe.DisplayName, "Café Tool 😀");
            EXPECT_EQ(cafe.AppType, "Desktop App");
            EXPECT_EQ(cafe.Facts.Size, 123456789);
            // Without the key in the file the field keeps its default of 0, so the expected value
            // follows `agents`.
            EXPECT_EQ(cafe.Facts.LaunchAgent, agents ? 1 : 0);
            // A newline, quotes and a backslash have to be escaped in JSON, so this one text
            // checks that each is undone exactly once.
            EXPECT_EQ(cafe.Facts.Description, "Line one\nSays \"hi\" from C:\\Tools");
            EXPECT_EQ(baseline->records[1].Facts.AppTypeCode, 1);
            EXPECT_EQ(baseline->records[3].AppType, "Unknown");
        }
    }
    std::string error;
    // An empty list is a valid file and gives an empty baseline, not a failure.
    const auto empty = ParseBaseline(Json({}, true), error);
    ASSERT_TRUE(empty) << error;
    EXPECT_TRUE(empty->records.empty());
}

TEST(BaselineTest, UpdateCheckKeysReadBackByBothReaders) {
    RecordList records = SampleList();
    records[0].Facts.UpdateStatus = "available";
    records[0].Facts.LatestVersion = "2.2 \"beta\"";
    records[0].Facts.UpdateSource = "sparkle";
    records[0].Facts.UpdateFeedInsecure = 1;
    records[1].Facts.UpdateStatus = "failed";
    records[1].Facts.UpdateSource = "electron";
    records[1].Facts.UpdateFailure = "the YAML is nested too deeply";
    // Records 2 and 3 have no status set above. They get one here so that no record goes to the
    // writer with an empty status, as hasUpdateStatus needs the key in all of them.
    for (AppRecord& r : records) {
        if (r.Facts.UpdateStatus.empty()) r.Facts.UpdateStatus = "no-source";
    }
    AppListOptions options;
    options.updates = true;
    std::ostringstream out;
    WriteAppListJson(out, records, options);
    std::string error;
    // Calling the two readers directly keeps a gap in one from being hidden by the other:
    // ParseBaseline would still succeed if the fast reader gave up on these keys.
    const auto fast = detail::ParseBaselineFast(out.str());
    const auto streaming = detail::ParseBaselineStreaming(out.str(), error);
    ASSERT_TRUE(fast);
    ASSERT_TRUE(streaming) << error;
    // The pointers reach into the two optionals, so both must have passed the assertions above
    // first.
    for (const Baseline* b : {&*fast, &*streaming}) {
        EXPECT_TRUE(b->hasUpdateStatus);
        EXPECT_FALSE(b->hasComponents);
        const AppFacts& f = b->records[0].Facts;
        EXPECT_EQ(f.UpdateStatus, "available");
        EXPECT_EQ(f.LatestVersion, "2.2 \"beta\"");
        EXPECT_EQ(f.UpdateSource, "sparkle");
        EXPECT_EQ(f.UpdateFeedInsecure, 1);
        EXPECT_EQ(b->records[1].Facts.UpdateFailure, "the YAML is nested too deeply");
        std::ostringstream again;
        WriteAppListJson(again, b->records, options);
        EXPECT_EQ(again.str(), out.str());
    }
    // A file without the keys: no update status to compare.
    const auto plain = ParseBaseline(Json(SampleList(), false), error);
    ASSERT_TRUE(plain) << error;
    EXPECT_FALSE(plain->hasUpdateStatus);
}

TEST(BaselineTest, LenientWhereTheFormatAllowsIt) {
    std::string error;
    // The first record gives its flags in three forms, the number 1, the word true and the text
    // "1", and each must read as 1. The nested values under Future and Extra have to be skipped
    // whole for the keys after them to be found.
    const auto baseline = ParseBaseline(
        R"([
  {"FullPath": "/A.app", "Future": {"nested": [1, {"deep": []}], "x": null}, "Version": "2",
   "LaunchAgent": 1, "IsNotarized": true, "IsSandboxed": "1", "Extra": [[], {}]},
  {"FullPath": "/B.app", "LaunchAgent": "0"},
  {"FullPath": "/C.app"}
])",
        error);
    ASSERT_TRUE(baseline) << error;
    ASSERT_EQ(baseline->records.size(), 3u);
    const AppFacts& a = baseline->records[0].Facts;
    EXPECT_EQ(a.Version, "2");
    EXPECT_EQ(a.LaunchAgent, 1);
    EXPECT_EQ(a.IsNotarized, 1);
    EXPECT_EQ(a.IsSandboxed, 1);
    EXPECT_EQ(baseline->records[2].Facts.SignatureInfo, "");
    // One record without the key: the file does not carry launch agents.
    EXPECT_FALSE(baseline->hasLaunchAgent);

    // Each type word gives its code; any other word keeps its text as an unknown type.
    for (const int64_t code : {0, 1, 2, 3}) {
        // Codes 0 to 2 take their word from AppTypeWord; 3 is the code for a word that is not
        // known, here "Daemon".
        const std::string word = code < 3 ? AppTypeWord(code) : "Daemon";
        // The word is pasted between the quotes unescaped, so it must not hold a quote or a
        // backslash.
        const auto typed = ParseBaseline(
            R"([{"FullPath": "/A.app", "AppType": ")" + word + R"("}])", error);
        ASSERT_TRUE(typed) << error;
        EXPECT_EQ(typed->records[0].Facts.AppTypeCode, code) << word;
        EXPECT_EQ(typed->records[0].AppType, word);
    }
}

// The fast reader either gives what the streaming reader gives, or nothing and leaves the file
// to it; every file here must read the same either way.
TEST(BaselineTest, FastReaderAgreesWithTheStreamingReader) {
    // 3000 arrays inside each other: valid JSON, but deeper than the fast reader accepts, so the
    // streaming one has to take over.
    const std::string deep = std::string(3000, '[') + std::string(3000, ']');
    // `fastReadsIt` speaks of the fast reader alone. False does not mean the file is bad: the
    // deeply nested one is valid, while the one with a repeated key is an error.
    struct Case {
        const char* what;
        std::string file;
        bool fastReadsIt;
    };
    const Case cases[] = {
        {"written file", Json(SampleList(), true), true},
        {"without the mark", Json(SampleList(), false).substr(3), true},
        {"two marks", "\xEF\xBB\xBF" + Json(SampleList(), false), false},
        {"empty list", "[]", true},
        {"flags as words and texts", R"([{"FullPath":"/A","IsNotarized":true,"LaunchAgent":"1"}])",
         true},
        {"escapes", R"([{"FullPath":"/\u00e9\ud83d\ude00\n","Version":"\u0000x"}])", true},
        {"unknown type word", R"([{"FullPath":"/A","AppType":"Daemon"}])", true},
        {"keys out of order", R"([{"Size":5,"FullPath":"/A","DisplayName":"a"}])", true},
        {"known keys inside an unknown value",
         R"([{"FullPath":"/A","x":{"FullPath":"/B","Version":"9","y":[{"Size":1}]}}])", true},
        {"largest size", R"([{"FullPath":"/A","Size":9223372036854775807}])", true},
        {"deep unknown value", R"([{"FullPath":"/A","x":)" + deep + "}]", false},
        {"minus zero", R"([{"FullPath":"/A","Size":-0}])", true},
        {"huge unknown number", R"([{"FullPath":"/A","x":1e400}])", false},
        {"big integer size", R"([{"FullPath":"/A","Size":18446744073709551615}])", false},
        {"repeated key", R"([{"FullPath":"/A","FullPath":"/B"}])", false},
        {"lone surrogate", R"([{"FullPath":"/\ud800"}])", false},
        {"not JSON", "[{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string slowError, error;
        const auto slow = detail::ParseBaselineStreaming(c.file, slowError);
        const auto fast = detail::ParseBaselineFast(c.file);
        const auto combined = ParseBaseline(c.file, error);
        // Pins which files take the fast path. A reader that gave up on everything would still
        // pass the comparisons below, only slower.
        EXPECT_EQ(fast.has_value(), c.fastReadsIt);
        ASSERT_EQ(combined.has_value(), slow.has_value());
        if (!slow) {
            // When both fail, the combined reader must pass on the streaming reader's message
            // unchanged. There are no records to compare then, and `continue` keeps the empty
            // optionals from being dereferenced.
            EXPECT_EQ(error, slowError);
            continue;
        }
        EXPECT_EQ(combined->hasLaunchAgent, slow->hasLaunchAgent);
        // Written with the LaunchAgent key even for files that lack it, so that the default values
        // are compared too.
        EXPECT_EQ(Json(combined->records, true), Json(slow->records, true));
        ASSERT_EQ(combined->records.size(), slow->records.size());
        for (std::size_t i = 0; i < slow->records.size(); ++i) {
            // The type's text and code are compared directly, so the check does not depend on how
            // the writer turns them into JSON.
            EXPECT_EQ(combined->records[i].AppType, slow->records[i].AppType);
            EXPECT_EQ(combined->records[i].Facts.AppTypeCode, slow->records[i].Facts.AppTypeCode);
        }
    }
}

TEST(BaselineTest, BadFilesSayWhatAndWhere) {
    // The strings are built from literals and would end at the first NUL, so a case with a raw NUL
    // byte would need an explicit length.
    const struct {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"", "not valid JSON at byte 0 (line 1, column 1): syntax error while parsing value - "
             "unexpected end of input; expected '[', '{', or a literal"},
        {"\xEF\xBB\xBF[\n  {\"FullPath\": \"/a\"},\n]\n",
         "not valid JSON at byte 27 (line 3, column 1): syntax error while parsing value - "
         "unexpected ']'; expected '[', '{', or a literal"},
        // nlohmann quotes from the last token it began, here the string before the garbage.
        {"[{\"FullPath\": \"/a\"}] x", "not valid JSON at byte 21 (line 1, column 22): syntax "
                                     "error while parsing value - invalid literal; last read: "
                                     "'\"/a\"}] x'; expected end of input"},
        {"[{\"FullPath\": \"/a\xff\"}]",
         "not valid JSON at byte 17 (line 1, column 18): syntax error while parsing value - "
         "invalid string: ill-formed UTF-8 byte; last read: '\"/a\xEF\xBF\xBD'"},
        {"[{\"FullPath\": \"/a\x01\"}]",
         "not valid JSON at byte 17 (line 1, column 18): syntax error while parsing value - "
         "invalid string: control character U+0001 (SOH) must be escaped to \\u0001; last "
         "read: '\"/a<U+0001>'"},
        // DEL needs no escape in JSON, but is kept off the terminal all the same.
        {"[{\"FullPath\": \"/a\x7f\x01\"}]",
         "not valid JSON at byte 18 (line 1, column 19): syntax error while parsing value - "
         "invalid string: control character U+0001 (SOH) must be escaped to \\u0001; last "
         "read: '\"/a?<U+0001>'"},
        {"{}", "the top level is not an array of app records"},
        {"\"text\"", "the top level is not an array of app records"},
        {"[{\"FullPath\": \"/a\"}, 3]", "record 2 is not an object"},
        {"[[]]", "record 1 is not an object"},
        {"[{\"FullPath\": \"/a\"}, {\"Version\": \"1\"}]", "record 2 has no FullPath"},
        {"[{\"FullPath\": \"\"}]", "record 1 has an empty FullPath"},
        {"[{\"FullPath\": null}]", "record 1: FullPath is not a string"},
        {"[{\"FullPath\": \"/a\", \"Version\": [\"1\"]}]", "record 1: Version is not a string"},
        {"[{\"FullPath\": \"/a\", \"Size\": 1.5}]", "record 1: Size is not a whole number"},
        {"[{\"FullPath\": \"/a\", \"Size\": 9223372036854775808}]",
         "record 1: Size is not a whole number"},
        {"[{\"FullPath\": \"/a\", \"IsNotarized\": 2}]", "record 1: IsNotarized is not 0 or 1"},
        {"[{\"FullPath\": \"/a\", \"LaunchAgent\": \"yes\"}]",
         "record 1: LaunchAgent is not 0 or 1"},
        {"[{\"FullPath\": \"/a\", \"FullPath\": \"/b\"}]", "record 1 repeats the key FullPath"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseBaseline(c.bytes, error)) << c.bytes;
        // Messages are compared whole, including the part worded by the JSON library, so a change
        // of its wording shows up here.
        EXPECT_EQ(error, c.error) << c.bytes;
    }
}

TEST(BaselineTest, DeepNestingIsNotRecursion) {
    // An unknown key holding a million nested arrays: skipped without growing the stack.
    std::string deep = "[{\"FullPath\": \"/a\", \"x\": ";
    deep += std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}]";
    std::string error;
    bool ok = false;
    // The lambda only stores the outcome, and the checks follow once it has run. `ok` starts as
    // false, so a parse that never finishes cannot pass as a success.
    ASSERT_TRUE(testing::RunOnWorkerStack([&] { ok = ParseBaseline(deep, error).has_value(); }));
    EXPECT_TRUE(ok) << error;
}

TEST(BaselineTest, FileErrors) {
    testing::TempDir tmp;
    std::string error;
    EXPECT_FALSE(ReadBaselineFile(tmp / "missing.json", error));
    EXPECT_EQ(error, "cannot open: No such file or directory");
    // A directory can be opened for reading on POSIX systems and fails only at the first read,
    // hence "cannot read" here and "cannot open" for the missing file.
    EXPECT_FALSE(ReadBaselineFile(tmp.path(), error));
    EXPECT_EQ(error, "cannot read: Is a directory");
    testing::WriteFile(tmp / "ok.json", Json(SampleList(), false));
    const auto baseline = ReadBaselineFile(tmp / "ok.json", error);
    ASSERT_TRUE(baseline) << error;
    EXPECT_EQ(baseline->records.size(), 4u);
}

}  // namespace
}  // namespace pivra
