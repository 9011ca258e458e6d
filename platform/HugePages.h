// Memory in 2 MiB aligned spans the kernel may back with huge pages: filling such a span costs one
// page fault per 2 MiB instead of one per 4 KiB.
#pragma once

#include <cstddef>

namespace oku {

constexpr size_t kHugePageBytes = size_t(2) << 20;

// `bytes` rounded up to whole 2 MiB spans, aligned to 2 MiB; null when no memory could be mapped.
void* mapHugeSpans(size_t bytes);
void unmapHugeSpans(void* p, size_t bytes);

}  // namespace oku
