/*
 * Tests the CSV filter, header and writer in two ways: by comparing whole outputs with literal
 * text, and by reading the output back with a small strict parser kept here. The parser has its
 * own test first, because the hostile-text and components tests rely on it to reject bad quoting.
 * Columns are addressed by zero-based position, so a change in column order has to be carried into
 * the literals and into the index numbers alike.
 */
#include "reports/app_list_csv.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <vector>

#include "tests/support/record_factory.h"

namespace pivra {
namespace {

using testing::CafeRecord;
using testing::HostileRecord;
using testing::NotizenRecord;

using Table = std::vector<std::vector<std::string>>;

// A strict RFC 4180 reader (LF line ends): a field is either all inside quotes, with inner
// quotes doubled, or free of quotes and line breaks; a quoted field must be followed by a
// comma or the line end; every record ends with a line feed. nullopt on any violation.
std::optional<Table> ReadCsvStrict(const std::string& text) {
    Table table;
    std::vector<std::string> record;
    std::size_t i = 0;
    while (i < text.size()) {
        std::string field;
        if (text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= text.size()) return std::nullopt;  // unterminated
                if (text[i] == '"') {
                    // Two quotes in a row stand for one inner quote, so both are consumed and the
                    // field goes on. A single quote ends the field, and what follows it is checked
                    // below.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            if (i >= text.size() || (text[i] != ',' && text[i] != '\n')) return std::nullopt;
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\n') {
                // A bare carriage return is refused, so output with CR LF line ends fails unless
                // the CR lies inside quotes.
                if (text[i] == '"' || text[i] == '\r') return std::nullopt;
                field += text[i++];
            }
            if (i >= text.size()) return std::nullopt;  // no final line feed
        }
        record.push_back(field);
        // Here i stands on a comma or a line feed, since both branches above return at the end of
        // the text. A line feed completes the record; a comma only moves on to the next field.
        if (text[i] == '\n') {
            table.push_back(std::move(record));
            // A moved-from vector has an unspecified content, so it is emptied before the next
            // record is collected.
            record.clear();
        }
        ++i;
    }
    return table;
}

TEST(CsvReaderSelfTest, RejectsWhatRfc4180Rejects) {
    EXPECT_TRUE(ReadCsvStrict("\"a\"\"b\",c\n").has_value());
    EXPECT_EQ((*ReadCsvStrict("\"a\"\"b\",c\n"))[0][0], "a\"b");
    // The quote after a is followed by b, so it closes the field, and b is neither a comma nor a
    // line end.
    EXPECT_FALSE(ReadCsvStrict("\"a\"b\",c\n").has_value());
    EXPECT_FALSE(ReadCsvStrict("a\"b,c\n").has_value());
    // The line feed is read as part of the open field, and the text then ends without a closing
    // quote.
    EXPECT_FALSE(ReadCsvStrict("\"abc\n").has_value());
    EXPECT_FALSE(ReadCsvStrict("a,b").has_value());
}

// The cases cover both ends of the kept range, space and tilde. A character of one UTF-16 unit
// gives one underscore and the emoji, a surrogate pair, gives two; the bytes FF and FE are two
// separate errors and give one each.
TEST(CsvTextFilterTest, KeepsPrintableAsciiOnly) {
    const struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"", ""},
        {" ~!\"#,\\", " ~!\"#,\\"},
        {"Café", "Caf_"},
        {"😀", "__"},
        {"a\tb\r\nc", "a_b__c"},
        {"\x7f\x1f", "__"},
        {"Müller ☕", "M_ller _"},
        {"bad\xff\xfe", "bad__"},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvTextFilter(c.in), c.want) << c.in;
}

constexpr const char* kHeader =
    "DisplayName,Version,AppType,Architecture,InstallDate,LastOpened,Size,Vendor,"
    "AppStoreCategory,AppleScript,LaunchCount,IsFromMacAppStore,IsCatalystOrIOSApp,"
    "IsElectronApp,UsesCamera,UsesMic,UsesLocation,IsSigned,IsNotarized,CertExpired,MinOS,"
    "Description,IsSandboxed,FullPath,BundleID";

