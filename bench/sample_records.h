#pragma once

#include <cstdint>

#include "scanner/app_record.h"

namespace pivra::bench {

// `count` records as a scan of a well-filled Mac leaves them (English scan, unsorted): mixed
// signatures and architectures, install dates over several years (a few recent), sizes from
// kilobytes to gigabytes, some names outside ASCII, icons on most. Deterministic for a seed.
RecordList SampleRecords(std::size_t count, uint64_t seed = 7);

}  // namespace pivra::bench
