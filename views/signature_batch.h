#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "scanner/app_record.h"
#include "scanner/signature_check.h"

// The window's "Check Signatures": the listed apps' signatures checked on worker threads,
// polled by the main thread for progress and the verdicts. No window code here.
namespace pivra {

using VerifyFunction =
    std::function<SignatureVerdict(const std::string& bundle, const VerifyOptions& options)>;

class SignatureBatch {
  public:
    struct Progress {
        int64_t done = 0;
        int64_t total = 0;
        bool finished = false;  // every worker has ended (all done, or cancelled)
    };

    // Starts `workers` detached threads over `bundles` (paths). Each thread holds the batch's
    // shared state, so dropping the batch or quitting never frees what a worker still uses.
    // `verify` defaults to the full bundle check.
    SignatureBatch(std::vector<std::string> bundles, int64_t workers, VerifyFunction verify = {});
    ~SignatureBatch();  // cancels

    SignatureBatch(const SignatureBatch&) = delete;
    SignatureBatch& operator=(const SignatureBatch&) = delete;

    Progress CurrentProgress() const;
    // The verdicts found since the last call, by bundle path.
    std::vector<std::pair<std::string, SignatureVerdict>> TakeVerdicts();
    // Workers stop after the bundle they are on (its check is cut short too).
    void Cancel();
    bool Cancelled() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// Writes each verdict's token into the records with that FullPath. Returns how many records
// changed.
std::size_t ApplyVerdicts(RecordList& records,
                          const std::vector<std::pair<std::string, SignatureVerdict>>& verdicts);

// "Signatures checked: 1,876 of 4,963 (stopped)" (German "Signaturen geprüft: 1.876 von 4.963
// (abgebrochen)"); without "(stopped)" when `stopped` is false.
std::string PartialCheckText(int64_t checked, int64_t total, bool stopped, bool german);

// The status line when a check has ended: how many apps it checked (of how many, when it was
// stopped) and how many signature problems the list now holds.
// "Signatures checked: 340, problems found: 2";
// "Signatures checked: 1,876 of 4,963 (stopped), problems found: 3".
std::string SignatureCheckEndText(int64_t checked, int64_t total, bool stopped, int64_t problems,
                                  bool german);

// The verdicts the window knows, by bundle path, with their detail for the details window.
using KnownVerdicts = std::unordered_map<std::string, SignatureVerdict>;

}  // namespace pivra
