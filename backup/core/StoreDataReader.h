// Reads frame records straight from a store's data files, through a read-ahead chunk: a backup walks a
// set's frames in the order they were written, so one large read serves many frames.
//
// One object serves one thread. Every record is checked against the data file's size before it is
// read; the files are opened read-only, sharing all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/store/StoreFile.h"

namespace oku::backup {

class StoreDataReader {
public:
    explicit StoreDataReader(std::string folder = "OkuDat", size_t chunkBytes = 4 << 20);

    void SetFolder(std::string folder);
    // `bytes` bytes at `offset` of data file `file` on drive `drive` (0 = A:): a view valid until the
    // next call, or null when the file cannot be read there (ErrorText tells why).
    const uint8_t* Record(uint8_t drive, uint16_t file, int64_t offset, uint32_t bytes);
    // Whether that record lies inside the data file as it is now, without reading it.
    bool Holds(uint8_t drive, uint16_t file, int64_t offset, uint32_t bytes);
    const std::string& ErrorText() const { return error_; }

private:
    bool OpenFile(uint8_t drive, uint16_t file);

    std::string folder_;
    oku::store::StoreFile dat_;
    int drive_ = -1;
    int file_ = -1;
    int64_t size_ = 0;
    std::vector<uint8_t> chunk_;
    int64_t chunkAt_ = 0;
    int64_t chunkLen_ = 0;
    std::vector<uint8_t> large_;  // a record larger than the chunk
    std::string error_;
};

}  // namespace oku::backup
