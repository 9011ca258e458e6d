// Feeds outside bytes to the store reader through the files it parses: oku.inx (drive header and
// ring), info.inx, info2.inx, and the .idx and .dat of two sets, on drives C: and D:. Input: chunks,
// each a file byte (file = byte % 14: drive C: or D:, then one of the seven files), a little-endian
// 32-bit offset (below 64 MiB), a little-endian 16-bit length and that many bytes written there; the
// files named by no chunk are absent. With bit 3 of the first byte, the check repairs the store first.
// The reader then opens the store, builds its maps and walks it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/store/CheckFile.h"
#include "libs/store/Search.h"
#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/LocalTime.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNames[7] = {"oku.inx",   "info.inx",  "info2.inx", "00000.idx",
                                   "00000.dat", "00001.idx", "00001.dat"};
constexpr int kFiles = 14;

// The machine root of this process, made once; emptied after every input and removed at exit
// (libFuzzer may end without running exit handlers, which leaves only its empty folders).
const fs::path& Root() {
    static const fs::path* root = [] {
        // In memory where there is a tmpfs: rewriting files on a disk file system waits for the disk.
        std::string tmpl =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/oku-storefuzz.XXXXXX" : "/tmp/oku-storefuzz.XXXXXX";
        auto* r = new fs::path(::mkdtemp(tmpl.data()));
        ::setenv("OKU_ROOT", r->c_str(), 1);
        for (const char* d : {"C", "D"}) fs::create_directories(*r / "drives" / d / "OkuDat");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Root(), ec);
        });
        return r;
    }();
    return *root;
}

fs::path FileOf(int id) {
    return Root() / "drives" / (id < 7 ? "C" : "D") / "OkuDat" / kNames[id % 7];
}

void WriteStore(const uint8_t* data, size_t size) {
    oku::File files[kFiles];
    size_t at = 0;
    while (at + 7 <= size) {
        const int id = data[at] % kFiles;
        const uint32_t offset = oku::bytes::loadLe32(data + at + 1) & 0x3ffffff;
        size_t len = oku::bytes::loadLe16(data + at + 5);
        at += 7;
        if (len > size - at) len = size - at;
        if (!files[id]) files[id] = oku::File::open(FileOf(id), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (files[id] && len > 0) files[id].writeAt(offset, data + at, len);
        at += len;
    }
    for (int i = 0; i < kFiles; ++i) {
        std::error_code ec;
        if (!files[i]) fs::remove(FileOf(i), ec);
    }
}

// Everything the programs do with a store, each walk bounded.
void ReadStore(uint8_t control) {
    const uint8_t all[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    static CFrameData frames[16];
    static CFrameData key;
    CSearch search;
    search.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_SOUND, nullptr, "OkuDat", -1, control % 3, 0);
    uint16_t ring[8];
    CSearch::Read_FileInx("OkuDat", ring, 2, 0, 8);
    SYSTEMTIME first{}, last{};
    CSearch::GetDriveTime("OkuDat", 3, first, last);
    if (search.LoadOkuInformation(&last) != SEARCH_OK) return;

    std::vector<uint32_t> days;
    search.ReadRecordedDayAll(days);
    if (days.size() > 3) days.resize(3);
    days.push_back(static_cast<uint32_t>(search.m_FirstRecorded.wYear * 4096 +
                                         search.m_FirstRecorded.wMonth * 256 + search.m_FirstRecorded.wDay));
    tagFrameInfo info{}, keyInfo{};
    for (uint32_t day : days) {
        const auto y = static_cast<uint16_t>(day >> 12), m = static_cast<uint16_t>((day >> 8) & 15),
                   d = static_cast<uint16_t>(day & 255);
        uint8_t marks[32];
        search.GetRecordedDay(y, m, marks);
        if (search.Read_MinuteInfo(y, m, d) != 1) continue;
        // The first recorded minute of each camera: its frame, its key-frame chain, a few steps.
        for (int camera = 0; camera < 16; ++camera) {
            for (int minute = 0; minute < 1440; ++minute) {
                if (!search.GetRecordedReason(camera, minute / 60, minute % 60)) continue;
                SYSTEMTIME t{};
                t.wYear = y;
                t.wMonth = m;
                t.wDay = d;
                t.wHour = static_cast<uint16_t>(minute / 60);
                t.wMinute = static_cast<uint16_t>(minute % 60);
                const auto cam = static_cast<uint8_t>(camera);
                if (search.GetFrameData(&t, cam, &info, &frames[camera]) == SEARCH_OK) {
                    const int c =
                        search.GetKeyData(static_cast<uint32_t>(info.nKeyEntry), cam, &keyInfo, &key);
                    for (int n = 0; c >= 0 && n < 64 && search.NextKeyData(cam, c, &keyInfo, &key) == 1;
                         ++n) {
                    }
                    for (int n = 0; n < 8; ++n)
                        search.NextFrameData(n & 1, cam, oku::fromSystemTime(last), &info, &frames[camera],
                                             control % 3);
                }
                search.PlayFrameData(control & 1, &t, oku::fromSystemTime(last), cam, &info, &frames[camera]);
                search.LastFrameData(1, cam, oku::fromSystemTime(t) + 59, &info, &frames[camera]);
                if (search.IsValidTime(static_cast<uint16_t>(minute)))
                    search.Read_SecondInfo(y, m, d, static_cast<uint16_t>(minute));
                break;
            }
        }
        search.FindFrameData(y, m, d, &info, &frames[0]);
        search.FindFrameData(y, m, d, 0, &info, &frames[0]);
        search.FindFrameData(y, m, d, 0, 7, &info, &frames[0]);
    }

    // The whole store forward and back, all cameras.
    SYSTEMTIME from = search.m_FirstRecorded;
    last = oku::toSystemTime(oku::fromSystemTime(last) + 60);
    if (search.FindFrameData(&from, &last, &info, &frames[0]) == 1) {
        for (int n = 0;
             n < 256 && search.NextFrameData(1, all, oku::fromSystemTime(last), &info, frames, 2) != 9; ++n) {
            uint8_t drive;
            uint32_t file, entry, version;
            // The place it reports, in either form, names the same frame again.
            const uint8_t mode = control & 2 ? 1 : 0;
            if (search.GetCurFrameFileInfo(mode, drive, file, entry))
                search.GetFrameData(!mode, drive, static_cast<uint16_t>(file), entry, &keyInfo, &key, &info);
            search.GetFileVersion(version);
            search.GetFrameSound(1, &info, key.m_Sound);
        }
        for (int n = 0;
             n < 256 && search.NextFrameData(0, all, oku::fromSystemTime(from), &info, nullptr, 0) != 9;
             ++n) {
            search.ReadFrameData(&info, &frames[0], control % 3);
        }
    }
    for (int list = 0; list < 4; ++list)
        for (uint32_t pos = 0; pos < 3; ++pos)
            if (search.OpenDatFile(static_cast<uint8_t>(list), pos)) search.OpenNextDatFile(pos & 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Root();
    if (size < 1) return 0;
    WriteStore(data + 1, size - 1);
    if (data[0] & 8) {
        CCheckFile check;
        check.SetBaseInfo({}, "OkuDat", -1);
        check.CheckFiles();
    }
    ReadStore(data[0]);
    for (int id = 0; id < kFiles; ++id) ::unlink(FileOf(id).c_str());
    return 0;
}
