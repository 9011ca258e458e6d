#include "libs/store/FileLayer.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "platform/Thread.h"

namespace oku::store {
namespace {

// Sharing is kept with read locks on two bytes far beyond any store file's end: writers hold one on
// kWriterByte, holders that deny writing hold one on kDenyByte. Each side takes its own lock first and
// then looks for the other's, so two racing openers can both fail but never both succeed.
constexpr off_t kWriterByte = off_t(1) << 62;
constexpr off_t kDenyByte = kWriterByte + 1;

bool lockByte(int fd, off_t at, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another open file holds a lock on the byte.
bool othersHold(int fd, off_t at) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

// oku::File reports a read that met the end of the file with errno 0.
int result(bool ok) {
    if (ok) return 0;
    return errno != 0 ? errno : kEndOfFile;
}

class PosixFile final : public LayerFile {
public:
    explicit PosixFile(oku::File f) : file_(std::move(f)) {}
    int read(int64_t offset, const struct iovec* parts, int count) override {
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
    int allocate(int64_t offset, int64_t length) override {
        return ::posix_fallocate(file_.fd(), static_cast<off_t>(offset), static_cast<off_t>(length));
    }
    int sync() override { return result(file_.syncData()); }
    int fd() const { return file_.fd(); }

private:
    oku::File file_;
};

class PosixLayer final : public FileLayer {
public:
    std::unique_ptr<LayerFile> open(const std::filesystem::path& path, FileOpenMode::Access access,
                                    FileOpenMode::Share share, FileOpenMode::Create create,
                                    int& error) override {
        int flags = access == FileOpenMode::kRead ? O_RDONLY : O_RDWR;
        if (create != FileOpenMode::kOpenExisting) flags |= O_CREAT;
        oku::File f = oku::File::open(path, flags | O_NOATIME, 0644);
        if (!f && errno == EPERM) f = oku::File::open(path, flags, 0644);  // another user's file
        if (!f) {
            error = errno;
            return nullptr;
        }
        const int fd = f.fd();
        const bool writes = access == FileOpenMode::kReadWrite;
        const bool denies = share == FileOpenMode::kDenyWrite;
        bool ok =
            (!writes || lockByte(fd, kWriterByte, F_RDLCK)) && (!denies || lockByte(fd, kDenyByte, F_RDLCK));
        if (ok && writes && othersHold(fd, kDenyByte)) ok = false;
        if (ok && denies && othersHold(fd, kWriterByte)) ok = false;
        if (!ok) {
            error = kSharingViolation;
            return nullptr;
        }
        if (create == FileOpenMode::kCreateAlways && !f.truncate(0)) {
            error = errno;
            return nullptr;
        }
        error = 0;
        return std::make_unique<PosixFile>(std::move(f));
    }
    int replace(const std::filesystem::path& path, std::span<const uint8_t> bytes) override {
        errno = 0;
        return oku::writeFileAtomic(path, bytes) ? 0 : (errno ? errno : EIO);
    }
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
    // The flushes run at once, so the waits for the disk overlap and may share its cache flushes.
    void syncAll(LayerFile* const* files, int* results, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            if (!dynamic_cast<PosixFile*>(files[i])) return FileLayer::syncAll(files, results, count);
        }
        std::vector<std::thread> helpers;
        for (size_t i = 1; i < count; ++i)
            helpers.push_back(oku::startThread("store-sync", [&, i] { results[i] = files[i]->sync(); }));
        if (count > 0) results[0] = files[0]->sync();
        for (std::thread& t : helpers) t.join();
    }
};

std::atomic<FileLayer*> g_layer{nullptr};

}  // namespace

void FileLayer::syncAll(LayerFile* const* files, int* results, size_t count) {
    for (size_t i = 0; i < count; ++i) results[i] = files[i]->sync();
}

FileLayer& PosixFileLayer() {
    static PosixLayer layer;
    return layer;
}

FileLayer& CurrentFileLayer() {
    FileLayer* layer = g_layer.load(std::memory_order_acquire);
    return layer ? *layer : PosixFileLayer();
}

void UseFileLayer(FileLayer* layer) {
    g_layer.store(layer, std::memory_order_release);
}

}  // namespace oku::store
