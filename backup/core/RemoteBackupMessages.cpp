/*
 * Turns typed values into whole link messages and turns response bodies back into typed values,
 * for both ends of the link. Builders fill a packed record or a byte vector and pass it to
 * MakeRequest; the log-in message is laid out by hand because it carries a connect head. A
 * received payload goes through ReadResponse first, and its body then goes to the reader for its
 * code. The builders and readers come in pairs, so a change to a body's layout has to be made on
 * both sides. Nothing is kept between calls, and several readers return views into the caller's
 * buffer.
 */
#include "backup/core/RemoteBackupMessages.h"

#include <string.h>

#include <algorithm>
#include <cstring>

#include "platform/Bytes.h"
#include "platform/Cp949.h"
#include "platform/LocalTime.h"
#include "platform/Log.h"

namespace oku::backup {

namespace {

using oku::bytes::loadLe16;
using oku::bytes::loadLe32;
using oku::bytes::loadRecord;
using oku::bytes::storeLe16;
using oku::bytes::storeLe32;
using oku::link::MakeRequest;
using oku::link::RecordBytes;

// Takes the record by value from the front of the body, so the body needs no alignment. A longer
// body is accepted and its tail ignored; a caller that expects a tail must check for it
// separately. When the body is short, out keeps its old value.
template <class T>
bool Take(std::span<const uint8_t> body, T& out) {
    if (body.size() < sizeof(T)) return false;
    out = loadRecord<T>(body.data());
    return true;
}

// The body and then the bytes of `tail`, as one request body.
std::vector<uint8_t> Joined(std::span<const uint8_t> head, std::span<const uint8_t> tail) {
    std::vector<uint8_t> body(head.begin(), head.end());
    body.insert(body.end(), tail.begin(), tail.end());
    return body;
}

// Views the whole map as one run of bytes from its first slot. Nothing is copied, so the map must
// live until the request has been built.
std::span<const uint8_t> MapBytes(const DaySelectionMap& map) {
    return {&map.at[0][0][0], kDaySelectionBytes};
}

// Makes no range check; the readers that use it pass the result to isValidSystemTime before they
// report success. Day of week and milliseconds stay 0.
SYSTEMTIME Date(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0, uint16_t minute = 0,
                uint16_t second = 0) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

// Refuses a name that would lead somewhere other than one level below the folder asked for.
// Testing byte by byte works for code page 949 because neither slash nor backslash occurs there as
// the second byte of a character.
bool FolderNameUsable(std::string_view name) {
    if (name.empty() || name.size() > kMaxFolderName || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // With a signed char, bytes from 0x80 up would be negative and count as control bytes,
        // which would refuse Korean names.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F || c == '\\' || c == '/';
    });
}

}  // namespace

// ---- requests -------------------------------------------------------------------------------------------

std::vector<uint8_t> RemoteLoginMessage(std::string_view id, std::string_view password, uint8_t sessionKind) {
    // Starts zeroed, so bytes that no field fills go out as 0 rather than as stack contents.
    oku::link::BackupLoginBody f{};
    copyToField(f.id, sizeof f.id, id);
    copyToField(f.password, sizeof f.password, password);
    f.sessionKind = sessionKind;
    std::vector<uint8_t> m(oku::link::kLengthSize + sizeof(oku::link::ConnectHead) + sizeof f);
    // The length field counts what follows it, not itself.
    storeLe32(m.data(), static_cast<uint32_t>(m.size() - oku::link::kLengthSize));
    uint8_t* p = m.data() + oku::link::kLengthSize;
    // Kind in byte 0 and code in bytes 1 and 2, the same places ReadResponse takes them from; the
    // connect type follows at its own offset.
    p[0] = oku::link::kKindRequest;
    storeLe16(p + 1, kRemoteLogin);
    storeLe16(p + oku::link::kConnectTypeOffset, oku::link::kTypeBackupCommand);
    // From here the message has its own copy of the password. The local one is wiped with
    // explicit_bzero, which the compiler may not drop the way it may drop a memset of a dying
    // variable.
    std::memcpy(p + sizeof(oku::link::ConnectHead), &f, sizeof f);
    ::explicit_bzero(&f, sizeof f);
    return m;
}

