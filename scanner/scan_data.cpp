/*
 * Derives the worker count by integer halving, so 31 processors give 15.
 */
#include "scanner/scan_data.h"

namespace pivra {

int64_t WorkerCountFor(int64_t processors) {
    if (processors < 4) return 2;
    const int64_t half = processors / 2;
    return half > 16 ? 16 : half;
}

}  // namespace pivra
