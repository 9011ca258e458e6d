// Feeds an answer to the receive state machine in pieces whose sizes come from the input's first
// bytes, and checks that it says exactly what one pass over the whole answer says, within the
// protocol's limits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libs/lookup/LookupReply.h"
#include "libs/lookup/tests/ReplyLog.h"

namespace {

struct Checked : oku::lookup::testing::ReplyLog {
    uint32_t count = 0;
    uint32_t records = 0;
    void OnListHeader(uint8_t type, const oku::lookup::ListHeader& h) override {
        if (h.count > oku::lookup::kMaxListRecords || h.page > 0xFFFF) std::abort();
        count = h.count;
        records = 0;
        ReplyLog::OnListHeader(type, h);
    }
    void OnListRecord(uint8_t type, const oku::lookup::ListRecord& r) override {
        if (++records > count || r.id.size() > oku::lookup::kMaxIdLength) std::abort();
        ReplyLog::OnListRecord(type, r);
    }
    void OnListEnd(uint8_t type, const oku::lookup::ListHeader& h) override {
        if (records != h.count) std::abort();
        ReplyLog::OnListEnd(type, h);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t stride = data[0];  // piece sizes cycle through 1 + (stride >> k) % 31
    data += 1, size -= 1;

    Checked whole;
    oku::lookup::ReplyParser a(whole);
    a.Feed({data, size});

    Checked pieces;
    oku::lookup::ReplyParser b(pieces);
    size_t at = 0;
    for (unsigned k = 0; at < size; ++k) {
        const size_t n = std::min<size_t>(size - at, 1 + ((stride >> (k % 8)) + k) % 31);
        b.Feed({data + at, n});
        at += n;
    }
    if (whole.lines != pieces.lines) std::abort();
    return 0;
}