std::vector<uint8_t> RemoteDataConnectMessage() {
    return oku::link::BackupDataConnectRequest();
}

std::vector<uint8_t> RemoteRequest(uint16_t code, std::span<const uint8_t> body) {
    return MakeRequest(oku::link::kKindRequest, code, body);
}

std::vector<uint8_t> RemoteInfoRequest(uint16_t value) {
    uint8_t b[2];
    storeLe16(b, value);
    return RemoteRequest(kRemoteInfoRequest, b);
}

std::vector<uint8_t> RemoteDayRequest(const SYSTEMTIME& day) {
    const RemoteDate d{day.wYear, day.wMonth, day.wDay};
    return RemoteRequest(kRemoteDayRequest, RecordBytes(d));
}

std::vector<uint8_t> RemoteCheckSizeRequest(const CheckContext& c, const DaySelectionMap& map) {
    // Filled by position, so the order here must follow the members of RemoteCheckHead. The second
    // of the context is not sent.
    const RemoteCheckHead h{c.level,
                            static_cast<uint8_t>(c.allChecked ? 1 : 0),
                            static_cast<uint8_t>(c.oldState ? 1 : 0),
                            c.time.wYear,
                            c.time.wMonth,
                            c.time.wDay,
                            c.time.wHour,
                            c.time.wMinute,
                            c.camera};
    // A slot is named completely by the head, so the body is 17 bytes; for the other levels it is
    // 17 + 4,608 = 4,625. ParseCheckBody applies the same rule.
    if (c.level == 4) return RemoteRequest(kRemoteCheckSizeRequest, RecordBytes(h));
    return RemoteRequest(kRemoteCheckSizeRequest, Joined(RecordBytes(h), MapBytes(map)));
}

std::vector<uint8_t> RemoteRangeRequest(uint16_t code, const SYSTEMTIME& s, const SYSTEMTIME& e,
                                        const uint8_t (&cameras)[16]) {
    // Also filled by position: five start fields, five end fields, then the cameras, which are
    // copied below. Seconds are dropped, so a range from 10:05:30 to 10:07:10 goes out as 10:05 to
    // 10:07, and ParseRangeBody reads it as 10:05:00 to 10:07:59.
    RemoteTimeRange r{s.wYear,  s.wMonth, s.wDay,  s.wHour,   s.wMinute, e.wYear,
                      e.wMonth, e.wDay,   e.wHour, e.wMinute, {}};
    std::memcpy(r.cameras, cameras, sizeof r.cameras);
    return RemoteRequest(code, RecordBytes(r));
}

std::vector<uint8_t> RemoteDayBackupRequest(const SYSTEMTIME& day, bool wholeDay,
                                            const DaySelectionMap& map) {
    const RemoteDayHead h{day.wYear, day.wMonth, day.wDay, static_cast<uint8_t>(wholeDay ? 1 : 0)};
    // The flag in the head tells the reader whether a map follows: 7 bytes for a whole day, 7 +
    // 4,608 = 4,615 otherwise.
    if (wholeDay) return RemoteRequest(kRemoteDayBackupRequest, RecordBytes(h));
    return RemoteRequest(kRemoteDayBackupRequest, Joined(RecordBytes(h), MapBytes(map)));
}

std::vector<uint8_t> RemoteFrameAck(uint16_t value) {
    uint8_t b[2];
    storeLe16(b, value);
    return RemoteRequest(kRemoteFrameAck, b);
}

// The body is a 4-byte length and then the path bytes, so a path of 10 bytes makes a body of 14.
// The length is not limited here, while ParsePathBody refuses more than kMaxFolderPath.
std::vector<uint8_t> RemotePathRequest(uint16_t code, std::string_view path) {
    std::vector<uint8_t> body(4 + path.size());
    storeLe32(body.data(), static_cast<uint32_t>(path.size()));
    std::copy(path.begin(), path.end(), body.begin() + 4);
    return RemoteRequest(code, body);
}