// The name ends in an emoji, hence the two underscores. Those after "Line one" come from a
// carriage return and a line feed, each replaced on its own.
constexpr const char* kCafeRow =
    R"csv("Caf_ Tool __","2.1","Desktop App","Universal","2025-02-14 10:20:30","2025-03-01 09:15:00",123456789,"Acme, Inc.","Developer Tools","Yes",42,0,"No","0",1,0,1,"Developer ID Application: Acme ""Tools"" Inc. (AB12CD34EF)",1,0,"12.0","Line one__Says ""hi"" from C:\Tools","1","/Applications/Caf_ Tool.app","com.acme.tool")csv";

// Empty texts still appear as a pair of quotes, while zero numbers are bare.
constexpr const char* kNotizenRow =
    R"csv("Notizen","","Menu Bar App","Apple Silicon","Unknown","Unknown",0,"M_ller GmbH","Unknown (usually only App Store Apps have this)","Nein",0,1,"Ja","1",0,1,0,"Not Signed",0,1,"11.00","No Description Available","0","/Applications/Notizen.app","")csv";

TEST(AppListCsvTest, TwoRecordsOptionOff) {
    std::ostringstream out;
    // The bare false converts to AppListOptions through its one-argument constructor, which leaves
    // the other options off.
    ASSERT_TRUE(WriteAppListCsv(out, {CafeRecord(), NotizenRecord()}, false));
    EXPECT_EQ(out.str(), std::string(kHeader) + "\n" + kCafeRow + "\n" + kNotizenRow + "\n");
}

TEST(AppListCsvTest, TwoRecordsOptionOnAddsLaunchAgentColumn) {
    std::ostringstream out;
    ASSERT_TRUE(WriteAppListCsv(out, {CafeRecord(), NotizenRecord()}, true));
    EXPECT_EQ(out.str(), std::string(kHeader) + ", HasLaunchAgent\n" + kCafeRow + ",\"1\"\n" +
                             kNotizenRow + ",\"0\"\n");
}

TEST(AppListCsvTest, NoRecordsIsTheHeaderAlone) {
    std::ostringstream out;
    ASSERT_TRUE(WriteAppListCsv(out, {}, false));
    EXPECT_EQ(out.str(), std::string(kHeader) + "\n");
}

// Runs with the launch-agent option off and on, because the extra column must not disturb the 25
// before it.
TEST(AppListCsvTest, HostileTextsParseStrictlyAndGiveBackTheFilteredValues) {
    for (const bool launchAgents : {false, true}) {
        const AppRecord r = HostileRecord();
        std::ostringstream out;
        ASSERT_TRUE(WriteAppListCsv(out, {r, NotizenRecord()}, launchAgents));
        const std::string text = out.str();
        EXPECT_EQ(text.find('\r'), std::string::npos);
        const auto table = ReadCsvStrict(text);
        ASSERT_TRUE(table.has_value()) << text;
        ASSERT_EQ(table->size(), 3u);
        const std::size_t columns = launchAgents ? 26 : 25;
        // Includes the header row, so a header and a data row of different lengths fail here.
        for (const auto& row : *table) ASSERT_EQ(row.size(), columns);

        const AppFacts& f = r.Facts;
        // Row 0 is the header, so the hostile record is row 1.
        const std::vector<std::string>& row = (*table)[1];
        const std::vector<std::pair<std::size_t, std::string>> want = {
            {0, f.DisplayName},    {1, f.Version},
            {2, r.AppType},        {3, f.Architecture},
            {4, f.InstallDate},    {5, f.LastOpened},
            {7, f.Vendor},         {8, f.AppStoreCategory},
            {9, f.AppleScript},    {12, f.IsCatalystOrIOSApp},
            {17, f.SignatureInfo}, {20, f.MinimumOSVersion},
            {21, f.Description},   {23, f.FullPath},
            {24, f.BundleID},
        };
        for (const auto& [col, value] : want) {
            // The reader undoes the doubled quotes, so the expected value is the filtered text
            // with its quotes single.
            EXPECT_EQ(row[col], CsvTextFilter(value)) << "column " << col + 1;
        }
        EXPECT_EQ(row[6], "-1");
        // The largest int64_t value must come out digit for digit.
        EXPECT_EQ(row[10], "9223372036854775807");
        EXPECT_EQ(row[13], "1");
        EXPECT_EQ(row[2], "Unknown");
        if (launchAgents) {
            EXPECT_EQ(row[25], "1");
        }
        EXPECT_EQ(row[0], "He said \"hi\", then_left__");
    }
}

