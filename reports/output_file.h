#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pivra {

// Output files are rewritten whole or not at all: the content goes to a new file beside the
// target (".NAME.XXXXXX", mode 600 while it is written), which is synced and renamed over the
// target only when complete. A failure, an early return or a signal (after
// InstallOutputSignalCleanup) removes the temporary file and leaves the old target as it was.
// A replaced file keeps its mode, owner and group where this process may set them; a new one
// gets the umask's mode. A link at the target is replaced, not followed, as `mv` would.
// An existing FIFO or device at the target (a pipe, /dev/null) is written directly.
class OutputFile {
  public:
    OutputFile();
    ~OutputFile();  // removes the temporary file unless Commit succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    struct Options {
        // A FIFO or device at the target is written directly; false refuses it (a database
        // cannot be built in a pipe).
        bool allowStreams = true;
    };

    // Creates the temporary file (or opens the stream target). On failure returns the reason,
    // e.g. "cannot create /x/apps.json: Permission denied".
    std::optional<std::string> Open(const std::string& target, Options options);
    std::optional<std::string> Open(const std::string& target) { return Open(target, Options{}); }

    // Where the content goes until Commit.
    std::ostream& stream();
    // The temporary file's path, for a writer that opens files by name (SQLite). Empty for a
    // stream target.
    const std::string& temporaryPath() const;

    // Flushes, syncs, gives the old file's mode, owner and group, and renames into place.
    // On failure returns the reason and removes the temporary file. `notes` receives what
    // worked out only in part (an owner that could not be kept).
    std::optional<std::string> Commit(std::vector<std::string>* notes = nullptr);

    // Drops the temporary file; the target stays as it was.
    void Abort();

    // Abort for a writer that gave up: the reason is the stream's error, or an I/O error.
    std::string Fail();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Opens `target`, runs `write` on its stream and commits: the one call for a whole output.
// `write` returns false when it failed (the stream's own state is checked too).
std::optional<std::string> WriteOutputFile(const std::string& target,
                                           const std::function<bool(std::ostream&)>& write,
                                           std::vector<std::string>* notes = nullptr);

// SIGINT, SIGTERM and SIGHUP remove every temporary output file still open and end the
// process with status 128 + the signal's number (130, 143, 129). For programs without their
// own handlers of these signals (pivra-scan).
void InstallOutputSignalCleanup();

// One output of a run: the option that names it and the path ("-" is standard output).
struct OutputTarget {
    std::string option;  // "--json"
    std::string path;
};

// Checks, before any work, that each output could be written: a file's folder exists and may
// be written, the target is not a folder, a FIFO or device may be opened for writing. Returns
// one message per output that cannot, e.g. "cannot write /x/a.json: No such file or directory".
// "-" always passes.
std::vector<std::string> CheckOutputTargets(const std::vector<OutputTarget>& targets);

}  // namespace pivra