// The fixed extent of the span makes a record of the wrong size a compile error where the size is
// known.
std::vector<uint8_t> RemoteScheduleSet(std::span<const uint8_t, kScheduleRecordBytes> record) {
    return RemoteRequest(kRemoteScheduleSet, record);
}

std::vector<uint8_t> RemoteFileCountRequest(uint8_t drive) {
    return RemoteRequest(kRemoteFileCountRequest, {&drive, 1});
}

// ---- responses ------------------------------------------------------------------------------------------

bool ReadResponse(std::span<const uint8_t> payload, ResponseView& out) {
    // A payload that is nothing but a head is valid and gives an empty body. The body is a view,
    // so it lasts as long as the payload does.
    if (payload.size() < oku::link::kRequestHeadSize) return false;
    out.kind = payload[0];
    out.code = loadLe16(payload.data() + 1);
    out.body = payload.subspan(oku::link::kRequestHeadSize);
    return true;
}

bool ParseLoginReply(std::span<const uint8_t> body, uint8_t& result) {
    if (body.empty()) return false;
    result = body[0];
    return true;
}

// A status other than 1 is a complete answer without fields: the reader succeeds and leaves titles
// and texts empty. With status 1 the 2,432 bytes of fields must follow.
bool ParseRecorderInfo(std::span<const uint8_t> body, RecorderInfo& out) {
    RemoteInfoHead head{};
    if (!Take(body, head)) return false;
    out = RecorderInfo{};
    out.status = head.status;
    if (head.status != 1) return true;
    RemoteInfoFields f{};
    if (!Take(body.subspan(sizeof head), f)) return false;
    for (size_t c = 0; c < 16; ++c) out.titles[c] = std::string(fieldText(f.titles[c], kTitleBytes));
    std::memcpy(out.siteTexts.data(), f.siteTexts, sizeof f.siteTexts);
    out.organisation = std::string(fieldText(f.organisation, sizeof f.organisation));
    out.owner = std::string(fieldText(f.owner, sizeof f.owner));
    return true;
}

bool ParseDayList(std::span<const uint8_t> body, std::vector<uint32_t>& days) {
    uint32_t count = 0;
    // Once the 4 bytes of the count are known to be there, the subtraction below cannot wrap.
    // Dividing the rest by 4, instead of multiplying the count, keeps a huge count from
    // overflowing. A body of 12 bytes has room for (12 - 4) / 4 = 2 days, so a count of 3 is
    // refused.
    if (!Take(body, count)) return false;
    // Counted before anything grows: the days must be in the body.
    if (count > (body.size() - 4) / 4) return false;
    // A list that fits its body but passes 69 * 366 = 25,254 days is shortened, not refused.
    if (count > kMaxRemoteDays) {
        OKU_LOG_WARN("backup", "a day list of %u days; the first %u are taken", count, kMaxRemoteDays);
        count = kMaxRemoteDays;
    }
    // Cleared after the checks, so a refused list leaves the caller's days as they were.
    days.clear();
    days.reserve(count);
    // The packed values are passed on unchecked. 5 March 2024 arrives as 2024 << 12 | 3 << 8 | 5 =
    // 8,291,077.
    for (uint32_t n = 0; n < count; ++n) days.push_back(loadLe32(body.data() + 4 + 4 * n));
    return true;
}

// The map is 16 * 1,440 = 23,040 bytes and is returned as a view; a caller that needs it after the
// body is gone must copy it.
bool ParseDayMap(std::span<const uint8_t> body, std::span<const uint8_t>& map) {
    if (body.size() < kReasonMapBytes) return false;
    map = body.first(kReasonMapBytes);
    return true;
}

bool ParseSize(std::span<const uint8_t> body, uint64_t& bytes) {
    RemoteSize s{};
    if (!Take(body, s)) return false;
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 0 give 4,294,967,296 bytes.
    bytes = static_cast<uint64_t>(s.high) << 32 | s.low;
    return true;
}

bool ParseU16(std::span<const uint8_t> body, uint16_t& value) {
    return Take(body, value);
}

