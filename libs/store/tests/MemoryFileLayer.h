// A file layer that keeps store files in memory, for tests that cut a writer at any write or flush.
// Every file has its contents now and the contents its last flush left on the disk; what the layer
// is told to do can be listed in order and played again over a copy of earlier contents, up to any
// point, as a killed process (every write done stays) or a power cut (only flushed data stays) leaves
// it. Pages are shared between copies and copied when written, so copies are cheap.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/store/FileLayer.h"

namespace storetest {

class MemoryFileLayer : public oku::store::FileLayer {
public:
    static constexpr int64_t kPageSize = 64 * 1024;
    using Page = std::array<uint8_t, kPageSize>;
    struct Content {
        int64_t size = 0;
        std::vector<std::shared_ptr<Page>> pages;  // null: zeros
    };
    using Files = std::map<std::string, Content>;

    struct Op {
        enum Kind { kCreate, kWrite, kSetSize, kSync, kReplace, kRemove } kind;
        std::string path;
        int64_t offset = 0;  // kSetSize: the size
        std::vector<uint8_t> bytes;
    };
    enum class Crash { kKill, kPowerCut };

    // Takes every regular file of a folder on the disk as it is (those files' names stay on the disk).
    bool Load(const std::filesystem::path& folder);
    Files Contents() const;
    // Puts contents in place, taken as flushed.
    void SetContents(Files files);
    void Record(bool on);
    size_t OpCount() const;
    std::vector<Op> TakeOps();
    // The waits for the disk while recording: the files of each flush call (syncAll, or one file's
    // sync), in order.
    std::vector<std::vector<std::string>> TakeWaits();

    // Contents of a crash: `files` were on the disk, then `ops` were done.
    static Files Replay(const Files& start, const std::vector<Op>& ops, size_t count, Crash crash);
    // Incremental form: `now` and `flushed` (both `start` at first) taken through ops[from, to).
    static void Apply(Files& now, Files& flushed, const std::vector<Op>& ops, size_t from, size_t to);

    std::unique_ptr<oku::store::LayerFile> open(const std::filesystem::path& path,
                                                oku::store::FileOpenMode::Access access,
                                                oku::store::FileOpenMode::Share share,
                                                oku::store::FileOpenMode::Create create, int& error) override;
    int replace(const std::filesystem::path& path, std::span<const uint8_t> bytes) override;
    int remove(const std::filesystem::path& path) override;
    int makeFolders(const std::filesystem::path& path) override;
    void syncAll(oku::store::LayerFile* const* files, int* results, size_t count) override;
    // Its files and the folders above them.
    bool exists(const std::filesystem::path& path) override;
    int list(const std::filesystem::path& folder, std::vector<std::string>& names) override;

private:
    class Handle;
    struct Entry {
        Content now, flushed;
        int writers = 0, deniers = 0;
    };
    static std::string Key(const std::filesystem::path& p);
    void Log(Op op);

    mutable std::mutex lock_;
    std::map<std::string, Entry> files_;
    bool recording_ = false;
    std::vector<Op> ops_;
    std::vector<std::vector<std::string>> waits_;
    bool inSyncAll_ = false;
};

// Puts a layer in use for the life of the guard.
class UsingFileLayer {
public:
    explicit UsingFileLayer(oku::store::FileLayer& layer) { oku::store::UseFileLayer(&layer); }
    ~UsingFileLayer() { oku::store::UseFileLayer(nullptr); }
    UsingFileLayer(const UsingFileLayer&) = delete;
    UsingFileLayer& operator=(const UsingFileLayer&) = delete;
};

}  // namespace storetest
