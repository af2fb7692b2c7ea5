/*
 * Writes a report to a temporary neighbour of its target and renames it into place, or writes
 * straight into an existing pipe or device. Open picks the route and builds an FdOutBuf with an
 * ostream on top; the caller writes through stream(), and Commit drains, syncs, sets ownership and
 * mode, and renames. Failures after Open, Abort and the destructor all go through State::Drop,
 * which closes and unlinks. Names of temporaries also sit in the global gCleanup slots, the one
 * piece of state shared with the signal handler. CheckOutputTargets is a separate dry run that
 * creates nothing.
 */
#include "reports/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <streambuf>

namespace pivra {

namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

// Temporary names the signal handler removes. Fixed storage, so the handler touches nothing
// but these slots and unlink(2); a path that does not fit is simply not cleaned on a signal.
struct CleanupSlot {
    std::atomic<int> state{0};  // 0 free, 1 being filled or emptied, 2 holds a path
    char path[4096] = {};
};
// When all 32 slots are taken, a further file is still written normally but gets slot -1 and is
// not removed on a signal.
std::array<CleanupSlot, 32> gCleanup;

// Claims the first free slot by swapping 0 for 1, so two threads cannot fill the same one. State 2
// is stored only after the whole path is copied, which keeps the handler from unlinking half a
// name. The longest path that fits is 4095 bytes plus its terminator.
int RegisterForCleanup(const std::string& path) {
    if (path.size() >= sizeof gCleanup[0].path) return -1;
    for (std::size_t i = 0; i < gCleanup.size(); ++i) {
        int expected = 0;
        if (gCleanup[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(gCleanup[i].path, path.c_str(), path.size() + 1);
            gCleanup[i].state.store(2);
            return static_cast<int>(i);
        }
    }
    return -1;
}

// State 1 comes first so that the handler skips the slot while its path is being emptied. A slot
// of -1 means nothing was registered and is accepted.
void Unregister(int slot) {
    if (slot < 0) return;
    gCleanup[slot].state.store(1);
    gCleanup[slot].path[0] = '\0';
    gCleanup[slot].state.store(0);
}

// Ends with _exit because exit would run destructors and atexit handlers, which may not be called
// from a signal handler.
extern "C" void RemoveTemporaryFilesAndExit(int signal) {
    for (CleanupSlot& slot : gCleanup) {
        if (slot.state.load() == 2) ::unlink(slot.path);
    }
    ::_exit(128 + signal);
}

// "/x/a.json" gives "/x", "/a.json" gives "/", and a bare "a.json" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t CurrentUmask() {
    // Read by setting it back at once; outputs are written when no other thread creates files.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// An output buffer over a file descriptor that remembers the first write error, so a full
// disk is never taken for a finished file.
class FdOutBuf final : public std::streambuf {
  public:
    explicit FdOutBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
    FdOutBuf(const FdOutBuf&) = delete;
    FdOutBuf& operator=(const FdOutBuf&) = delete;

    // Writes out all buffered bytes, going on after a short write and retrying on EINTR. Once
    // error_ is set it writes nothing more and returns false each time. The buffer is emptied even
    // on failure, so later output is dropped, but the recorded error still makes Commit fail.
    bool Drain() {
        const char* p = pbase();
        const char* end = pptr();
        while (error_ == 0 && p < end) {
            const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(end - p));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write that returns 0 sets no errno, so EIO stands in for it; otherwise the
                // loop could spin without progress.
                error_ = n < 0 ? errno : EIO;
                break;
            }
            p += n;
        }
        setp(buf_, buf_ + sizeof buf_);
        return error_ == 0;
    }
    int error() const { return error_; }

  protected:
    // Called when the buffer is full. After a successful Drain there is room for ch; an eof
    // argument only drains, and not_eof turns it into a value that does not read as failure.
    int_type overflow(int_type ch) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Large pieces skip the buffer's copy.
        if (n >= static_cast<std::streamsize>(sizeof buf_)) {
            // Bytes already buffered must reach the descriptor first, or the large piece would
            // overtake them.
            if (!Drain()) return 0;
            std::streamsize done = 0;
            while (done < n) {
                const ssize_t w = ::write(fd_, s + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    error_ = w < 0 ? errno : EIO;
                    // The short count makes the ostream set its badbit, so the writer can notice
                    // the failure too.
                    return done;
                }
                done += w;
            }
            return done;
        }
        return std::streambuf::xsputn(s, n);
    }
    int sync() override { return Drain() ? 0 : -1; }

  private:
    int fd_;
    int error_ = 0;
    char buf_[64 * 1024];
};

