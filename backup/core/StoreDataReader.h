// Reads frame records straight from a store's data files, through a read-ahead chunk: a backup walks a
// set's frames in the order they were written, so one large read serves many frames. While the frames
// of one chunk are taken, the chunks after it are read on threads of the reader's own.
//
// One object serves one thread. Every record is checked against the data file's size before it is
// read; the files are opened read-only, sharing all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/store/StoreFile.h"
#include "platform/ThreadSafety.h"

namespace oku {
class Executor;
}

namespace oku::backup {

class StoreDataReader {
public:
    explicit StoreDataReader(std::string folder = "OkuDat", size_t chunkBytes = 1 << 20);
    ~StoreDataReader();
    StoreDataReader(const StoreDataReader&) = delete;
    StoreDataReader& operator=(const StoreDataReader&) = delete;

    void SetFolder(std::string folder);
    // `bytes` bytes at `offset` of data file `file` on drive `drive` (0 = A:): a view valid until the
    // next call, or null when the file cannot be read there (ErrorText tells why).
    const uint8_t* Record(uint8_t drive, uint16_t file, int64_t offset, uint32_t bytes);
    // Whether that record lies inside the data file as it is now, without reading it.
    bool Holds(uint8_t drive, uint16_t file, int64_t offset, uint32_t bytes);
    const std::string& ErrorText() const { return error_; }

private:
    bool OpenFile(uint8_t drive, uint16_t file);
    // Reads the chunk at `offset` into the current buffer.
    bool ReadChunk(int64_t offset);
    // Takes the chunk read ahead when it continues the current one and the record at [offset, end)
    // lies in the two; false when it does not.
    bool TakeAhead(int64_t offset, int64_t end);
    // Starts reading the chunks after the current one, as far as the buffers ahead reach.
    void ReadAhead();
    // Waits for the chunks being read ahead and forgets them (the file is the caller's again).
    void Settle();

    std::string folder_;
    oku::store::StoreFile dat_;
    int drive_ = -1;
    int file_ = -1;
    int64_t size_ = 0;
    const size_t chunkBytes_;
    // Room before a chunk's data for the end of the chunk before it, so that a record the two share
    // lies in one piece (records longer than this are read on their own when they fall across).
    const size_t lead_;
    std::vector<uint8_t> current_;    // lead_ + chunkBytes_
    const uint8_t* chunk_ = nullptr;  // the current chunk's first byte
    int64_t chunkAt_ = 0;
    int64_t chunkLen_ = 0;
    std::vector<uint8_t> large_;  // a record larger than the chunk
    std::string error_;

    // Chunks read ahead, each on a thread of its own, in file order from aheadFirst_.
    struct Ahead {
        std::vector<uint8_t> buffer;  // lead_ + chunkBytes_
        int64_t at = 0;
        int64_t length = 0;
        std::unique_ptr<oku::Executor> thread;
        oku::Mutex lock;
        oku::CondVar done;
        bool reading OKU_GUARDED_BY(lock) = false;
        bool read OKU_GUARDED_BY(lock) = false;
    };
    static constexpr int kAhead = 2;
    Ahead ahead_[kAhead];
    int aheadFirst_ = 0;
    int aheadCount_ = 0;  // asked for and not yet taken
    // Waits for the read of one chunk; whether it was read.
    static bool Wait(Ahead& a);
};

}  // namespace oku::backup
