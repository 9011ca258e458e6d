/*
 * Translates between the advanced search's values and the byte blocks exchanged with a recorder.
 * The block functions append little-endian fields with no padding, so the order of the calls is
 * the wire layout. The parsers take a whole response, skip its three leading bytes and check the
 * length before they read the fields. A response that is too short or fails a range check gives
 * nullopt, while surplus bytes at the end are ignored.
 */
#include "search/core/AdvancedRemote.h"

#include <algorithm>
#include <cstring>

#include "platform/Bytes.h"

namespace oku::search {

namespace {
constexpr size_t kBody = 3;  // kind byte and code before every response body
constexpr size_t kMapBytes = size_t(kMapCameras) * kDayMinutesOfMap;

// Appends fields to a growing buffer. u16 takes an int and keeps its low 16 bits, so callers must
// pass values from 0 to 65535.
struct Writer {
    std::vector<uint8_t> out;
    void u8(uint8_t v) { out.push_back(v); }
    void u16(int v) {
        out.resize(out.size() + 2);
        oku::bytes::storeLe16(out.data() + out.size() - 2, uint16_t(v));
    }
    void u32(uint32_t v) {
        out.resize(out.size() + 4);
        oku::bytes::storeLe32(out.data() + out.size() - 4, v);
    }
    void rect(const RECT& r) {
        for (int32_t v : {r.left, r.top, r.right, r.bottom}) u32(uint32_t(v));
    }
};
}  // namespace

// The block takes 32 bytes plus 16 for each area, at most 80. Areas after the third are dropped,
// and the count written is the reduced one, so it agrees with the rectangles that follow.
std::vector<uint8_t> MotionSearchBlock(uint32_t sensitivity, int startHour, int startMinute, int endHour,
                                       int endMinute, const RECT& frame, std::span<const RECT> areas) {
    Writer w;
    w.u32(sensitivity);
    for (int v : {startHour, startMinute, endHour, endMinute}) w.u16(v);
    w.rect(frame);
    const size_t n = std::min<size_t>(areas.size(), 3);
    w.u32(uint32_t(n));
    for (size_t i = 0; i < n; ++i) w.rect(areas[i]);
    return w.out;
}

// Eleven bytes: the grouping word, the time selection byte and four time words.
std::vector<uint8_t> SelectEventBlock(uint16_t grouping, uint8_t timeSelect, int startHour, int startMinute,
                                      int endHour, int endMinute) {
    Writer w;
    w.u16(grouping);
    w.u8(timeSelect);
    for (int v : {startHour, startMinute, endHour, endMinute}) w.u16(v);
    return w.out;
}

std::vector<uint8_t> EventSearchBlock(int startHour, int startMinute, int endHour, int endMinute) {
    Writer w;
    for (int v : {startHour, startMinute, endHour, endMinute}) w.u16(v);
    return w.out;
}

// Writes 22 bytes: the click, two times of three words each and the 9-byte position. Seconds of
// the day are split, so 3725 becomes 1, 2, 5. An end before the start is sent as the start.
std::vector<uint8_t> FoundItemBlock(uint8_t click, const FoundSpan& span, const FoundItemPosition& position) {
    Writer w;
    w.u8(click);
    const int end = span.end < span.start ? span.start : span.end;
    for (int s : {span.start, end}) {
        w.u16(s / 3600);
        w.u16(s / 60 % 60);
        w.u16(s % 60);
    }
    w.u8(position.drive);
    w.u32(position.set);
    w.u32(position.entry);
    return w.out;
}

std::optional<std::vector<AdvancedDay>> ParseAdvancedDays(std::span<const uint8_t> p) {
    if (p.size() < kBody + 4) return std::nullopt;
    const uint32_t count = oku::bytes::loadLe32(p.data() + kBody);
    // Dividing the remaining size avoids an overflow that multiplying a huge count could cause,
    // and the test precedes reserve. A 47-byte response has 40 bytes of records, so a count above
    // 2 is refused.
    if (count > (p.size() - kBody - 4) / 20) return std::nullopt;
    std::vector<AdvancedDay> days;
    days.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = p.data() + kBody + 4 + size_t(i) * 20;
        const uint32_t date = oku::bytes::loadLe32(r);
        AdvancedDay d;
        // The date packs the day in bits 0 to 7, the month in bits 8 to 11 and the year in bits 12
        // to 27. For example, 0x7E8C0F is day 15, month 12, year 2024.
        d.day = uint16_t(date & 0xFF);
        d.month = uint16_t(date >> 8 & 0x0F);
        d.year = uint16_t(date >> 12 & 0xFFFF);
        std::memcpy(d.cameras.data(), r + 4, 16);
        days.push_back(d);
    }
    return days;
}

