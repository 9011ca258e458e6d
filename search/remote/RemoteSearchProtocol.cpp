/*
 * Turns typed arguments into the byte messages sent to a recorder, and the recorder's messages
 * back into plain structures. A builder lays out a little-endian or packed body and hands it with
 * its code to Request, which wraps it through MakeRequest. Readers of message bodies go through
 * Body or TakeFrame, which measure the message before a field is loaded, and they return false
 * when it is too short or a checked value is out of range. The functions keep no state between
 * calls; an output argument is meaningful only after a true result.
 */
#include "search/remote/RemoteSearchProtocol.h"

#include <algorithm>
#include <cstring>

#include "platform/Bytes.h"
#include "platform/Cp949.h"
#include "platform/LocalTime.h"

namespace oku::search {

namespace {

using oku::bytes::loadLe16;
using oku::bytes::loadLe32;
using oku::bytes::loadRecord;
using oku::link::kKindRequest;
using oku::link::MakeRequest;
using oku::link::RecordBytes;

std::vector<uint8_t> Request(uint16_t code, std::span<const uint8_t> body = {}) {
    return MakeRequest(kKindRequest, code, body);
}

// Packs the values in order as 16-bit little-endian words, whatever the host's byte order.
// MonthRequest(2024, 5) gets the body E8 07 05 00, since 2024 is 0x07E8.
std::vector<uint8_t> U16s(std::initializer_list<uint16_t> values) {
    std::vector<uint8_t> b(values.size() * 2);
    size_t at = 0;
    for (uint16_t v : values) {
        oku::bytes::storeLe16(b.data() + at, v);
        at += 2;
    }
    return b;
}

std::vector<uint8_t> U32(uint32_t v) {
    std::vector<uint8_t> b(4);
    oku::bytes::storeLe32(b.data(), v);
    return b;
}

// The body of a response after its head, when it holds at least `least` bytes.
std::span<const uint8_t> Body(std::span<const uint8_t> payload, size_t least) {
    // An empty span is the failure sign, so callers ask for at least one byte; with 0 a valid
    // empty body would look like a short message. Passing this test also keeps later subtractions
    // such as b.size() - 4 from wrapping below zero.
    if (payload.size() < kHead + least) return {};
    return payload.subspan(kHead);
}

// The field width is passed along because a text may fill its 128 bytes and leave no room for a
// terminating zero.
std::string Text(const char* field) {
    return std::string(oku::fieldText(field, kRecorderTextSize));
}

void TakeTexts(const RecorderTextsRecord& r, RecorderInfo* out) {
    for (int c = 0; c < kRemoteCameras; ++c) out->titles[static_cast<size_t>(c)] = Text(r.titles[c]);
    out->site = Text(r.site);
    out->organisation = Text(r.organisation);
    out->owner = Text(r.owner);
    out->first = r.first;
    out->last = r.last;
}

// The time of day stays zero, so the outcome depends on the date alone.
bool ValidDate(uint16_t year, uint16_t month, uint16_t day) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    return oku::isValidSystemTime(t);
}

// A frame descriptor and the payload after it; the offset of what follows the payload.
bool TakeFrame(std::span<const uint8_t> payload, size_t infoAt, size_t tail, RemoteFrame* out,
               size_t* after) {
    // This must hold before the descriptor is loaded, and it also guarantees that payload.size() -
    // at below cannot wrap.
    if (payload.size() < infoAt + sizeof(tagFrameInfo)) return false;
    const auto info = loadRecord<tagFrameInfo>(payload.data() + infoAt);
    // A negative length has to be refused here, before the cast to size_t would turn it into a
    // huge positive one. The camera is checked because later code uses it as an index.
    if (info.nCamera >= kRemoteCameras || info.nLength < 0 || !oku::isValidSystemTime(info.time))
        return false;
    const size_t at = infoAt + sizeof(tagFrameInfo);
    const auto length = static_cast<size_t>(info.nLength);
    // Both tests subtract from what is left instead of adding to the offset, so a large length
    // cannot overflow the sum. For a play frame infoAt is 7 and the descriptor 32 bytes, so the
    // picture starts at 39; with 100 picture bytes and the 33-byte tail the message needs at least
    // 172 bytes.
    if (payload.size() - at < length || payload.size() - at - length < tail) return false;
    out->info = info;
    // The picture is copied, so the frame stays valid after the message buffer is gone.
    out->payload.assign(payload.begin() + static_cast<std::ptrdiff_t>(at),
                        payload.begin() + static_cast<std::ptrdiff_t>(at + length));
    *after = at + length;
    return true;
}

}  // namespace