bool ParseU32(std::span<const uint8_t> body, uint32_t& value) {
    return Take(body, value);
}

// The body is the index record, the payload of the length the record states, and two blocks of 16
// bytes. Payload and side pointers refer to the body and end with it. The output is written after
// the last check, so a refused frame changes nothing.
bool ParseFrame(std::span<const uint8_t> body, RemoteFrame& out) {
    BackupIndexRecord r{};
    if (!Take(body, r)) return false;
    const size_t rest = body.size() - sizeof r;
    // The test for 32 bytes comes before the subtraction, which would otherwise wrap and let any
    // length through. With 132 bytes after the record, the payload may have at most 100.
    if (r.length > kMaxRemotePayload || rest < 2 * 16 || r.length > rest - 2 * 16) return false;
    // The year is checked before it is cut to 16 bits below; otherwise an impossible year could
    // come out as a plausible one.
    if (r.year < 0 || r.year > UINT16_MAX || r.camera >= 16) return false;
    const SYSTEMTIME t = Date(static_cast<uint16_t>(r.year), r.month, r.day, r.hour, r.minute, r.second);
    if (!oku::isValidSystemTime(t)) return false;
    out.record = r;
    out.time = t;
    out.camera = r.camera;
    const uint8_t* p = body.data() + sizeof r;
    out.payload = {p, r.length};
    out.side1 = p + r.length;
    out.side2 = p + r.length + 16;
    return true;
}

bool ParsePartEnd(std::span<const uint8_t> body, bool& moreToCome, uint32_t& result) {
    RemotePartEndBody b{};
    if (!Take(body, b)) return false;
    // Any non-zero byte means that more parts follow.
    moreToCome = b.moreToCome != 0;
    result = b.result;
    return true;
}

bool ParseDrives(std::span<const uint8_t> body, RemoteDrives& out) {
    RemoteDrivesBody b{};
    if (!Take(body, b)) return false;
    out.mask = b.mask;
    std::copy(std::begin(b.types), std::end(b.types), out.types.begin());
    return true;
}

// Reads a 2-byte status, a 4-byte count, and then for each name a 4-byte length and its bytes.
bool ParseFolders(std::span<const uint8_t> body, RemoteFolders& out) {
    if (body.size() < 6) return false;
    out.status = loadLe16(body.data());
    out.names.clear();
    const uint32_t count = loadLe32(body.data() + 2);
    // A failure status is a valid answer without names, so the count is not judged in that case.
    if (out.status != 0) return true;
    // Each entry takes at least its length field.
    if (count > (body.size() - 6) / 4) return false;
    size_t at = 6;
    for (uint32_t n = 0; n < count; ++n) {
        // The position never passes the end of the body, so the subtractions here and below cannot
        // wrap. In a body of 13 bytes with one name of 3, the length is read at 6, the name starts
        // at 10, and 13 - 10 = 3 just fits.
        if (body.size() - at < 4) return false;
        const uint32_t length = loadLe32(body.data() + at);
        at += 4;
        if (length > body.size() - at) return false;
        std::string name(reinterpret_cast<const char*>(body.data() + at), length);
        at += length;
        // One unusable name refuses the whole list; names already added stay in the output.
        if (!FolderNameUsable(name)) return false;
        out.names.push_back(std::move(name));
    }
    return true;
}

bool ParseProgress(std::span<const uint8_t> body, SYSTEMTIME& time, uint16_t& percent) {
    RemoteProgressBody b{};
    if (!Take(body, b)) return false;
    if (!oku::isValidSystemTime(b.time)) return false;
    time = b.time;
    // A percent of 130 is taken as 100 and not treated as an error.
    percent = std::min<uint16_t>(b.percent, 100);
    return true;
}

