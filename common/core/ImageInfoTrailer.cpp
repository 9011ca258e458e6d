/*
 * Builds the fixed-size information record of a saved picture and finds it again. MakeTrailer
 * fills the record, EncodeTrailer turns it into the bytes to append, and ReadTrailer loads the
 * last kTrailerSize bytes of a file and accepts them if they end in the mark. The mark must
 * therefore stay the record's last field, and the record the last thing in the file.
 */
#include "common/core/ImageInfoTrailer.h"

#include <fcntl.h>

#include <cstring>

#include "platform/Bytes.h"
#include "platform/Cp949.h"
#include "platform/File.h"

namespace oku::image {

namespace {
constexpr char kMark[4] = {'D', 'V', 'R', '\0'};

// An empty view may carry no data pointer at all; the field copy is always handed one.
void Copy(char* field, size_t size, std::string_view text) {
    copyToField(field, size, text.empty() ? std::string_view("") : text);
}
}  // namespace

ImageInfoTrailer MakeTrailer(uint8_t camera, const SYSTEMTIME& frameTime, const SYSTEMTIME& saveTime,
                             const TrailerTexts& texts) {
    ImageInfoTrailer t;
    // The whole record goes into the file, so bytes that no assignment below reaches must be zero.
    std::memset(&t, 0, sizeof t);
    t.camera = camera;
    Copy(t.title, sizeof t.title, texts.title);
    t.frameTime = frameTime;
    t.saveTime = saveTime;
    Copy(t.recorder, sizeof t.recorder, texts.recorder);
    Copy(t.organisation, sizeof t.organisation, texts.organisation);
    Copy(t.owner, sizeof t.owner, texts.owner);
    Copy(t.serial, sizeof t.serial, texts.serial);
    t.version = kTrailerVersion;
    std::memcpy(t.mark, kMark, sizeof kMark);
    return t;
}

std::array<uint8_t, kTrailerSize> EncodeTrailer(const ImageInfoTrailer& t) {
    std::array<uint8_t, kTrailerSize> out{};
    bytes::storeRecord(out.data(), t);
    return out;
}

bool EndsWithTrailer(const uint8_t* tail, size_t size) {
    return tail && size >= sizeof kMark && std::memcmp(tail + size - sizeof kMark, kMark, sizeof kMark) == 0;
}

std::optional<ImageInfoTrailer> ReadTrailer(const std::filesystem::path& path) {
    File f = File::openRegular(path);
    if (!f) return std::nullopt;
    const int64_t size = f.size();
    // Keeps the read offset below from going negative; a file of exactly kTrailerSize bytes is
    // read from offset 0.
    if (size < static_cast<int64_t>(kTrailerSize)) return std::nullopt;
    uint8_t raw[kTrailerSize];
    if (!f.readAt(size - static_cast<int64_t>(kTrailerSize), raw, sizeof raw)) return std::nullopt;
    if (!EndsWithTrailer(raw, sizeof raw)) return std::nullopt;
    return bytes::loadRecord<ImageInfoTrailer>(raw);
}

}  // namespace oku::image
