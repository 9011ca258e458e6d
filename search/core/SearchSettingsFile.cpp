/*
 * Loads and saves three display-setting bytes that sit behind a 10-byte little-endian head. Both
 * directions first resolve the path to an existing file, so a write lands on the file a read would
 * find. The reader fills a zeroed record step by step; the writer patches the old bytes in memory
 * and hands the whole buffer over for one atomic replacement.
 */
#include "search/core/SearchSettingsFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace oku::search {

namespace {
// Larger files are not ours to keep: a write then makes a fresh one.
constexpr size_t kKeptFileLimit = 64 * 1024;
}  // namespace

std::filesystem::path SearchSettingsPath() {
    return oku::root() / "SearchSet.cfg";
}

SearchSetRecord ReadSearchSettings(const std::filesystem::path& path) {
    SearchSetRecord record{};
    const std::filesystem::path file = oku::resolveExisting(path);
    File f = File::openRegular(file);
    if (!f) {
        if (errno != ENOENT)
            OKU_LOG_WARN("search", "settings: %s not read (%s), defaults used", file.c_str(),
                         fileErrorText(errno).c_str());
        return record;
    }
    uint8_t head[kSearchSetHead];
    if (f.readSomeAt(0, head, sizeof head) != ssize_t(sizeof head)) return record;
    record.version = bytes::loadLe16(head);
    record.totalLength = bytes::loadLe32(head + 2);
    record.reserved = bytes::loadLe32(head + 6);
    // The length field only says how much follows the head; never more than the three setting bytes.
    const uint32_t wanted =
        record.totalLength > kSearchSetHead ? std::min<uint32_t>(record.totalLength - kSearchSetHead, 3) : 0;
    // Bytes the file does not hold stay 0: a length field of 12 asks for two bytes, and
    // timeAndCamera keeps 0.
    uint8_t settings[3] = {};
    const ssize_t got = f.readSomeAt(kSearchSetHead, settings, wanted);
    if (got < 0) return SearchSetRecord{};
    record.playSetting = settings[0];
    record.imageSize = settings[1];
    record.timeAndCamera = settings[2];
    return record;
}

bool WriteSearchSettings(const std::filesystem::path& path, const SearchSetRecord& settings) {
    const std::filesystem::path target = oku::resolveExisting(path);
    std::vector<uint8_t> file;
    // An old file that cannot be read, or is shorter than a head, leaves the vector empty, which
    // is the sign below to build a new head.
    if (auto old = oku::readWholeFile(target, kKeptFileLimit); old && old->size() >= kSearchSetHead)
        file = std::move(*old);
    if (file.empty()) {
        file.assign(kSearchSetHead, 0);
        bytes::storeLe16(file.data(), kSearchSetVersion);
        bytes::storeLe32(file.data() + 2, kSearchSetLength);
    }
    // A kept file may end inside the settings, so it grows before offsets 10 to 12 are written.
    if (file.size() < kSearchSetLength) file.resize(kSearchSetLength, 0);
    file[10] = settings.playSetting;
    file[11] = settings.imageSize;
    file[12] = settings.timeAndCamera;
    if (!oku::writeFileAtomic(target, file)) {
        OKU_LOG_WARN("search", "settings: %s could not be written", target.c_str());
        return false;
    }
    return true;
}

}  // namespace oku::search
