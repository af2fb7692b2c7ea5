#include "reports/export_routine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <streambuf>
#include <string>

#include "reports/app_list_csv.h"
#include "reports/app_list_json.h"
#include "platform/host.h"
#include "reports/summary.h"
#include "text/format.h"
#include "text/more_text.h"
#include "views/sort.h"

namespace pivra {

namespace {

// An output buffer over a file descriptor that remembers whether any write or the close
// failed, so a full disk is never reported as a finished export.
class FileOutBuf final : public std::streambuf {
  public:
    explicit FileOutBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
    ~FileOutBuf() override {
        if (fd_ >= 0) ::close(fd_);
    }
    FileOutBuf(const FileOutBuf&) = delete;
    FileOutBuf& operator=(const FileOutBuf&) = delete;

    // Flushes and closes; true only if every byte reached the file and the close succeeded.
    bool Close() {
        bool ok = Drain();
        if (::close(fd_) != 0) ok = false;
        fd_ = -1;
        return ok && !failed_;
    }

  protected:
    int_type overflow(int_type ch) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override { return Drain() ? 0 : -1; }

  private:
    bool Drain() {
        const char* p = pbase();
        const char* end = pptr();
        while (!failed_ && p < end) {
            const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(end - p));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed_ = true;
                break;
            }
            p += n;
        }
        setp(buf_, buf_ + sizeof buf_);
        return !failed_;
    }

    int fd_;
    bool failed_ = false;
    char buf_[64 * 1024];
};

// Creates or truncates the file. O_NONBLOCK only for the open, so a FIFO without a reader
// fails instead of hanging the window.
int CreateExportFile(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Removes the file at `path` if it is still the regular file `made` describes. A device or a
// pipe the user picked is never removed, nor a link or a file that replaced ours meanwhile.
void RemovePartialFile(const std::string& path, const struct stat& made) {
    struct stat now {};
    if (!S_ISREG(made.st_mode) || ::lstat(path.c_str(), &now) != 0) return;
    if (S_ISREG(now.st_mode) && now.st_dev == made.st_dev && now.st_ino == made.st_ino) {
        ::unlink(path.c_str());
    }
}

}  // namespace

const char* ExportFailureText(ExportKind kind) {
    return kind == ExportKind::SummaryCsv ? "Failed to create CSV file.\n"
                                          : "Unable to export the file!\n";
}

ExportOutcome RunExport(ExportKind kind, FilterView view, Dialogs& dialogs, const UiText& texts,
                        const std::function<bool(std::ostream&)>& write,
                        const std::function<void(const std::string& path)>& written) {
    const std::string name = ProposedFileName(kind, view, FileTimestamp());
    const std::string path = dialogs.ChooseSaveFile(DialogTitle(kind), name, TypePattern(kind));
    if (path.empty()) return ExportOutcome::Cancelled;

    bool ok = false;
    if (const int fd = CreateExportFile(path); fd >= 0) {
        struct stat made {};
        const bool known = ::fstat(fd, &made) == 0;
        FileOutBuf buf(fd);
        std::ostream out(&buf);
        ok = write(out);
        out.flush();
        ok = ok && static_cast<bool>(out);
        ok = buf.Close() && ok;
        // A cut-off report must not be left behind looking like a finished one.
        if (!ok && known) RemovePartialFile(path, made);
    }
    if (!ok) {
        dialogs.ShowMessage(MessageStyle::Error, texts[86], ExportFailureText(kind));
        return ExportOutcome::Failed;
    }
    if (written) {
        written(path);
    } else {
        dialogs.ShowMessage(MessageStyle::Plain, texts[93], "Pivra" + texts[94] + "\n");
    }
    return ExportOutcome::Written;
}

ExportOutcome ExportAppListCsv(ScanData& data, ViewState& state, Dialogs& dialogs,
                               const UiText& texts, const std::function<void()>& populateList) {
    SortResults(data.ScanResults, 0, state.SortAscending);
    if (populateList) populateList();
    return RunExport(ExportKind::AppListCsv, state.CurrentFilter, dialogs, texts,
                     [&data](std::ostream& out) {
                         // An empty view exports the whole scan rather than a bare header.
                         const RecordList& rows =
                             data.ShownResults.empty() ? data.ScanResults : data.ShownResults;
                         return WriteAppListCsv(out, rows, data.ScanLaunchAgents.load());
                     });
}

std::string FileUrlForPath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char ch : path) {
        const auto u = static_cast<unsigned char>(ch);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                           (u >= '0' && u <= '9') || ch == '-' || ch == '.' || ch == '_' ||
                           ch == '~' || ch == '/';
        if (plain) {
            url += ch;
        } else {
            url += '%';
            url += kHex[u >> 4];
            url += kHex[u & 0xF];
        }
    }
    return url;
}

ExportOutcome ExportHtmlReport(ScanData& data, ViewState& state, Dialogs& dialogs, Desktop& desktop,
                               const UiText& texts, HtmlReportFacts facts,
                               const std::function<void()>& populateList) {
    SortResults(data.ScanResults, 0, state.SortAscending);
    if (populateList) populateList();
    const bool german = texts.german();
    facts.HostName = HostName();
    facts.ScanTime = FormatRecordDate(std::time(nullptr));
    facts.ScanExtendedFolders = data.ScanExtendedFolders;
    facts.options = AppListOptions(data.ScanLaunchAgents.load());
    facts.localNow = LocalNow();
    const bool whole = state.CurrentFilter == FilterView::All || data.ShownResults.empty();
    facts.ViewName.clear();
    if (!whole) {
        for (std::size_t i = 0; i < kFilterByIndex.size(); ++i) {
            if (kFilterByIndex[i] == state.CurrentFilter) facts.ViewName = texts[kFilterEntrySlots[i]];
        }
    }
    return RunExport(
        ExportKind::HtmlReport, state.CurrentFilter, dialogs, texts,
        [&](std::ostream& out) {
            return WriteHtmlReport(out, whole ? data.ScanResults : data.ShownResults, facts, texts);
        },
        [&](const std::string& path) {
            const int button = dialogs.ShowAlert(
                texts[93], "Pivra" + texts[94] + "\n",
                {MoreTextFor(MoreText::kHtmlOk, german), MoreTextFor(MoreText::kHtmlOpenInBrowser, german)});
            if (button == 1) desktop.OpenUrl(FileUrlForPath(path));
        });
}

ExportOutcome ExportAppListJson(const ScanData& data, Dialogs& dialogs, const UiText& texts) {
    return RunExport(
        ExportKind::AppListJson, FilterView::All, dialogs, texts, [&data](std::ostream& out) {
            return WriteAppListJson(out, data.ScanResults, data.ScanLaunchAgents.load());
        });
}

ExportOutcome ExportSummaryCsv(const ScanData& data, Dialogs& dialogs, const UiText& texts) {
    if (data.ScanResults.empty()) {
        dialogs.ShowMessage(MessageStyle::Error, texts[86], "No data to export.\n");
        return ExportOutcome::Failed;
    }
    return RunExport(
        ExportKind::SummaryCsv, FilterView::All, dialogs, texts, [&data](std::ostream& out) {
            const bool launchAgents = data.ScanLaunchAgents.load();
            return WriteSummaryCsv(out, CountSummary(data.ScanResults, launchAgents), launchAgents);
        });
}

}  // namespace pivra
