/*
 * Maps one span more than needed, trims the result to a 2 MiB aligned block and requests huge
 * pages for it; unmapping rounds the byte count again, so it takes the count given to
 * mapHugeSpans.
 */
#include "platform/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace oku {

namespace {
size_t wholeSpans(size_t bytes) {
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}
}  // namespace

void* mapHugeSpans(size_t bytes) {
    const size_t span = wholeSpans(bytes);
    // One span more than asked, then the unaligned head and tail given back.
    void* raw =
        ::mmap(nullptr, span + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto* begin = static_cast<char*>(raw);
    // For one span mapped from 3 to 7 MiB, p is 4 MiB: 3 to 4 and 6 to 7 are returned.
    auto* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(begin) + kHugePageBytes - 1) &
                                      ~(kHugePageBytes - 1));
    if (p > begin) ::munmap(begin, size_t(p - begin));
    char* const end = begin + span + kHugePageBytes;
    if (end > p + span) ::munmap(p + span, size_t(end - (p + span)));
    ::madvise(p, span, MADV_HUGEPAGE);
    return p;
}

void unmapHugeSpans(void* p, size_t bytes) {
    if (p) ::munmap(p, wholeSpans(bytes));
}

}  // namespace oku
