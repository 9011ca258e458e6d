/*
 * Builds a file under a temporary name and moves it to its target in one step. open makes the
 * temporary file, write appends to it, and the commit variants all go through finish, which syncs,
 * closes, places and cleans up in that order. A non-empty temp_ means there is still a temporary
 * file for abandon to remove.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace oku {
namespace {

std::filesystem::path folderOf(const std::filesystem::path& p) {
    // A bare name such as "a.txt" has no parent, so the current folder is used. The temporary file
    // must share the target's folder because rename and link cannot cross file systems.
    return p.parent_path().empty() ? std::filesystem::path(".") : p.parent_path();
}

void syncFolder(const std::filesystem::path& p) {
    if (File d = File::open(folderOf(p), O_RDONLY | O_DIRECTORY)) d.sync();
}

}  // namespace

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : file_(std::move(o.file_)),
      target_(std::move(o.target_)),
      temp_(std::move(o.temp_)),
      position_(o.position_) {
    // A moved-from path has no guaranteed value; without the clear, the source's destructor could
    // unlink the file this object now owns.
    o.temp_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& o) noexcept {
    if (this != &o) {
        abandon();
        file_ = std::move(o.file_);
        target_ = std::move(o.target_);
        temp_ = std::move(o.temp_);
        position_ = o.position_;
        o.temp_.clear();
    }
    return *this;
}

bool AtomicFile::open(const std::filesystem::path& target, unsigned mode) {
    abandon();
    if (target.filename().empty()) {
        errno = EISDIR;
        return false;
    }
    std::string name = (folderOf(target) / ("." + target.filename().string() + ".XXXXXX")).string();
    File f(::mkostemp(name.data(), O_CLOEXEC));
    if (!f) return false;
    // mkostemp creates the file with mode 0600 whatever the caller wants, so the mode is set
    // afterwards.
    if (!f.setMode(mode)) {
        const int err = errno;
        f.reset();
        ::unlink(name.c_str());
        errno = err;
        return false;
    }
    file_ = std::move(f);
    target_ = target;
    temp_ = name;
    position_ = 0;
    return true;
}

bool AtomicFile::write(const void* data, size_t size) {
    if (!file_.writeAt(position_, data, size)) return false;
    // Moves on only after a full success, so a failed write can be repeated at the same offset.
    position_ += static_cast<int64_t>(size);
    return true;
}

bool AtomicFile::commit() {
    return finish(true, true);
}

bool AtomicFile::commitNew() {
    return finish(false, true);
}

bool AtomicFile::commitUnsyncedIfNew() {
    return finish(true, false);
}

bool AtomicFile::finish(bool replace, bool syncNew) {
    if (!file_) {
        errno = EBADF;
        return false;
    }
    // Anything but a plain "no such file" counts as an old file to keep safe.
    const bool sync = syncNew || fileStatus(target_) || errno != ENOENT;
    bool ok = !sync || file_.sync();
    int err = errno;
    if (!file_.close() && ok) {
        ok = false;
        err = errno;
    }
    if (ok) {
        // A new file is linked in, so that an existing one is never replaced.
        ok = replace ? ::rename(temp_.c_str(), target_.c_str()) == 0
                     : ::link(temp_.c_str(), target_.c_str()) == 0;
        err = errno;
    }
    // rename has used up the temporary name, but link leaves it as a second name for the same
    // file.
    if (!ok || !replace) ::unlink(temp_.c_str());
    temp_.clear();
    if (ok && sync) syncFolder(target_);
    errno = ok ? 0 : err;
    return ok;
}

void AtomicFile::abandon() {
    // Cleanup must not hide the error that led to it.
    const int err = errno;
    file_.reset();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    errno = err;
}

bool writeFileAtomic(const std::filesystem::path& p, std::span<const uint8_t> bytes, unsigned mode) {
    AtomicFile f;
    return f.open(p, mode) && f.write(bytes.data(), bytes.size()) && f.commit();
}

}  // namespace oku