// Opens without blocking (a FIFO without a reader fails instead of hanging), then blocks.
int OpenNonBlocking(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Blocking mode has to come back because Drain treats EAGAIN as a write error, so a merely
    // slow pipe reader would fail the output.
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    return fd;
}

}  // namespace

struct OutputFile::State {
    std::string target;
    std::string temporary;  // empty: a stream target written directly
    int fd = -1;
    int slot = -1;
    bool hadTarget = false;
    // Meaningful only while hadTarget is true.
    struct stat old {};
    mode_t umask = 022;
    std::unique_ptr<FdOutBuf> buf;
    std::unique_ptr<std::ostream> stream;
    // Has no buffer, so it is in a bad state from the start and discards what is written to it
    // before Open succeeds.
    std::ostream null{nullptr};

    // Can be called repeatedly, since each step resets what it released. The file is unlinked
    // before its slot is given up, so a signal in between still finds the name registered.
    void Drop() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!temporary.empty()) ::unlink(temporary.c_str());
        Unregister(slot);
        slot = -1;
        temporary.clear();
    }
};

OutputFile::OutputFile() : state_(std::make_unique<State>()) {}

OutputFile::~OutputFile() {
    Abort();
}

void OutputFile::Abort() {
    state_->Drop();
}

// Drains what is still buffered so that a real cause, such as a full disk, shows up in the message
// instead of the default EIO. This must happen before Drop closes the descriptor.
std::string OutputFile::Fail() {
    State& s = *state_;
    int error = EIO;
    if (s.buf) {
        s.buf->Drain();
        if (s.buf->error() != 0) error = s.buf->error();
    }
    s.Drop();
    return "cannot write " + s.target + ": " + Reason(error);
}

std::optional<std::string> OutputFile::Open(const std::string& target, Options options) {
    State& s = *state_;
    // Lets one object be opened again: an uncommitted earlier temporary is discarded first.
    s.Drop();
    s.target = target;
    s.hadTarget = false;
    struct stat st {};
    // A target that cannot be examined, usually because it does not exist yet, is treated as new.
    // A link also leaves hadTarget false, so its replacement takes its mode from the umask.
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "cannot write " + target + ": " + Reason(EISDIR);
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            // Renaming over a pipe or a device would replace the node itself.
            if (!options.allowStreams) return "cannot replace " + target + ": not a regular file";
            s.fd = OpenNonBlocking(target, O_WRONLY, 0);
            if (s.fd < 0) return "cannot open " + target + ": " + Reason(errno);
        } else if (S_ISREG(st.st_mode)) {
            s.hadTarget = true;
            s.old = st;
        }
    }
    if (s.fd < 0) {
        s.umask = CurrentUmask();
        const auto slash = target.rfind('/');
        const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        // For "/x/apps.json" nameStart is 3 and the prefix is "/x/.apps.json.". Staying in the
        // target's folder keeps the later rename within one directory.
        const std::string prefix =
            target.substr(0, nameStart) + "." + target.substr(nameStart) + ".";
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device seed;
        std::mt19937 random(seed());
        // The array holds 36 characters and a terminator, so sizeof is 37 and the indexes run from
        // 0 to 35.
        std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
        int error = EEXIST;
        // Only a name that is already taken leads to another try, at most 100 in all; other errors
        // end the loop at once.
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            std::string name = prefix;
            for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
            // Registered before it exists, so no moment is left in which a signal would
            // leave the file behind.
            const int slot = RegisterForCleanup(name);
            // Private while it is written: the target's own mode is given at the end.
            s.fd = OpenNonBlocking(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
            if (s.fd >= 0) {
                s.temporary = std::move(name);
                s.slot = slot;
                break;
            }
            error = errno;
            Unregister(slot);
        }
        if (s.fd < 0) return "cannot create " + target + ": " + Reason(error);
    }
    s.buf = std::make_unique<FdOutBuf>(s.fd);
    s.stream = std::make_unique<std::ostream>(s.buf.get());
    return std::nullopt;
}

std::ostream& OutputFile::stream() {
    return state_->stream ? *state_->stream : state_->null;
}

const std::string& OutputFile::temporaryPath() const {
    return state_->temporary;
}

