/*
 * Gives the store its file operations through a replaceable layer, with a POSIX one as the
 * default. Operations return 0 or an error number, and opening applies sharing rules by means of
 * byte locks that last as long as the open file. Path lookups go through the current layer as
 * well, and fall back on names that differ only in case.
 */
#include "libs/store/FileLayer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/Thread.h"

namespace oku::store {
namespace {

// Sharing is kept with shared locks on two bytes far beyond any store file's end: writers hold one on
// kWriterByte, holders that deny writing hold one on kDenyByte. Each side takes its own lock first and
// then looks for the other's, so two racing openers can both fail but never both succeed.
constexpr int64_t kWriterByte = int64_t(1) << 62;
constexpr int64_t kDenyByte = kWriterByte + 1;

// oku::File reports a read that met the end of the file with errno 0.
int result(bool ok) {
    // The operation has already run when this is entered, so errno is still its own. Nothing that
    // could change errno may come between the two.
    if (ok) return 0;
    return errno != 0 ? errno : kEndOfFile;
}

class PosixFile final : public LayerFile {
public:
    explicit PosixFile(oku::File f) : file_(std::move(f)) {}
    int read(int64_t offset, const struct iovec* parts, int count) override {
        // Clears an older error, which would otherwise be reported in place of kEndOfFile when a
        // read meets the end.
        errno = 0;
        return result(file_.readvAt(offset, parts, count));
    }
    int write(int64_t offset, const struct iovec* parts, int count) override {
        errno = 0;
        return result(file_.writevAt(offset, parts, count));
    }
    int size(int64_t& size) override {
        size = file_.size();
        return size < 0 ? result(false) : 0;
    }
    int setSize(int64_t size) override { return result(file_.truncate(size)); }
    int allocate(int64_t offset, int64_t length) override { return result(file_.allocate(offset, length)); }
    int sync() override { return result(file_.syncData()); }
    void startFlush(int64_t offset, int64_t length) override { file_.startWriteback(offset, length); }
    int lockAll() override { return result(file_.lockRange(0, 0, oku::File::RangeLock::kExclusive, true)); }
    void unlockAll() override { file_.unlockRange(0, 0); }

private:
    oku::File file_;
};

class PosixLayer final : public FileLayer {
public:
    std::unique_ptr<LayerFile> open(const std::filesystem::path& path, FileOpenMode::Access access,
                                    FileOpenMode::Share share, FileOpenMode::Create create,
                                    int& error) override {
        oku::OpenOptions options;
        options.access = access == FileOpenMode::kRead ? oku::Access::kRead : oku::Access::kReadWrite;
        options.create = create != FileOpenMode::kOpenExisting;
        options.noAccessTime = true;
        oku::File f = oku::File::openWith(path, options);
        if (!f) {
            error = errno;
            return nullptr;
        }
        using Lock = oku::File::RangeLock;
        // A writer opened with kNoRules takes no lock and looks for none, so it gets in beside a
        // holder that denies writing.
        const bool writes = access == FileOpenMode::kReadWrite && share != FileOpenMode::kNoRules;
        const bool denies = share == FileOpenMode::kDenyWrite;
        // The locks are shared, so several plain writers can hold the file together. An opener
        // that both writes and denies takes both bytes, and a second one like it is refused when
        // it finds the first one's lock on kDenyByte.
        bool ok = (!writes || f.lockRange(kWriterByte, 1, Lock::kShared)) &&
                  (!denies || f.lockRange(kDenyByte, 1, Lock::kShared));
        if (ok && writes && f.rangeLockedByOthers(kDenyByte, 1)) ok = false;
        if (ok && denies && f.rangeLockedByOthers(kWriterByte, 1)) ok = false;
        if (!ok) {
            error = kSharingViolation;
            return nullptr;
        }
        // The file is emptied only after the sharing check, so a refused open leaves its contents
        // alone.
        if (create == FileOpenMode::kCreateAlways && !f.truncate(0)) {
            error = errno;
            return nullptr;
        }
        error = 0;
        return std::make_unique<PosixFile>(std::move(f));
    }
    int replace(const std::filesystem::path& path, std::span<const uint8_t> bytes) override {
        errno = 0;
        // A failure that left errno at 0 is reported as EIO, since 0 would mean success.
        return oku::writeFileAtomic(path, bytes) ? 0 : (errno ? errno : EIO);
    }
    // A file that does not exist counts as removed: the library sets no error for it.
    int remove(const std::filesystem::path& path) override {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return ec.value();
    }
    int makeFolders(const std::filesystem::path& path) override {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        return ec.value();
    }
    bool exists(const std::filesystem::path& path) override {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    }
    int list(const std::filesystem::path& folder, std::vector<std::string>& names) override {
        names.clear();
        std::error_code ec;
        // An error during the walk ends it, and names then holds the entries read so far.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        return ec.value();
    }
    // The flushes run at once, so the waits for the disk overlap and may share its cache flushes.
    void syncAll(LayerFile* const* files, int* results, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            // A file of another layer may not allow flushes from several threads, so a single one
            // sends the whole batch through the sequential version.
            if (!dynamic_cast<PosixFile*>(files[i])) return FileLayer::syncAll(files, results, count);
        }
        std::vector<std::thread> helpers;
        // The calling thread flushes file 0 itself, so three files need two helpers. Each helper
        // writes its own element of results, and all are joined before returning because they use
        // the caller's arrays.
        for (size_t i = 1; i < count; ++i)
            helpers.push_back(oku::startThread("store-sync", [&, i] { results[i] = files[i]->sync(); }));
        if (count > 0) results[0] = files[0]->sync();
        for (std::thread& t : helpers) t.join();
    }
};

// Null selects the POSIX layer.
std::atomic<FileLayer*> g_layer{nullptr};

}  // namespace