// ---- requests ------------------------------------------------------------------------------------

std::vector<uint8_t> LoadRequest(uint16_t afterLogin) {
    return Request(kRsLoad, U16s({afterLogin}));
}

std::vector<uint8_t> MonthRequest(uint16_t year, uint16_t month) {
    return Request(kRsMonth, U16s({year, month}));
}

std::vector<uint8_t> DayRequest(uint16_t year, uint16_t month, uint16_t day) {
    return Request(kRsDay, U16s({year, month, day}));
}

std::vector<uint8_t> FrameRequest(uint16_t hour, uint16_t minute, uint16_t second, uint8_t camera) {
    // The record is packed: three 16-bit fields and the camera byte make a 7-byte body with no
    // padding.
    const FrameRequestBody b{hour, minute, second, camera};
    return Request(kRsFrame, RecordBytes(b));
}

std::vector<uint8_t> FrameAck() {
    return Request(kRsFrameAck);
}

std::vector<uint8_t> SpeedRequest(uint32_t speed) {
    return Request(kRsSpeed, U32(speed));
}

std::vector<uint8_t> SecondsRequest(uint8_t seconds, uint16_t hour, uint16_t minute) {
    // Packing puts the hour at offset 1, directly after the seconds byte, for a body of 5 bytes.
    const SecondsRequestBody b{seconds, hour, minute};
    return Request(kRsSeconds, RecordBytes(b));
}

std::vector<uint8_t> PlayModeRequest(uint8_t mode) {
    // The span points at the parameter itself, which is enough because the message is built before
    // the function returns.
    return Request(kRsPlayMode, std::span<const uint8_t>(&mode, 1));
}

std::vector<uint8_t> CameraCountRequest(uint32_t cameras) {
    return Request(kRsCameraCount, U32(cameras));
}

std::vector<uint8_t> RecordedDaysRequest() {
    return Request(kRsRecordedDays);
}

std::vector<uint8_t> GoToTimeRequest(const SYSTEMTIME& time, uint8_t camera) {
    const GoToRequestBody b{time, camera};
    return Request(kRsGoTo, RecordBytes(b));
}

std::vector<uint8_t> AdvancedClosedRequest(uint8_t camera, const SYSTEMTIME& time, uint32_t speed) {
    const AdvancedClosedBody b{camera, time, speed};
    return Request(kRsAdvancedClosed, RecordBytes(b));
}

std::vector<uint8_t> KeepAliveAnswer() {
    return Request(kRsKeepAliveAnswer);
}

std::vector<uint8_t> BookmarksRequest() {
    return Request(kRsBookmarks);
}

std::vector<uint8_t> BookmarkAddRequest() {
    return Request(kRsBookmarkAdd);
}

std::vector<uint8_t> BookmarkDeleteRequest(uint16_t index) {
    return Request(kRsBookmarkDelete, U16s({index}));
}

std::vector<uint8_t> BookmarkGoToRequest(uint16_t index) {
    return Request(kRsBookmarkGoTo, U16s({index}));
}

