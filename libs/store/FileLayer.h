// The store's file access behind a small replaceable layer: every store file is opened, read, written,
// resized, allocated and flushed through the layer in use, and whole files are replaced, removed and
// folders made through it. The POSIX layer is the default; a test may put in its own (one that keeps
// files in memory, lists every write and flush in order, and cuts at any of them).
//
// Results are 0 or an errno value; reads give kEndOfFile when the file ends before the last byte asked
// for, and opening gives kSharingViolation when the sharing rules refuse it.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace oku::store {

inline constexpr int kEndOfFile = -1;
inline constexpr int kSharingViolation = -2;

// How a store file is opened.
struct FileOpenMode {
    enum Access { kRead, kReadWrite };
    enum Share {
        kShareAll,   // others may read and write
        kDenyWrite,  // others may read only; refused while another holder writes
    };
    enum Create { kOpenExisting, kCreateIfMissing, kCreateAlways };
};

// One open file of a layer. Transfers are whole: a write writes every byte or fails.
class LayerFile {
public:
    virtual ~LayerFile() = default;
    virtual int read(int64_t offset, const struct iovec* parts, int count) = 0;
    virtual int write(int64_t offset, const struct iovec* parts, int count) = 0;
    virtual int size(int64_t& size) = 0;
    virtual int setSize(int64_t size) = 0;
    // Reserves real blocks for [offset, offset + length), growing the file to its end when shorter.
    virtual int allocate(int64_t offset, int64_t length) = 0;
    // Data and size on the disk.
    virtual int sync() = 0;
};

class FileLayer {
public:
    virtual ~FileLayer() = default;
    // kCreateAlways empties the file only once the sharing rules allow the open.
    virtual std::unique_ptr<LayerFile> open(const std::filesystem::path& path, FileOpenMode::Access access,
                                            FileOpenMode::Share share, FileOpenMode::Create create,
                                            int& error) = 0;
    // Puts a whole file in place at once: afterwards (on the disk too) it is either the old or the new.
    virtual int replace(const std::filesystem::path& path, std::span<const uint8_t> bytes) = 0;
    // Removing a file that does not exist succeeds.
    virtual int remove(const std::filesystem::path& path) = 0;
    virtual int makeFolders(const std::filesystem::path& path) = 0;
    // Flushes several files of this layer that need no order among them; results[i] is files[i]'s.
    virtual void syncAll(LayerFile* const* files, int* results, size_t count);
};

// The layer store files opened from now on go through.
FileLayer& CurrentFileLayer();
FileLayer& PosixFileLayer();
// Puts a layer in use (nullptr: the POSIX layer again). Tests only, while no store file is open.
void UseFileLayer(FileLayer* layer);

}  // namespace oku::store
