/*
 * Checks bundle signatures on detached threads and hands the verdicts to a polling caller, then
 * writes them into records and words the status line. The constructor fills a shared State and
 * starts the workers, which claim bundles by index and store results under a mutex. The caller
 * polls CurrentProgress and drains TakeVerdicts, whose result is in the form ApplyVerdicts
 * accepts. Cancelling only sets a flag, so neither Cancel nor the destructor waits for a worker.
 */
#include "views/signature_batch.h"

#include <algorithm>
#include <utility>

#include "platform/thread.h"
#include "text/number_text.h"

namespace pivra {

namespace {

constexpr std::size_t kCheckStackBytes = 1024 * 1024;

}  // namespace

// The constructor sets bundles and verify before the first thread starts and nothing changes them
// later, so workers read them without the mutex.
struct SignatureBatch::State {
    std::vector<std::string> bundles;
    VerifyFunction verify;
    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> next{0};

    mutable std::mutex mutex;  // guards the fields below
    int64_t done = 0;
    int64_t running = 0;
    std::vector<std::pair<std::string, SignatureVerdict>> verdicts;

    void Work() {
        for (;;) {
            if (cancel.load()) break;
            // Each index goes to exactly one worker. At the end every worker draws one index too
            // many, which the next line turns into its exit.
            const std::size_t i = next.fetch_add(1);
            if (i >= bundles.size()) break;
            VerifyOptions options;
            options.cancel = &cancel;
            SignatureVerdict verdict = verify(bundles[i], options);
            // Locked only after verify returns, so checks run side by side and polling is not held
            // up by a slow one.
            std::lock_guard lock(mutex);
            // A check cut short by the cancel says nothing about the app.
            if (!cancel.load()) verdicts.emplace_back(bundles[i], std::move(verdict));
            // Counts cut-short checks too, so after a cancel done can exceed the number of
            // verdicts handed over.
            ++done;
        }
        // Leaving is a worker's last step, so once running reaches 0 all verdicts are stored.
        std::lock_guard lock(mutex);
        --running;
    }
};

SignatureBatch::SignatureBatch(std::vector<std::string> bundles, int64_t workers,
                               VerifyFunction verify)
    : state_(std::make_shared<State>()) {
    state_->bundles = std::move(bundles);
    state_->verify = verify ? std::move(verify) : VerifyFunction(VerifyBundleSignature);
    // No more threads than bundles: 8 workers for 3 bundles give 3. An empty list still gives one
    // thread, which ends at once.
    const int64_t threads =
        std::clamp<int64_t>(workers, 1, std::max<int64_t>(1, state_->bundles.size()));
    for (int64_t i = 0; i < threads; ++i) {
        {
            std::lock_guard lock(state_->mutex);
            // Counted before the thread starts, not inside Work, so a first poll cannot take a
            // batch that has yet to begin for a finished one.
            ++state_->running;
        }
        const auto state = state_;
        if (!StartDetachedThread([state] { state->Work(); }, kCheckStackBytes)) {
            std::lock_guard lock(state_->mutex);
            // A thread that never started will not count itself out, and finished would stay false
            // without this.
            --state_->running;
        }
    }
}

SignatureBatch::~SignatureBatch() {
    Cancel();
}

SignatureBatch::Progress SignatureBatch::CurrentProgress() const {
    std::lock_guard lock(state_->mutex);
    Progress p;
    p.done = state_->done;
    p.total = static_cast<int64_t>(state_->bundles.size());
    p.finished = state_->running <= 0;
    return p;
}

std::vector<std::pair<std::string, SignatureVerdict>> SignatureBatch::TakeVerdicts() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->verdicts, {});
}

void SignatureBatch::Cancel() {
    state_->cancel = true;
}

bool SignatureBatch::Cancelled() const {
    return state_->cancel.load();
}

std::size_t ApplyVerdicts(RecordList& records,
                          const std::vector<std::pair<std::string, SignatureVerdict>>& verdicts) {
    if (verdicts.empty()) return 0;
    std::unordered_map<std::string, SignatureCheck> byPath;
    // If a path occurs twice in the verdicts, the later one wins.
    for (const auto& v : verdicts) byPath[v.first] = v.second.check;
    std::size_t changed = 0;
    for (AppRecord& r : records) {
        auto it = byPath.find(r.Facts.FullPath);
        if (it == byPath.end()) continue;
        r.Facts.SignatureCheck = SignatureCheckToken(it->second);
        ++changed;
    }
    return changed;
}

std::string PartialCheckText(int64_t checked, int64_t total, bool stopped, bool german) {
    std::string text = german ? "Signaturen geprüft: " : "Signatures checked: ";
    text += GroupedNumberText(checked, german) + (german ? " von " : " of ") +
            GroupedNumberText(total, german);
    if (stopped) text += german ? " (abgebrochen)" : " (stopped)";
    return text;
}

std::string SignatureCheckEndText(int64_t checked, int64_t total, bool stopped, int64_t problems,
                                  bool german) {
    std::string text =
        stopped ? PartialCheckText(checked, total, true, german)
                : (german ? "Signaturen geprüft: " : "Signatures checked: ") +
                      GroupedNumberText(checked, german);
    return text + (german ? ", Probleme gefunden: " : ", problems found: ") +
           GroupedNumberText(problems, german);
}

}  // namespace pivra