// A zero flag byte stands for an empty day: the result is a full-size map of zeros, and no map
// bytes need to follow. With any other flag the whole map must be present.
std::optional<std::vector<uint8_t>> ParseAdvancedDayMap(std::span<const uint8_t> p) {
    if (p.size() < kBody + 1) return std::nullopt;
    if (!p[kBody]) return std::vector<uint8_t>(kMapBytes, 0);
    if (p.size() < kBody + 1 + kMapBytes) return std::nullopt;
    return std::vector<uint8_t>(p.begin() + kBody + 1, p.begin() + kBody + 1 + kMapBytes);
}

// Reads the version, the frame record, the payload and two 16-byte blocks. With `searching`, a
// flag count, the flags and a 9-byte position must follow; without it, hits and position stay at
// their defaults.
std::optional<AdvancedFrame> ParseAdvancedFrame(std::span<const uint8_t> p, bool searching) {
    constexpr size_t kInfo = sizeof(tagFrameInfo);
    if (p.size() < kBody + 4 + kInfo) return std::nullopt;
    AdvancedFrame f;
    f.version = oku::bytes::loadLe32(p.data() + kBody);
    f.info = oku::bytes::loadRecord<tagFrameInfo>(p.data() + kBody + 4);
    const SYSTEMTIME t = f.info.time;  // a copy: the record is packed
    // A negative length must be refused before the cast to size_t, which would turn it into a huge
    // value. The camera test keeps the number below kMapCameras.
    if (f.info.nLength < 0 || f.info.nCamera >= kMapCameras || t.wHour > 23 || t.wMinute > 59 ||
        t.wSecond > 59)
        return std::nullopt;
    const size_t length = size_t(f.info.nLength);
    size_t at = kBody + 4 + kInfo;
    // The order matters: only once length is known to fit can the second subtraction not wrap
    // around.
    if (length > p.size() - at || p.size() - at - length < 32) return std::nullopt;
    f.payload.assign(p.begin() + at, p.begin() + at + length);
    at += length;
    std::memcpy(f.side1, p.data() + at, 16);
    std::memcpy(f.side2, p.data() + at + 16, 16);
    at += 32;
    if (!searching) return f;
    if (p.size() - at < 4) return std::nullopt;
    const uint32_t flags = oku::bytes::loadLe32(p.data() + at);
    at += 4;
    // The limit of 3 also keeps flags + 9 from overflowing. Each nonzero flag byte sets the bit of
    // its index, so 1, 0, 1 gives hits 5.
    if (flags > 3 || p.size() - at < flags + 9) return std::nullopt;
    for (uint32_t i = 0; i < flags; ++i)
        if (p[at + i]) f.hits |= uint8_t(1u << i);
    at += flags;
    f.position.drive = p[at];
    f.position.set = oku::bytes::loadLe32(p.data() + at + 1);
    f.position.entry = oku::bytes::loadLe32(p.data() + at + 5);
    return f;
}

// Reads a 9-byte position and two times of three words each, 21 bytes in all. Both times must be
// valid even when the end is not used.
std::optional<AdvancedRow> ParseAdvancedRow(std::span<const uint8_t> p, bool periodic, uint8_t camera) {
    if (p.size() < kBody + 21) return std::nullopt;
    const uint8_t* b = p.data() + kBody;
    AdvancedRow row;
    row.position.drive = b[0];
    row.position.set = oku::bytes::loadLe32(b + 1);
    row.position.entry = oku::bytes::loadLe32(b + 5);
    uint16_t t[6];
    for (int i = 0; i < 6; ++i) t[i] = oku::bytes::loadLe16(b + 9 + 2 * i);
    if (t[0] > 23 || t[1] > 59 || t[2] > 59 || t[3] > 23 || t[4] > 59 || t[5] > 59) return std::nullopt;
    const int start = t[0] * 3600 + t[1] * 60 + t[2];
    const int end = t[3] * 3600 + t[4] * 60 + t[5];
    // The end counts only for a periodic row and only when it lies after the start. With start
    // 3600 and end 3660 the span ends at 3660 if periodic, else at 3600.
    row.span = {start, periodic && end > start ? end : start, camera};
    return row;
}

// The first word must be 0, or there is no position. The next three are hour, minute and second,
// so 1, 2, 3 gives 3723 seconds of the day.
std::optional<int> ParseAdvancedPosition(std::span<const uint8_t> p) {
    if (p.size() < kBody + 8 || oku::bytes::loadLe16(p.data() + kBody) != 0) return std::nullopt;
    const int hour = oku::bytes::loadLe16(p.data() + kBody + 2),
              minute = oku::bytes::loadLe16(p.data() + kBody + 4),
              second = oku::bytes::loadLe16(p.data() + kBody + 6);
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return hour * 3600 + minute * 60 + second;
}

std::optional<uint16_t> ParseAdvancedU16(std::span<const uint8_t> p) {
    if (p.size() < kBody + 2) return std::nullopt;
    return oku::bytes::loadLe16(p.data() + kBody);
}

std::optional<uint8_t> ParseAdvancedU8(std::span<const uint8_t> p) {
    if (p.size() < kBody + 1) return std::nullopt;
    return p[kBody];
}

}  // namespace oku::search
