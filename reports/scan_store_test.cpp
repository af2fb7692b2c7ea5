/*
 * Runs the scan store against real files, each store test in a temporary folder of its own. Store
 * times are passed in as offsets from one fixed day, so names and order are predictable and no
 * test waits on the clock. Results are checked from two sides: List shows what the store
 * recognises, while FolderNames shows what is really on disk, including leftovers List would hide.
 * Stored files are also read back with ReadBaselineFile to show that their content is complete.
 */
#include "reports/scan_store.h"

#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <thread>

#include "reports/baseline.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/record_factory.h"

namespace pivra {
namespace {

using testing::TempDir;

// Returns hidden and temporary files too, which is what lets the tests notice leftovers. The names
// are sorted because readdir promises no order; a folder that cannot be opened gives an empty
// list.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

RecordList Apps(int count, const std::string& version = "1.0") {
    RecordList records;
    for (int i = 0; i < count; ++i) {
        records.push_back(testing::RecordOf("App " + std::to_string(i))
                              .Path("/Applications/App" + std::to_string(i) + ".app")
                              .Version(version));
    }
    return records;
}

constexpr int64_t kDay = 1'797'552'000'000;  // 2026-12-18 00:00:00 UTC, in milliseconds

TEST(StoredScanNameTest, NamesSortAsTimesAndReadBack) {
    EXPECT_EQ(StoredScanName(kDay + 8 * 3600'000 + 26 * 60'000 + 7, 4711),
              "scan-20261218-082600.007-4711.json");
    // Only whole seconds come back: the 7 ms in the name are dropped.
    EXPECT_EQ(StoredScanTime("scan-20261218-082600.007-4711.json"), kDay / 1000 + 8 * 3600 + 26 * 60);
    // The second name is 1 ms later but has the smaller process id, so this fails if the id ever
    // outweighs the time.
    EXPECT_LT(StoredScanName(kDay + 999, 99999), StoredScanName(kDay + 1000, 1));
    // Each name breaks one rule, among them a wrong ending, a leading dot, month 13, a dash one
    // place early, no process id, one of 11 digits where 10 is the limit, and a digit where the
    // dot belongs.
    for (const char* other :
         {"scan-20261218-082600.007-4711.json.tmp", ".scan-20261218-082600.007-4711.json.Ab12Cd",
          "scan-20261318-082600.007-4711.json", "scan-2026121-8082600.007-4711.json",
          "scan-20261218-082600.007-.json", "scan-20261218-082600.007-12345678901.json",
          "scan-20261218-0826000007-4711.json", "settings", "scan-.json"}) {
        EXPECT_FALSE(StoredScanTime(other).has_value()) << other;
    }
}

TEST(ScanStoreTest, KeepsTheNewestWholeFilesOnly) {
    TempDir dir;
    ScanStore store(dir / "data", 3);
    std::string error;
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        const auto path = store.Store(Apps(2, "1." + std::to_string(i)), {}, kDay + i * 1000, error);
        ASSERT_TRUE(path) << error;
        paths.push_back(*path);
    }
    const auto listed = store.List();
    // Five stores with a limit of 3 leave rounds 4, 3 and 2, newest first. Round 4 was stored at
    // 4000 ms and version 1.4, hence the +4 seconds and the version below.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].path, paths[4]);
    EXPECT_EQ(listed[2].path, paths[2]);
    EXPECT_EQ(listed[0].utcSeconds, kDay / 1000 + 4);
    // Only the stored scans are in the folder: no temporary file is left behind.
    EXPECT_EQ(FolderNames(store.scansFolder()).size(), 3u);
    // What was stored reads back as a baseline.
    const auto back = ReadBaselineFile(listed[0].path, error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->records.size(), 2u);
    EXPECT_EQ(back->records[0].Facts.Version, "1.4");
    // The folders are the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(store.scansFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ScanStoreTest, ReplaceRewritesAStoredScanButNeverBringsOneBack) {
    TempDir dir;
    ScanStore store(dir / "data");
    std::string error;
    const auto path = store.Store(Apps(1, "1.0"), {}, kDay, error);
    ASSERT_TRUE(path) << error;
    RecordList checked = Apps(1, "1.0");
    checked[0].Facts.SignatureCheck = "valid";
    AppListOptions options;
    options.signatureCheck = true;
    ASSERT_TRUE(store.Replace(*path, checked, options, error)) << error;
    EXPECT_EQ(ReadBaselineFile(*path, error)->records[0].Facts.SignatureCheck, "valid");

