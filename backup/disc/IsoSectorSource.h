// The bytes of a built session, sector by sector: the metadata sectors from memory, then each new file
// from its disk file or its callback, each file padded with zeros to whole sectors. A disc writer and
// the image file writer read through it.
//
// Callback files are asked for in pieces that never cross a 64 KiB chunk boundary, counted from the
// start of the file data, and the callback learns each piece's offset in its chunk: a producer that
// fills a 64 KiB transfer buffer per chunk relies on that. Read callback files in order.
//
// One thread reads a source at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/disc/IsoImage.h"
#include "backup/disc/IsoWriteJob.h"
#include "platform/File.h"

namespace oku::disc {

constexpr uint32_t kIsoChunkBytes = 65536;
constexpr uint32_t kIsoChunkSectors = kIsoChunkBytes / kIsoSectorSize;

class IsoSectorSource {
public:
    // The image must be built and its metadata made (IsoLayout.h), and must not change while the
    // source reads it.
    explicit IsoSectorSource(IsoImage& image);
    ~IsoSectorSource();
    IsoSectorSource(const IsoSectorSource&) = delete;
    IsoSectorSource& operator=(const IsoSectorSource&) = delete;

    uint64_t totalSectors() const { return total_; }
    // Fills `count` sectors (count x 2,048 bytes) from relative sector `sector`. False with error() set
    // when the image is not ready or the range passes its end (ISO_ERROR_NOT_BUILT), a disk file cannot
    // be opened or read (ISO_ERROR_DISK_FILE), or a callback refused (ISO_ERROR_ABORTED).
    bool read(uint64_t sector, uint32_t count, uint8_t* dest);

    // File data that can be copied straight from its disk file: the descriptor (open while the source
    // reads that file), the byte offset in it, the file's bytes from there and the span's sectors from
    // there (the zeros after the file's end make up the last one).
    struct DiskRun {
        int fd = -1;
        int64_t offset = 0;
        uint64_t bytes = 0;
        uint64_t sectors = 0;
    };
    // True when relative sector `sector` begins such a run to the end of its file, for disk files of
    // at least `minBytes`.
    bool diskRun(uint64_t sector, uint64_t minBytes, DiskRun& run);
    // Sectors from `sector` that are not such runs: up to the next disk file of at least `minBytes` or
    // the end.
    uint64_t sectorsBeforeDiskRun(uint64_t sector, uint64_t minBytes);

    uint32_t error() const { return error_; }
    const std::string& errorText() const { return errorText_; }

private:
    struct Span {
        uint64_t first;  // sector within the file area
        uint64_t sectors;
        IsoFileEntry* entry;
    };

    bool fail(uint32_t error, std::string text);
    bool readFile(const Span& span, uint64_t within, uint32_t count, uint8_t* dest);
    bool openFile(IsoFileEntry* e);
    const Span* spanAt(uint64_t fileSector) const;

    IsoImage& s_;
    bool ready_ = false;
    uint64_t total_ = 0;
    uint64_t metadataSectors_ = 0;
    std::vector<Span> spans_;
    const IsoFileEntry* openEntry_ = nullptr;
    oku::File file_;
    std::string folderPath_;  // the folder open as folder_
    oku::File folder_;
    std::vector<size_t> runFrom_;  // see sectorsBeforeDiskRun
    uint64_t runMinBytes_ = 0;
    uint32_t error_ = ISO_ERROR_NONE;
    std::string errorText_;
};

}  // namespace oku::disc