bool ParseSchedule(std::span<const uint8_t> body, ScheduleSettings& out) {
    // This one check covers every copy below: 2,688 bytes of camera weeks, 26 of drives, 2,714 of
    // record and 4 of file count make 5,432. The pointer walks them in the order of
    // RemoteScheduleBody.
    if (body.size() < sizeof(RemoteScheduleBody)) return false;
    const uint8_t* p = body.data();
    for (auto& week : out.cameraWeeks) {
        std::copy(p, p + kWeekScheduleBytes, week.begin());
        p += kWeekScheduleBytes;
    }
    std::copy(p, p + kDriveLetters, out.drives.begin());
    p += kDriveLetters;
    std::copy(p, p + kScheduleRecordBytes, out.record.begin());
    p += kScheduleRecordBytes;
    out.fileCount = loadLe32(p);
    return true;
}

// ---- the recorder's side --------------------------------------------------------------------------------

std::vector<uint8_t> RemoteResponse(uint16_t code, std::span<const uint8_t> body, uint8_t kind) {
    // Requests and responses share one head and differ in the kind.
    return MakeRequest(kind, code, body);
}

std::vector<uint8_t> RemoteLoginReply(uint8_t result) {
    return RemoteResponse(kRemoteLoginReply, {&result, 1});
}

// Mirrors ParseRecorderInfo: for a status other than 1 the body is the 4-byte status alone.
std::vector<uint8_t> RemoteInfoResponse(const RecorderInfo& info) {
    const RemoteInfoHead head{info.status};
    if (info.status != 1) return RemoteResponse(kRemoteInfo, RecordBytes(head));
    RemoteInfoFields f{};
    for (size_t c = 0; c < 16; ++c) copyToField(f.titles[c], kTitleBytes, info.titles[c]);
    std::memcpy(f.siteTexts, info.siteTexts.data(), sizeof f.siteTexts);
    copyToField(f.organisation, sizeof f.organisation, info.organisation);
    copyToField(f.owner, sizeof f.owner, info.owner);
    return RemoteResponse(kRemoteInfo, Joined(RecordBytes(head), RecordBytes(f)));
}

std::vector<uint8_t> RemoteDayListResponse(std::span<const uint32_t> days) {
    std::vector<uint8_t> body(4 + 4 * days.size());
    storeLe32(body.data(), static_cast<uint32_t>(days.size()));
    for (size_t n = 0; n < days.size(); ++n) storeLe32(body.data() + 4 + 4 * n, days[n]);
    return RemoteResponse(kRemoteDayList, body);
}

std::vector<uint8_t> RemoteSizeResponse(uint16_t code, uint64_t bytes) {
    // The first cast keeps the low 32 bits, the second the high ones; ParseSize joins them again.
    const RemoteSize s{static_cast<uint32_t>(bytes), static_cast<uint32_t>(bytes >> 32)};
    return RemoteResponse(code, RecordBytes(s));
}

// Both side pointers must point to 16 readable bytes. The record is sent as given, so its length
// field must already equal the payload size, because ParseFrame finds the side blocks by it.
std::vector<uint8_t> RemoteFrameResponse(const BackupIndexRecord& record, std::span<const uint8_t> payload,
                                         const uint8_t* side1, const uint8_t* side2) {
    std::vector<uint8_t> body(sizeof record + payload.size() + 32);
    std::memcpy(body.data(), &record, sizeof record);
    if (!payload.empty()) std::memcpy(body.data() + sizeof record, payload.data(), payload.size());
    std::memcpy(body.data() + sizeof record + payload.size(), side1, 16);
    std::memcpy(body.data() + sizeof record + payload.size() + 16, side2, 16);
    return RemoteResponse(kRemoteFrame, body);
}

std::vector<uint8_t> RemotePartEnd(bool moreToCome, uint32_t result) {
    const RemotePartEndBody b{static_cast<uint8_t>(moreToCome ? 1 : 0), result};
    return RemoteResponse(kRemotePartEnd, RecordBytes(b));
}

std::vector<uint8_t> RemoteFoldersResponse(uint16_t status, std::span<const std::string> names) {
    // Six bytes for status and count; each name then appends its length and its bytes without a
    // terminator.
    std::vector<uint8_t> body(6);
    storeLe16(body.data(), status);
    storeLe32(body.data() + 2, static_cast<uint32_t>(names.size()));
    for (const std::string& n : names) {
        uint8_t length[4];
        storeLe32(length, static_cast<uint32_t>(n.size()));
        body.insert(body.end(), length, length + 4);
        body.insert(body.end(), n.begin(), n.end());
    }
    return RemoteResponse(kRemoteFolders, body);
}