    ASSERT_TRUE(store.Forget());
    EXPECT_TRUE(store.List().empty());
    // Replace reports success although the file is gone; the empty list afterwards shows that it
    // wrote nothing.
    ASSERT_TRUE(store.Replace(*path, checked, options, error));
    EXPECT_TRUE(store.List().empty());
}

TEST(ScanStoreTest, ForgetRemovesOnlyStoredScans) {
    TempDir dir;
    ScanStore store(dir / "data");
    std::string error;
    ASSERT_TRUE(store.Store(Apps(1), {}, kDay, error));
    // One millisecond later is enough for a second name; the same time would give the same name in
    // this process.
    ASSERT_TRUE(store.Store(Apps(1), {}, kDay + 1, error));
    testing::WriteFile(store.scansFolder() + "/notes.txt", "mine");
    ASSERT_TRUE(store.Forget());
    EXPECT_EQ(FolderNames(store.scansFolder()), std::vector<std::string>{"notes.txt"});
}

TEST(ScanStoreTest, TheSettingIsKeptAndReadWarily) {
    TempDir dir;
    std::string error;
    // Every step builds a new ScanStore, so the answer has to come from the file and not from the
    // object.
    EXPECT_TRUE(ScanStore(dir / "data").StoringOn());  // nothing stored yet: on
    ASSERT_TRUE(ScanStore(dir / "data").SetStoringOn(false, error)) << error;
    EXPECT_FALSE(ScanStore(dir / "data").StoringOn());  // a new window reads it
    ASSERT_TRUE(ScanStore(dir / "data").SetStoringOn(true, error)) << error;
    EXPECT_TRUE(ScanStore(dir / "data").StoringOn());

    const struct {
        const char* text;
        bool on;
    } files[] = {
        {"store-scans=no\n", false},
        {"other=1\nstore-scans=no", false},
        {"store-scans=no \n", true},  // only the exact line turns it off
        {"\x01\xff garbage", true},
        {"", true},
    };
    for (const auto& f : files) {
        testing::WriteFile(dir / "data/settings", f.text);
        EXPECT_EQ(ScanStore(dir / "data").StoringOn(), f.on) << f.text;
    }
    // A FIFO in its place is not waited on.
    ::unlink((dir / "data/settings").c_str());
    // If StoringOn opened the FIFO in blocking mode, this test would hang rather than fail, as
    // nothing ever opens it for writing.
    testing::MakeFifo(dir / "data/settings");
    EXPECT_TRUE(ScanStore(dir / "data").StoringOn());
}

TEST(ScanStoreTest, NowhereToWriteSaysWhyAndStoresNothing) {
    TempDir dir;
    testing::WriteFile(dir / "file", "x");
    std::string error;
    // The data folder's place is taken by a file.
    ScanStore blocked(dir / "file/pivra");
    // mkdir on "file" gives EEXIST and is passed over; the next part, "file/pivra", fails because
    // its parent is no folder. That is why the error names this part and not the scans folder
    // below it.
    EXPECT_FALSE(blocked.Store(Apps(1), {}, kDay, error));
    EXPECT_NE(error.find("cannot create " + (dir / "file/pivra")), std::string::npos) << error;
    EXPECT_FALSE(blocked.SetStoringOn(false, error));
    // No home folder at all.
    ScanStore nowhere("");
    EXPECT_FALSE(nowhere.Store(Apps(1), {}, kDay, error));
    EXPECT_EQ(error, "no home folder to store scans in");
    EXPECT_TRUE(nowhere.List().empty());
    EXPECT_TRUE(nowhere.StoringOn());
}

TEST(ScanStoreTest, TwoWindowsStoringAtOnceLeaveWholeFiles) {
    TempDir dir;
    // Each window its own store object; their stores and prunes interleave.
    auto window = [&](int first) {
        ScanStore store(dir / "data", 4);
        std::string error;
        for (int i = 0; i < 12; ++i) {
            // Both threads share one process id, so the times must keep the names apart: the first
            // window stores at even seconds 0 to 22, the second at odd seconds 1 to 23.
            EXPECT_TRUE(store.Store(Apps(50), {}, kDay + (first + 2 * i) * 1000, error)) << error;
        }
    };
    std::thread a(window, 0), b(window, 1);
    a.join();
    b.join();
    const auto listed = ScanStore(dir / "data", 4).List();
    ASSERT_EQ(listed.size(), 4u);
    // The same count on disk as in the list shows that neither window left a temporary file
    // behind.
    EXPECT_EQ(FolderNames(dir / "data/scans").size(), 4u);
    for (const StoredScan& scan : listed) {
        std::string error;
        const auto back = ReadBaselineFile(scan.path, error);
        ASSERT_TRUE(back) << scan.path << ": " << error;
        EXPECT_EQ(back->records.size(), 50u);
    }
}

}  // namespace
}  // namespace pivra