// The components columns come last, after every other option's, so the exports of the
// Electron and update-feed views carry the facts those views are about; an app without them
// leaves the fields empty; a hostile feed address stays one field.
TEST(AppListCsvTest, ComponentsColumnsAfterTheOthers) {
    AppRecord chat = CafeRecord();
    chat.Facts.ComponentsScanned = true;
    chat.Facts.ElectronVersion = "12.0.0";
    chat.Facts.UpdateFeedURL = "http://updates.example/a,\"b\".xml";
    AppRecord plain = NotizenRecord();
    plain.Facts.ComponentsScanned = true;
    // The constructor turns on the launch-agent column and the lines below the rest, which gives
    // 25 + 1 + 1 + 5 + 2 = 34 columns.
    AppListOptions options(true);
    options.signatureCheck = true;
    options.updates = true;
    options.components = true;
    std::ostringstream out;
    ASSERT_TRUE(WriteAppListCsv(out, {chat, plain}, options));
    const auto table = ReadCsvStrict(out.str());
    ASSERT_TRUE(table.has_value()) << out.str();
    ASSERT_EQ(table->size(), 3u);
    const std::vector<std::string>& header = (*table)[0];
    ASSERT_EQ(header.size(), 34u);
    // Positions 0 to 24 are the fixed columns and 25 is the launch-agent one, so the signature
    // column is 26, the update columns are 27 to 31 and the components columns are 32 and 33.
    EXPECT_EQ(header[26], "SignatureCheck");
    EXPECT_EQ(header[30], "UpdateFeedInsecure");
    EXPECT_EQ(header[31], "UpdateFailure");
    EXPECT_EQ(header[32], "ElectronVersion");
    EXPECT_EQ(header[33], "UpdateFeedURL");
    EXPECT_EQ((*table)[1][32], "12.0.0");
    EXPECT_EQ((*table)[1][33], "http://updates.example/a,\"b\".xml");
    // The second app has neither fact, yet its row keeps both fields, so its length still matches
    // the header.
    EXPECT_EQ((*table)[2][32], "");
    EXPECT_EQ((*table)[2][33], "");

    // Without the option the file is as before.
    options.components = false;
    std::ostringstream before;
    ASSERT_TRUE(WriteAppListCsv(before, {chat}, options));
    EXPECT_EQ(before.str().find("ElectronVersion"), std::string::npos);
}

TEST(AppListCsvTest, FailedStreamIsReported) {
    std::ostringstream out;
    // Inserting into a stream that has already failed writes nothing, and the check after the
    // first row returns false.
    out.setstate(std::ios::failbit);
    EXPECT_FALSE(WriteAppListCsv(out, {CafeRecord()}, false));
}

}  // namespace
}  // namespace pivra

namespace pivra {
namespace {

TEST(AppListCsvTest, UpdateColumnsEndWithTheFailure) {
    AppListOptions options;
    // The launch-agent and signature options stay off, so the update columns follow BundleID
    // directly.
    options.updates = true;
    EXPECT_TRUE(AppListCsvHeader(options).ends_with(
        ",BundleID,UpdateStatus,LatestVersion,UpdateSource,UpdateFeedInsecure,UpdateFailure"));
    options.updates = false;
    EXPECT_TRUE(AppListCsvHeader(options).ends_with(",BundleID"));
}

}  // namespace
}  // namespace pivra