std::vector<uint8_t> RemoteProgressResponse(const SYSTEMTIME& time, uint16_t percent) {
    const RemoteProgressBody b{time, percent};
    return RemoteResponse(kRemoteProgress, RecordBytes(b));
}

std::vector<uint8_t> RemoteU32Response(uint16_t code, uint32_t value) {
    uint8_t b[4];
    storeLe32(b, value);
    return RemoteResponse(code, b);
}

std::vector<uint8_t> RemoteU16Response(uint16_t code, uint16_t value) {
    uint8_t b[2];
    storeLe16(b, value);
    return RemoteResponse(code, b);
}

// The end second of 59 makes the last minute count in full: 10:05 to 10:05 covers 60 seconds. The
// output is filled even when a date turns out to be invalid.
bool ParseRangeBody(std::span<const uint8_t> body, RangeFields& out) {
    RemoteTimeRange r{};
    if (!Take(body, r)) return false;
    out.start = Date(r.startYear, r.startMonth, r.startDay, r.startHour, r.startMinute, 0);
    out.end = Date(r.endYear, r.endMonth, r.endDay, r.endHour, r.endMinute, 59);
    std::memcpy(out.cameras, r.cameras, sizeof out.cameras);
    return oku::isValidSystemTime(out.start) && oku::isValidSystemTime(out.end);
}

bool ParseDayBody(std::span<const uint8_t> body, SYSTEMTIME& day) {
    RemoteDate d{};
    if (!Take(body, d)) return false;
    day = Date(d.year, d.month, d.day);
    return oku::isValidSystemTime(day);
}

bool ParseCheckBody(std::span<const uint8_t> body, CheckContext& c, DaySelectionMap& map) {
    RemoteCheckHead h{};
    if (!Take(body, h)) return false;
    // The camera is checked here because it is later used as an index.
    if (h.level < 1 || h.level > 4 || h.camera >= 16) return false;
    c.level = h.level;
    c.allChecked = h.allChecked != 0;
    c.oldState = h.oldState != 0;
    c.time = Date(h.year, h.month, h.day, h.hour, h.minute);
    c.camera = h.camera;
    if (!oku::isValidSystemTime(c.time)) return false;
    // Cleared before the early return, so a slot request cannot carry marks left from an earlier
    // one.
    map.Clear();
    if (h.level == 4) return true;
    if (body.size() < sizeof h + kDaySelectionBytes) return false;
    std::memcpy(&map.at[0][0][0], body.data() + sizeof h, kDaySelectionBytes);
    return true;
}

bool ParseDayBackupBody(std::span<const uint8_t> body, SYSTEMTIME& day, bool& wholeDay,
                        DaySelectionMap& map) {
    RemoteDayHead h{};
    if (!Take(body, h)) return false;
    day = Date(h.year, h.month, h.day);
    wholeDay = h.wholeDay != 0;
    // Emptied first, so a whole-day request returns a map without marks.
    map.Clear();
    if (!oku::isValidSystemTime(day)) return false;
    if (wholeDay) return true;
    if (body.size() < sizeof h + kDaySelectionBytes) return false;
    std::memcpy(&map.at[0][0][0], body.data() + sizeof h, kDaySelectionBytes);
    return true;
}

bool ParsePathBody(std::span<const uint8_t> body, std::string& path) {
    uint32_t length = 0;
    if (!Take(body, length)) return false;
    // The 4 bytes of the length are known to be present, so the subtraction cannot wrap.
    if (length > kMaxFolderPath || length > body.size() - 4) return false;
    path.assign(reinterpret_cast<const char*>(body.data() + 4), length);
    // A NUL inside the path would cut it short wherever it is used as a C string, so such a path
    // is refused.
    return path.find('\0') == std::string::npos;
}

}  // namespace oku::backup