std::optional<std::string> OutputFile::Commit(std::vector<std::string>* notes) {
    State& s = *state_;
    if (s.fd < 0) return "cannot write " + s.target + ": not open";
    // Callers pass errno as an argument, so it is saved before the close and unlink in Drop can
    // overwrite it.
    auto fail = [&](const char* what, int error) {
        s.Drop();
        return std::optional<std::string>(std::string(what) + " " + s.target + ": " +
                                          Reason(error));
    };
    s.stream->flush();
    if (!s.buf->Drain() || !*s.stream) return fail("cannot write", s.buf->error() ? s.buf->error() : EIO);
    if (s.temporary.empty()) {
        // A pipe or a device: nothing to rename, nothing to remove.
        const int fd = s.fd;
        // Cleared before close so that Drop cannot close the same number again after a failure,
        // when it may already belong to another file.
        s.fd = -1;
        if (::close(fd) != 0 && errno != EINTR) return fail("cannot write", errno);
        return std::nullopt;
    }
    // The content must be on disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(s.fd) != 0) return fail("cannot write", errno);
    // With a umask of 022 a new file gets 0644.
    mode_t mode = 0666 & ~s.umask;
    if (s.hadTarget) {
        mode = s.old.st_mode & 07777;
        struct stat mine {};
        ::fstat(s.fd, &mine);
        if (mine.st_uid != s.old.st_uid || mine.st_gid != s.old.st_gid) {
            // The owner first: changing it may clear set-id bits that the mode then restores.
            if (::fchown(s.fd, s.old.st_uid, s.old.st_gid) != 0) {
                // Kept because the second fchown may overwrite errno. That call leaves the owner
                // alone, since a process without privileges may still give its file to a group it
                // belongs to.
                const int error = errno;
                const bool group = ::fchown(s.fd, static_cast<uid_t>(-1), s.old.st_gid) == 0;
                if (notes) {
                    notes->push_back(s.target + ": the " +
                                     std::string(group ? "owner" : "owner and group") +
                                     " of the old file could not be kept: " + Reason(error));
                }
            }
        }
    }
    // Not being able to set the mode is only noted, and the output still replaces the target.
    if (::fchmod(s.fd, mode) != 0 && notes) {
        notes->push_back(s.target + ": the mode of the old file could not be kept: " +
                         Reason(errno));
    }
    const int fd = s.fd;
    s.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) return fail("cannot write", errno);
    if (std::rename(s.temporary.c_str(), s.target.c_str()) != 0) {
        return fail("cannot replace", errno);
    }
    // Only after the rename is the slot released; a signal just before this finds the temporary
    // name already gone, and unlink does nothing.
    Unregister(s.slot);
    s.slot = -1;
    s.temporary.clear();
    // Makes the rename itself durable; a failure here does not undo a finished write.
    const int folder = ::open(FolderOf(s.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

std::optional<std::string> WriteOutputFile(const std::string& target,
                                           const std::function<bool(std::ostream&)>& write,
                                           std::vector<std::string>* notes) {
    // If write throws, the destructor of file removes the temporary.
    OutputFile file;
    if (auto failure = file.Open(target)) return failure;
    if (!write(file.stream())) return file.Fail();
    return file.Commit(notes);
}

void InstallOutputSignalCleanup() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryFilesAndExit;
    sigemptyset(&action.sa_mask);
    // Blocks the other two signals while the handler runs, so one cleanup is not interrupted by
    // another.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

std::vector<std::string> CheckOutputTargets(const std::vector<OutputTarget>& targets) {
    std::vector<std::string> problems;
    for (const OutputTarget& t : targets) {
        if (t.path == "-") continue;
        auto problem = [&](int error) {
            problems.push_back("cannot write " + t.path + ": " + Reason(error));
        };
        struct stat st {};
        // Regular files and links go on to the folder check, because they are replaced and not
        // written into: a read-only file in a writable folder passes.
        if (::lstat(t.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            if (S_ISDIR(st.st_mode)) {
                problem(EISDIR);
            } else if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) {
                problem(errno);
            }
            continue;
        }
        // A new file is made in the folder, then renamed: the folder must take both.
        const std::string folder = FolderOf(t.path);
        struct stat dir {};
        // Uses stat and not lstat, so a folder reached through a link is accepted.
        if (::stat(folder.c_str(), &dir) != 0) {
            problem(errno);
        } else if (!S_ISDIR(dir.st_mode)) {
            // AT_EACCESS in the check below tests the effective ids, the ones that creating a file
            // goes by, where plain access would use the real ones.
            problem(ENOTDIR);
        } else if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
            problem(errno);
        }
    }
    return problems;
}

}  // namespace pivra
