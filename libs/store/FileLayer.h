// The store's file access behind a small replaceable layer: every store file is opened, read, written,
// resized, allocated and flushed through the layer in use, and whole files are replaced, removed and
// looked up by name, folders made and listed through it. The POSIX layer is the default; a test may
// put in its own (one that keeps files in memory, lists every write and flush in order, and cuts at
// any of them).
//
// Results are 0 or an errno value; reads give kEndOfFile when the file ends before the last byte asked
// for, and opening gives kSharingViolation when the sharing rules refuse it.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oku::store {

inline constexpr int kEndOfFile = -1;
inline constexpr int kSharingViolation = -2;

// How a store file is opened.
struct FileOpenMode {
    enum Access { kRead, kReadWrite };
    enum Share {
        kShareAll,   // others may read and write
        kDenyWrite,  // others may read only; refused while another holder writes
        kNoRules,    // no sharing rules: the file's users keep their own order (LayerFile::lockAll)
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
    // Starts writing a range to the disk without waiting: makes a later sync shorter, promises nothing.
    virtual void startFlush(int64_t /*offset*/, int64_t /*length*/) {}
    // Waits for and takes an exclusive lock on the whole file, held until unlockAll or the close; only
    // for files opened with kNoRules. A layer whose files one process alone uses needs none.
    virtual int lockAll() { return 0; }
    virtual void unlockAll() {}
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
    // Whether a file or folder is at `path`.
    virtual bool exists(const std::filesystem::path& path) = 0;
    // The names of the files and folders in a folder; 0 or an errno value.
    virtual int list(const std::filesystem::path& folder, std::vector<std::string>& names) = 0;
    // Flushes several files of this layer that need no order among them; results[i] is files[i]'s.
    virtual void syncAll(LayerFile* const* files, int* results, size_t count);
};

// The path of a file or folder as it is spelt in the layer in use, each part matched regardless of
// case where no exact match is there; nullopt when some part is missing.
std::optional<std::filesystem::path> FindExisting(const std::filesystem::path& path);
// FindExisting when it finds the path, else `path` as given (a file made there takes that spelling).
std::filesystem::path ResolveExisting(const std::filesystem::path& path);

// The layer store files opened from now on go through.
FileLayer& CurrentFileLayer();
FileLayer& PosixFileLayer();
// Puts a layer in use (nullptr: the POSIX layer again). Tests only, while no store file is open.
void UseFileLayer(FileLayer* layer);

}  // namespace oku::store