void FileLayer::syncAll(LayerFile* const* files, int* results, size_t count) {
    for (size_t i = 0; i < count; ++i) results[i] = files[i]->sync();
}

// Tries the exact path first, then goes through it part by part: an exact name wins, otherwise the
// folder is listed and the first name equal but for case is taken. If the disk holds A/oku.inx,
// then a/Oku.inx gives A/oku.inx. A part without a match, or a folder that can't be listed, gives
// nullopt.
std::optional<std::filesystem::path> FindExisting(const std::filesystem::path& path) {
    FileLayer& layer = CurrentFileLayer();
    if (layer.exists(path)) return path;
    // A relative path needs "." as the folder to list, while built starts empty so that the result
    // stays relative in the same form.
    std::filesystem::path cur = path.has_root_path() ? path.root_path() : std::filesystem::path(".");
    std::filesystem::path built = path.has_root_path() ? path.root_path() : std::filesystem::path();
    std::vector<std::string> names;
    for (const auto& part : path.relative_path()) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == ".." || layer.exists(cur / part)) {
            cur /= part;
            built /= part;
            continue;
        }
        if (layer.list(cur, names) != 0) return std::nullopt;
        auto found = std::find_if(names.begin(), names.end(),
                                  [&](const std::string& n) { return oku::equalsIgnoringCase(n, name); });
        if (found == names.end()) return std::nullopt;
        cur /= *found;
        built /= *found;
    }
    return built;
}

std::filesystem::path ResolveExisting(const std::filesystem::path& path) {
    auto found = FindExisting(path);
    // Without a full match the path comes back as given, so a file created from it gets the
    // caller's spelling.
    return found ? *found : path;
}

FileLayer& PosixFileLayer() {
    static PosixLayer layer;
    return layer;
}

FileLayer& CurrentFileLayer() {
    FileLayer* layer = g_layer.load(std::memory_order_acquire);
    return layer ? *layer : PosixFileLayer();
}

// Only the pointer is kept, so the layer must outlive its use, including files still open from it
// if they depend on it. Null restores the POSIX layer. The release store pairs with the acquire
// load in CurrentFileLayer, so other threads see a fully built layer.
void UseFileLayer(FileLayer* layer) {
    g_layer.store(layer, std::memory_order_release);
}

}  // namespace oku::store