// Picks the body layout by code; arguments that the layout does not use are ignored. An empty
// result stands for a refused request, and RemoteSource::Send returns false for it.
std::vector<uint8_t> AdvancedRequest(uint16_t code, uint16_t a, uint16_t b, uint16_t c, uint8_t d,
                                     std::span<const uint8_t> block) {
    std::vector<uint8_t> body;
    auto byte = [&](uint8_t v) { body.push_back(v); };
    auto u16 = [&](uint16_t v) {
        body.push_back(static_cast<uint8_t>(v));
        body.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto rest = [&] { body.insert(body.end(), block.begin(), block.end()); };
    switch (code) {
        case 1039:
            byte(d);
            break;
        case 1041:
            // The comma operator runs these from left to right, so the bytes follow in the order
            // written: three words, one byte, then the block.
            u16(a), u16(b), u16(c), byte(d), rest();
            break;
        case 1044:
        case 1046:
        case 1048:
        case 1061:
        case 1067:
            break;
        case 1049:
            byte(d), rest();
            break;
        case 1051:
            // The second byte tells whether a block follows: 0 when it is empty, 1 when its bytes
            // come after.
            byte(d), byte(block.empty() ? 0 : 1), rest();
            break;
        case 1053:
        case 1057:
            rest();
            break;
        case 1059:
            u16(a), u16(b);
            break;
        case 1063:
            u16(a), rest();
            break;
        case 1065:
            u16(a);
            break;
        default:
            // 1055 also ends up here, since AdvancedClosedRequest builds that one from its own
            // record.
            return {};
    }
    // The length prefix and the head count towards the limit as well as the body, so the largest
    // block that fits is smaller than kRequestBufferSize.
    if (oku::link::kLengthSize + kHead + body.size() > kRequestBufferSize) return {};
    return Request(code, body);
}

// ---- responses -----------------------------------------------------------------------------------

bool ReadHead(std::span<const uint8_t> payload, uint8_t* kind, uint16_t* code) {
    return oku::link::ReadRequestHeader(payload.data(), payload.size(), kind, code);
}

bool ParseLoginReply(std::span<const uint8_t> payload, LoginReply* out) {
    // One byte is enough, because the fields after the result may be absent and each is taken only
    // if the reply reaches that far. A body of 0, 1, 1 gives result 0 and uvv 1 but no day limit,
    // as the limit itself would be the fourth byte.
    auto b = Body(payload, 1);
    if (b.empty()) return false;
    *out = LoginReply{};
    out->result = b[0];
    if (b.size() > 1) out->uvv = b[1];
    if (b.size() > 3 && b[2] != 0) out->dayLimit = b[3];
    return true;
}

bool ParseRecorderInfo(std::span<const uint8_t> payload, RecorderInfo* out) {
    uint8_t kind = 0;
    uint16_t code = 0;
    if (!ReadHead(payload, &kind, &code)) return false;
    *out = RecorderInfo{};
    // The texts message has no status in front, so its record starts right after the head and full
    // stays false.
    if (code == kRsRecorderTexts) {
        auto b = Body(payload, sizeof(RecorderTextsRecord));
        if (b.empty()) return false;
        TakeTexts(loadRecord<RecorderTextsRecord>(b.data()), out);
        return true;
    }
    // At first only the status is required: a recorder that reports something other than 1 may
    // send nothing behind it, and the message still reads as true with the other fields at their
    // defaults.
    auto b = Body(payload, sizeof(uint32_t));
    if (b.empty()) return false;
    out->full = true;
    out->status = loadLe32(b.data());
    if (out->status != 1) return true;
    // From here the whole record is needed. A false result at this point leaves the status already
    // set in *out, so the caller has to discard it.
    if (b.size() < sizeof(RecorderInfoRecord)) return false;
    const auto r = loadRecord<RecorderInfoRecord>(b.data());
    if (r.camera >= kRemoteCameras || !oku::isValidSystemTime(r.start)) return false;
    TakeTexts(r.texts, out);
    out->start = r.start;
    out->camera = r.camera;
    return true;
}

bool ParseMonthDays(std::span<const uint8_t> payload, RemoteMonthDays* out) {
    auto b = Body(payload, sizeof(MonthDaysRecord));
    if (b.empty()) return false;
    const auto r = loadRecord<MonthDaysRecord>(b.data());
    if (!ValidDate(r.year, r.month, r.day)) return false;
    out->year = r.year;
    out->month = r.month;
    out->day = r.day;
    // All 32 bytes are copied, so days can be indexed by the day of the month itself, 1 to 31,
    // without subtracting one.
    std::copy(std::begin(r.days), std::end(r.days), out->days.begin());
    return true;
}

bool ParseReasonMap(std::span<const uint8_t> payload, uint8_t* map, uint8_t* load) {
    auto b = Body(payload, sizeof(ReasonMapRecord));
    if (b.empty()) return false;
    // The target must have room for 23040 bytes, 1440 for each of 16 cameras. Nothing is written
    // before the length has been checked, so a short message leaves the caller's previous map as
    // it was.
    std::copy_n(b.data() + offsetof(ReasonMapRecord, map), kReasonMapBytes, map);
    *load = b[offsetof(ReasonMapRecord, load)];
    return true;
}

bool ParsePlayFrame(std::span<const uint8_t> payload, RemoteFrame* out) {
    if (payload.size() < kHead + sizeof(PlayFrameHead)) return false;
    // The frame is put together in a local and moved out at the end, so a failed read leaves *out
    // untouched.
    RemoteFrame f;
    size_t after = 0;
    if (!TakeFrame(payload, kHead + offsetof(PlayFrameHead, info), sizeof(PlayFrameTail), &f, &after))
        return false;
    f.version = loadLe32(payload.data() + kHead);
    // TakeFrame was asked for room for this tail, so loading it at the returned offset stays
    // inside the message.
    const auto tail = loadRecord<PlayFrameTail>(payload.data() + after);
    std::copy(std::begin(tail.side1), std::end(tail.side1), f.side1);
    std::copy(std::begin(tail.side2), std::end(tail.side2), f.side2);
    f.action = tail.action;
    *out = std::move(f);
    return true;
}

bool ParseKeyFrame(std::span<const uint8_t> payload, RemoteFrame* out) {
    RemoteFrame f;
    size_t after = 0;
    // The descriptor follows the head directly here, with no version in front and no tail required
    // behind the picture.
    if (!TakeFrame(payload, kHead, 0, &f, &after)) return false;
    *out = std::move(f);
    return true;
}

bool FillFrameData(const RemoteFrame& frame, CFrameData* buffer) {
    const auto length = static_cast<uint32_t>(frame.payload.size());
    // An empty picture needs no buffer and only sets the length to 0. A failed allocation returns
    // before the length or side blocks are changed.
    if (length && !buffer->AllocBuffer(length)) return false;
    if (length) std::memcpy(buffer->GetDataBuff(), frame.payload.data(), length);
    buffer->SetDataLength(length);
    std::memcpy(buffer->m_SideBlock1, frame.side1, sizeof frame.side1);
    std::memcpy(buffer->m_SideBlock2, frame.side2, sizeof frame.side2);
    // Index 16, one past the copied bytes, gets a zero, so the side blocks of the buffer must hold
    // at least 17 bytes.
    buffer->m_SideBlock1[sizeof frame.side1] = 0;
    buffer->m_SideBlock2[sizeof frame.side2] = 0;
    return true;
}

bool ParseResult(std::span<const uint8_t> payload, uint16_t* result) {
    auto b = Body(payload, sizeof(ResultRecord));
    if (b.empty()) return false;
    *result = loadLe16(b.data());
    return true;
}

bool ParseRecordedDays(std::span<const uint8_t> payload, std::vector<uint32_t>* days) {
    auto b = Body(payload, sizeof(uint32_t));
    if (b.empty()) return false;
    const uint64_t count = loadLe32(b.data());
    // Dividing the space left avoids a product that could overflow for a large count. A 12-byte
    // body has room for (12 - 4) / 4 = 2 dates, so a count of 3 is refused before the list is
    // cleared or memory reserved.
    if (count > (b.size() - sizeof(uint32_t)) / sizeof(uint32_t)) return false;
    days->clear();
    days->reserve(count);
    for (uint64_t i = 0; i < count; ++i) days->push_back(loadLe32(b.data() + sizeof(uint32_t) * (1 + i)));
    return true;
}

bool ParseBookmarks(std::span<const uint8_t> payload, std::vector<RemoteBookmark>* list) {
    auto b = Body(payload, sizeof(uint16_t));
    if (b.empty()) return false;
    const size_t count = loadLe16(b.data());
    // The same test with 22-byte records: a 46-byte body holds (46 - 2) / 22 = 2 bookmarks.
    if (count > (b.size() - sizeof(uint16_t)) / sizeof(RemoteBookmarkRecord)) return false;
    list->clear();
    for (size_t i = 0; i < count; ++i) {
        const auto r =
            loadRecord<RemoteBookmarkRecord>(b.data() + sizeof(uint16_t) + i * sizeof(RemoteBookmarkRecord));
        // A record left out does not spoil the message; the ones after it move up in the list.
        if (!r.inUse || r.camera >= kRemoteCameras) continue;
        RemoteBookmark m;
        m.time.wYear = r.year;
        m.time.wMonth = r.month;
        m.time.wDay = r.day;
        m.time.wHour = r.hour;
        m.time.wMinute = r.minute;
        m.time.wSecond = r.second;
        m.camera = r.camera;
        list->push_back(m);
    }
    return true;
}

// Only the count is tested; the records are not unpacked, and RemoteSource passes the whole
// message on to its listener.
bool CheckAdvancedDays(std::span<const uint8_t> payload) {
    auto b = Body(payload, sizeof(uint32_t));
    if (b.empty()) return false;
    const uint64_t count = loadLe32(b.data());
    return count <= (b.size() - sizeof(uint32_t)) / sizeof(AdvancedDayRecord);
}

// Code 5 is also what an invalid response kind leaves behind. A 0, meaning that no refusal was
// stored, falls to the default text, as when the recorder could not be reached.
int LinkFailureText(int code) {
    switch (code) {
        case 1:
        case 2:
            return kTextAccessDenied;
        case 3:
            return kTextServerBusy;
        case 4:
            return kTextNotAuthorized;
        case 5:
            return kTextVersionInvalid;
        case 6:
            return kTextNetworkTrouble;
        default:
            return kTextConnectionFailed;
    }
}

}  // namespace oku::search
