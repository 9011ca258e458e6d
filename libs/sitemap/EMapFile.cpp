/*
 * Turns the site map's folders and map names into native paths and moves the settings block
 * between disk and memory. Reading goes through DecodeItemSetting, so a caller gets a block
 * already brought into range. Writing encodes the whole block but lays just the requested range
 * over the bytes the file holds now.
 */
#include "libs/sitemap/EMapFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/Cp949.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace oku::sitemap {

namespace fs = std::filesystem;

fs::path LocalMapFolder() {
    return resolveExisting(nativePath("C:\\e_map"));
}

fs::path RecorderWorkFolder() {
    return nativePath("C:");
}

fs::path SettingFile(const fs::path& folder) {
    return resolveExisting(folder / kSettingFileName);
}

fs::path MapBitmapFile(const fs::path& folder, std::string_view cp949Name) {
    return resolveExisting(folder / (cp949ToUtf8(cp949Name) + ".bmp"));
}

SettingRead ReadSettingFile(const fs::path& file, EMapItemSetting& out, std::string& error) {
    File f = File::openRegular(file);
    if (!f) {
        // `error` stays untouched here; in local mode the caller takes a missing file as an empty
        // setting.
        if (errno == ENOENT) return SettingRead::kMissing;
        error = fileErrorText(errno);
        return SettingRead::kFailed;
    }
    std::array<uint8_t, kSettingSize> raw{};
    const ssize_t got = f.readSomeAt(0, raw.data(), raw.size());
    if (got < 0) {
        error = std::strerror(errno);
        return SettingRead::kFailed;
    }
    out = DecodeItemSetting(std::span<const uint8_t>(raw.data(), static_cast<size_t>(got)));
    if (static_cast<size_t>(got) < kSettingSize)
        OKU_LOG_WARN("sitemap", "%s holds only %zd bytes", file.c_str(), got);
    return SettingRead::kRead;
}

bool WriteSettingRange(const fs::path& file, const EMapItemSetting& s, size_t offset, size_t length) {
    // Subtracting instead of adding keeps the test from wrapping: offset 161 with length 240 just
    // passes, as 401 - 161 is 240.
    if (offset > kSettingSize || length > kSettingSize - offset) return false;
    std::array<uint8_t, kSettingSize> bytes{};
    if (File old = File::openRead(file)) old.readSomeAt(0, bytes.data(), bytes.size());
    const auto block = EncodeItemSetting(s);
    std::copy_n(block.begin() + offset, length, bytes.begin() + offset);
    if (!writeFileAtomic(file, bytes)) {
        OKU_LOG_ERROR("sitemap", "cannot write %s: %s", file.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace oku::sitemap
