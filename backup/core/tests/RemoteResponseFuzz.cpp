// Outside bytes as a recorder's responses reach the backup program: a sequence of payloads (each a
// 16-bit little-endian length and that many bytes) goes through the fragment reassembly, and every
// whole response through the response readers of its code; the request-body readers of the recorder
// side take each body too. Nothing may read outside what it was given or grow past the limit.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "backup/core/BackupFragments.h"
#include "backup/core/RemoteBackupMessages.h"

using namespace oku::backup;

namespace {

void Read(std::span<const uint8_t> response) {
    ResponseView v;
    if (!ReadResponse(response, v)) return;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    bool more = false;
    RecorderInfo info;
    std::vector<uint32_t> days;
    std::span<const uint8_t> map;
    RemoteFrame frame;
    RemoteDrives drives;
    RemoteFolders folders;
    SYSTEMTIME t{};
    ScheduleSettings schedule;
    switch (v.code % 64) {  // every reader gets bodies of every code now and then
        case kRemoteLoginReply % 64:
            ParseLoginReply(v.body, u8);
            break;
        case kRemoteInfo % 64:
            ParseRecorderInfo(v.body, info);
            break;
        case kRemoteDayList % 64:
            if (ParseDayList(v.body, days) && days.size() * 4 + 4 > v.body.size()) std::abort();
            break;
        case kRemoteDayMap % 64:
            ParseDayMap(v.body, map);
            break;
        case kRemoteCheckSize % 64:
            ParseSize(v.body, u64);
            break;
        case kRemoteDayRefused % 64:
            ParseU16(v.body, u16);
            break;
        case kRemoteFrame % 64:
            if (ParseFrame(v.body, frame)) {
                if (frame.camera < 0 || frame.camera > 15 || frame.time.wHour > 23 || frame.time.wMinute > 59)
                    std::abort();
                if (frame.side2 + 16 > v.body.data() + v.body.size()) std::abort();
            }
            break;
        case kRemotePartEnd % 64:
            ParsePartEnd(v.body, more, u32);
            break;
        case kRemoteDrives % 64:
            ParseDrives(v.body, drives);
            break;
        case kRemoteFolders % 64:
            if (ParseFolders(v.body, folders))
                for (const auto& n : folders.names)
                    if (n.empty() || n.size() > kMaxFolderName || n.find('\\') != std::string::npos)
                        std::abort();
            break;
        case kRemoteProgress % 64:
            ParseProgress(v.body, t, u16);
            break;
        case kRemoteSchedule % 64:
            ParseSchedule(v.body, schedule);
            break;
        default:
            ParseU32(v.body, u32);
            break;
    }
    // The recorder side's readers of request bodies.
    RangeFields range;
    CheckContext check;
    DaySelectionMap selection;
    std::string path;
    bool whole = false;
    ParseRangeBody(v.body, range);
    ParseDayBody(v.body, t);
    ParseCheckBody(v.body, check, selection);
    ParseDayBackupBody(v.body, t, whole, selection);
    if (ParsePathBody(v.body, path) && path.size() > kMaxFolderPath) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BackupFragmentAssembler assembler(1 << 16);
    size_t at = 0;
    while (size - at >= 2) {
        const size_t n = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        const std::span<const uint8_t> payload(data + at + 2, n);
        at += 2 + n;
        std::span<const uint8_t> response;
        const auto step = assembler.Add(payload, response);
        if (assembler.Capacity() > (1 << 16) || assembler.Assembled() > assembler.Capacity()) std::abort();
        if (step == BackupFragmentAssembler::Step::kWhole) Read(response);
    }
    return 0;
}
