/*
 * Drives WriteOutputFile, OutputFile and CheckOutputTargets on real files and looks at what is
 * left on disk. The tests work in a TempDir of their own and compare the returned error, where
 * std::nullopt means success, with the target's content and the number of entries in its folder.
 * OutputFile is used by hand as Open, then stream(), then Commit; leaving out Commit drops the new
 * text. Tests that need root, or need to be without it, skip themselves when they cannot have
 * that.
 */
#include "reports/output_file.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "tests/support/bundle_builder.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/unprivileged.h"

namespace pivra {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Counts hidden names too, on the top level only, so a leftover temporary file shows up as one
// entry too many.
std::size_t EntriesIn(const std::string& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

mode_t ModeOf(const std::string& path) {
    // Zeroed because the result of lstat is not checked: a missing path reads as mode 0, which no
    // case here expects.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The lambda keeps its own copy of the text and reports the stream's state after the insertion.
std::function<bool(std::ostream&)> Text(std::string text) {
    return [text](std::ostream& out) { return static_cast<bool>(out << text); };
}

TEST(OutputFileTest, ReplacesWholeAndKeepsTheOldFilesMode) {
    TempDir tmp;
    // The umask belongs to the whole process: it is fixed here so that a new file gets 0666 & ~027
    // = 0640, and put back at the end. The checks in between are EXPECT, not ASSERT, so that none
    // of them returns before that.
    const mode_t mask = ::umask(027);
    struct Case {
        const char* name;
        mode_t before;  // 0: no file there yet
        mode_t after;
    };
    const Case cases[] = {
        {"new", 0, 0640},  // 0666 less the umask
        {"private", 0600, 0600},
        {"shared", 0664, 0664},
        {"read-only", 0444, 0444},  // the folder decides, not the file
    };
    for (const Case& c : cases) {
        const std::string path = tmp / c.name;
        if (c.before != 0) {
            // chmod comes second because the umask trims the mode at creation only; under 027 a
            // file asked for as 0664 would start as 0640.
            WriteFile(path, "yesterday");
            ::chmod(path.c_str(), c.before);
        }
        std::vector<std::string> notes;
        EXPECT_EQ(WriteOutputFile(path, Text("today\n"), &notes), std::nullopt) << c.name;
        EXPECT_EQ(ReadFile(path), "today\n") << c.name;
        EXPECT_EQ(ModeOf(path), c.after) << c.name;
        EXPECT_TRUE(notes.empty()) << c.name;
    }
    ::umask(mask);
    EXPECT_EQ(EntriesIn(tmp.path()), std::size(cases)) << "no temporary file stays";
}

TEST(OutputFileTest, OwnerAndGroupOfTheOldFileStay) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    TempDir tmp;
    const std::string path = tmp / "owned.json";
    // Root creates this file, so it has to be given away first: a fresh replacement would be
    // root's, and only carried-over ids can match below.
    WriteFile(path, "old");
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(WriteOutputFile(path, Text("new")), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(OutputFileTest, AFailureLeavesTheOldFileAndNoTemporaryFile) {
    TempDir tmp;
    const std::string path = tmp / "apps.json";
    struct Case {
        const char* name;
        std::function<std::optional<std::string>()> run;
        std::string error;
    };
    const Case cases[] = {
        {"writer gives up",
         [&] {
             // The stream itself is still good, so the failure comes from the returned false
             // alone, reported as "Input/output error".
             return WriteOutputFile(path, [](std::ostream& out) {
                 out << "half";
                 return false;
             });
         },
         "cannot write " + path + ": Input/output error"},
        {"file size limit",
         [&] {
             // 70000 bytes against a limit of 1000. The limit object dies with the lambda, before
             // the next case writes its file.
             testing::FileSizeLimit limit(1000);
             return WriteOutputFile(path, Text(std::string(70000, 'x')));
         },
         "cannot write " + path + ": File too large"},
        {"given up before commit",
         [&]() -> std::optional<std::string> {
             // Goes out of scope without Commit, so the entry count below also tests the clean-up
             // on destruction.
             OutputFile file;
             if (auto failure = file.Open(path)) return failure;
             file.stream() << "never committed";
             return "dropped";
         },
         "dropped"},
    };
    for (const Case& c : cases) {
        WriteFile(path, "yesterday's inventory");
        EXPECT_EQ(c.run(), c.error) << c.name;
        EXPECT_EQ(ReadFile(path), "yesterday's inventory") << c.name;
        EXPECT_EQ(EntriesIn(tmp.path()), 1u) << c.name;
    }
}

TEST(OutputFileTest, AFullFileSystemLeavesTheOldFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir tmp;
    const std::string disk = tmp / "disk";
    testing::MakeDirs(disk);
    // 64k is 65536 bytes: the old 20000 fit, the new 100000 would not fit even alone.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const std::string path = disk + "/apps.json";
    WriteFile(path, std::string(20000, 'o'));
    const auto failure = WriteOutputFile(path, Text(std::string(100000, 'n')));
    EXPECT_EQ(failure, "cannot write " + path + ": No space left on device");
    EXPECT_EQ(ReadFile(path), std::string(20000, 'o'));
    // Counted before the unmount, which would uncover the empty folder under the mount.
    EXPECT_EQ(EntriesIn(disk), 1u);
    ::umount(disk.c_str());
}

TEST(OutputFileTest, TargetsThatAreNotPlainFiles) {
    TempDir tmp;
    // A link is replaced by the file, as mv does; what it pointed at stays untouched.
    WriteFile(tmp / "elsewhere", "keep me");
    testing::MakeSymlink(tmp / "elsewhere", tmp / "link.json");
    EXPECT_EQ(WriteOutputFile(tmp / "link.json", Text("new")), std::nullopt);
    EXPECT_EQ(ReadFile(tmp / "elsewhere"), "keep me");
    EXPECT_FALSE(fs::is_symlink(tmp / "link.json"));
    EXPECT_EQ(ReadFile(tmp / "link.json"), "new");

    // A folder is refused; a FIFO is written directly, once a reader is there.
    testing::MakeDirs(tmp / "folder.json");
    EXPECT_EQ(WriteOutputFile(tmp / "folder.json", Text("x")),
              "cannot write " + (tmp / "folder.json") + ": Is a directory");
    testing::MakeFifo(tmp / "fifo");
    // This is ENXIO, what a non-blocking open for writing gives without a reader; a blocking one
    // would hang the test here.
    EXPECT_EQ(WriteOutputFile(tmp / "fifo", Text("x")),
              "cannot open " + (tmp / "fifo") + ": No such device or address");
    // O_NONBLOCK lets the read end open before there is a writer. One thread can then write and
    // read in turn, since 16 bytes fit into the pipe's buffer.
    const int reader = ::open((tmp / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(WriteOutputFile(tmp / "fifo", Text("through the pipe")), std::nullopt);
    char buf[64] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 16);
    EXPECT_STREQ(buf, "through the pipe");
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(tmp / "fifo"));

    // A database is never built in a pipe.
    OutputFile::Options files;
    files.allowStreams = false;
    OutputFile db;
    // The reader is closed by now, yet the error is not the "cannot open" one above: the FIFO is
    // refused for its type.
    EXPECT_EQ(db.Open(tmp / "fifo", files), "cannot replace " + (tmp / "fifo") + ": not a regular file");
}

TEST(OutputFileTest, TemporaryFileIsPrivateAndBesideTheTarget) {
    TempDir tmp;
    OutputFile file;
    ASSERT_EQ(file.Open(tmp / "apps.json"), std::nullopt);
    const std::string temporary = file.temporaryPath();
    // rfind at position 0 tests for a prefix. The same folder matters because a rename cannot
    // cross file systems.
    EXPECT_EQ(temporary.rfind(tmp / ".apps.json.", 0), 0u) << temporary;
    EXPECT_EQ(ModeOf(temporary), 0600u);
    file.stream() << "[]\n";
    ASSERT_EQ(file.Commit(), std::nullopt);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(ReadFile(tmp / "apps.json"), "[]\n");
}

TEST(OutputFileTest, TargetsAreCheckedBeforeAnyWork) {
    TempDir tmp;
    testing::MakeDirs(tmp / "dir");
    WriteFile(tmp / "plain", "x");
    testing::MakeFifo(tmp / "fifo");
    struct Case {
        std::string path;
        std::string problem;  // empty: fine
    };
    // The FIFO has no reader and still passes, although writing to it would fail. The two bad
    // parents differ: one is missing, the other is a plain file.
    const Case cases[] = {
        {"-", ""},
        {tmp / "new.json", ""},
        {tmp / "plain", ""},
        {tmp / "fifo", ""},
        {"/dev/null", ""},
        {tmp / "missing/out.json", "cannot write " + (tmp / "missing/out.json") +
                                       ": No such file or directory"},
        {tmp / "plain/out.json",
         "cannot write " + (tmp / "plain/out.json") + ": Not a directory"},
        {tmp / "dir", "cannot write " + (tmp / "dir") + ": Is a directory"},
    };
    for (const Case& c : cases) {
        const auto problems = CheckOutputTargets({{"--json", c.path}});
        EXPECT_EQ(problems, c.problem.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.problem})
            << c.path;
    }
    // One message per output that fails, in order.
    EXPECT_EQ(CheckOutputTargets({{"--json", tmp / "dir"}, {"--csv", "-"}, {"--sqlite", tmp / "x/y"}})
                  .size(),
              2u);
}

TEST(OutputFileTest, AFolderThatCannotBeWrittenIsFoundBeforehand) {
    // Root is not held back by mode bits, so 0555 stops nothing unless the checks run
    // unprivileged. A returned text is the reason to skip.
    const std::string skip = testing::RunUnprivileged([] {
        TempDir tmp;
        testing::MakeDirs(tmp / "locked");
        ::chmod((tmp / "locked").c_str(), 0555);
        EXPECT_EQ(CheckOutputTargets({{"--csv", tmp / "locked/apps.csv"}}),
                  std::vector<std::string>{"cannot write " + (tmp / "locked/apps.csv") +
                                           ": Permission denied"});
        EXPECT_EQ(WriteOutputFile(tmp / "locked/apps.csv", Text("x")),
                  "cannot create " + (tmp / "locked/apps.csv") + ": Permission denied");
        ::chmod((tmp / "locked").c_str(), 0755);
    });
    if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
}  // namespace pivra
