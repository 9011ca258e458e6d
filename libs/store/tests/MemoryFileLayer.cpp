/*
 * Keeps files in memory as pages and imitates a disk that can lose unsynced data. For each path it
 * holds the contents as they are now and as last flushed, plus counts of the handles that write or
 * deny writing. While recording is on, each change is also logged as an operation, so a test can
 * take a starting snapshot and replay the first operations to see what a crash at that point
 * leaves. Snapshots share pages with the live files, and a write copies a shared page first. One
 * mutex guards the files, the log and the recorded waits.
 */
#include "libs/store/tests/MemoryFileLayer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/File.h"

namespace storetest {
namespace {

using Content = MemoryFileLayer::Content;
using Page = MemoryFileLayer::Page;
constexpr int64_t kPage = MemoryFileLayer::kPageSize;

// Bytes from `at` up to the end of the file; the count copied.
int64_t ReadContent(const Content& c, int64_t at, uint8_t* out, int64_t size) {
    // A position past the end gives 0 and not a negative count. With a size of 100, reading 20
    // bytes at 90 copies 10.
    const int64_t n = std::max<int64_t>(0, std::min(size, c.size - at));
    for (int64_t done = 0; done < n;) {
        const int64_t pos = at + done;
        const size_t index = static_cast<size_t>(pos / kPage);
        const int64_t in = pos % kPage;
        const int64_t step = std::min(n - done, kPage - in);
        // A null page is a hole: it takes no memory and reads as zeros.
        const auto& page = index < c.pages.size() ? c.pages[index] : nullptr;
        if (page)
            std::memcpy(out + done, page->data() + in, static_cast<size_t>(step));
        else
            std::memset(out + done, 0, static_cast<size_t>(step));
        done += step;
    }
    return n;
}

// The page count is rounded up, so one byte past a page boundary needs another page. Pages added
// by growing are null, which makes a large empty file cheap.
void Resize(Content& c, int64_t size) {
    const size_t pages = static_cast<size_t>((size + kPage - 1) / kPage);
    // Only a cut through the middle of an existing page needs work. A remainder other than 0 also
    // means that pages is at least 1, so pages - 1 cannot wrap below zero. The page is copied
    // before clearing, because a snapshot or the flushed contents may share it.
    if (size < c.size && size % kPage != 0 && pages <= c.pages.size() && c.pages[pages - 1]) {
        // The cut page's tail reads as zeros if the file grows again.
        auto copy = std::make_shared<Page>(*c.pages[pages - 1]);
        std::memset(copy->data() + size % kPage, 0, static_cast<size_t>(kPage - size % kPage));
        c.pages[pages - 1] = std::move(copy);
    }
    c.pages.resize(pages);
    c.size = size;
}

void WriteContent(Content& c, int64_t at, const uint8_t* data, int64_t size) {
    // Growing first makes sure that c.pages has an entry for every index the loop touches.
    if (at + size > c.size) Resize(c, at + size);
    for (int64_t done = 0; done < size;) {
        const int64_t pos = at + done;
        const size_t index = static_cast<size_t>(pos / kPage);
        const int64_t in = pos % kPage;
        const int64_t step = std::min(size - done, kPage - in);
        auto& page = c.pages[index];
        // More than one owner means that a snapshot or the flushed contents still hold this page.
        // Writing in place would change their bytes too, so this file gets a page of its own.
        if (!page || page.use_count() > 1) {
            // A page written whole needs neither zeros nor the shared page's bytes first.
            auto fresh = std::make_shared_for_overwrite<Page>();
            if (step != kPage && page)
                *fresh = *page;
            else if (step != kPage)
                fresh->fill(0);
            page = std::move(fresh);
        }
        std::memcpy(page->data() + in, data + done, static_cast<size_t>(step));
        done += step;
    }
}

// Repeats on two plain maps what the layer's methods did to the live entries. A change to one of
// those methods must be matched here, or replays stop agreeing with the real run.
void Perform(MemoryFileLayer::Files& now, MemoryFileLayer::Files& flushed, const MemoryFileLayer::Op& op) {
    using Op = MemoryFileLayer::Op;
    switch (op.kind) {
        case Op::kCreate:
            // Only the current contents get the file, so one that is created and not synced is
            // absent from the flushed map.
            now[op.path] = Content{};
            break;
        case Op::kWrite:
            WriteContent(now[op.path], op.offset, op.bytes.data(), static_cast<int64_t>(op.bytes.size()));
            break;
        case Op::kSetSize:
            Resize(now[op.path], op.offset);
            break;
        case Op::kSync:
            // Copies page pointers, not bytes. Later writes find the pages shared and copy them,
            // which keeps the flushed state frozen.
            flushed[op.path] = now[op.path];
            break;
        case Op::kReplace: {
            Content c;
            WriteContent(c, 0, op.bytes.data(), static_cast<int64_t>(op.bytes.size()));
            // Goes into both maps: a replace counts as durable at once and leaves no half-written
            // state to replay.
            now[op.path] = c;
            flushed[op.path] = c;
            break;
        }
        case Op::kRemove:
            now.erase(op.path);
            flushed.erase(op.path);
            break;
    }
}

}  // namespace

// An open file, known by its key and not by a pointer to its entry, so a file removed meanwhile
// gives ENOENT and not a dangling access. The layer must outlive its handles, since even the
// destructor locks it.
class MemoryFileLayer::Handle final : public oku::store::LayerFile {
public:
    Handle(MemoryFileLayer& layer, std::string key, bool writes, bool denies)
        : layer_(layer), key_(std::move(key)), writes_(writes), denies_(denies) {}
    ~Handle() override {
        std::lock_guard<std::mutex> hold(layer_.lock_);
        auto it = layer_.files_.find(key_);
        if (it == layer_.files_.end()) return;
        // The flags subtract as 0 or 1, undoing exactly what open added for this handle.
        it->second.writers -= writes_;
        it->second.deniers -= denies_;
    }
    int read(int64_t offset, const struct iovec* parts, int count) override {
        std::lock_guard<std::mutex> hold(layer_.lock_);
        Entry* e = entry();
        if (!e) return ENOENT;
        for (int i = 0; i < count; ++i) {
            const auto n = static_cast<int64_t>(parts[i].iov_len);
            // A part that cannot be filled ends the read with kEndOfFile, but the earlier parts
            // and the bytes that did exist have already been copied out.
            if (ReadContent(e->now, offset, static_cast<uint8_t*>(parts[i].iov_base), n) < n)
                return oku::store::kEndOfFile;
            offset += n;
        }
        return 0;
    }
    int write(int64_t offset, const struct iovec* parts, int count) override {
        if (!writes_) return EBADF;
        // The parts are joined into one operation, so a replay has either the whole write or none
        // of it. The same bytes go to the live contents and to the log.
        Op op{Op::kWrite, key_, offset, {}};
        for (int i = 0; i < count; ++i) {
            const auto* p = static_cast<const uint8_t*>(parts[i].iov_base);
            op.bytes.insert(op.bytes.end(), p, p + parts[i].iov_len);
        }
        std::lock_guard<std::mutex> hold(layer_.lock_);
        Entry* e = entry();
        if (!e) return ENOENT;
        WriteContent(e->now, offset, op.bytes.data(), static_cast<int64_t>(op.bytes.size()));
        layer_.Log(std::move(op));
        return 0;
    }
    int size(int64_t& size) override {
        std::lock_guard<std::mutex> hold(layer_.lock_);
        Entry* e = entry();
        if (!e) return ENOENT;
        size = e->now.size;
        return 0;
    }
    int setSize(int64_t size) override {
        if (!writes_) return EBADF;
        std::lock_guard<std::mutex> hold(layer_.lock_);
        Entry* e = entry();
        if (!e) return ENOENT;
        Resize(e->now, size);
        layer_.Log(Op{Op::kSetSize, key_, size, {}});
        return 0;
    }
    int allocate(int64_t offset, int64_t length) override {
        if (!writes_) return EBADF;
        std::lock_guard<std::mutex> hold(layer_.lock_);
        Entry* e = entry();
        if (!e) return ENOENT;
        // Only grows the file. With a size of 100, offset 80 and length 50 make it 130, logged as
        // a plain size change, while a range inside the file does nothing.
        if (offset + length > e->now.size) {
            Resize(e->now, offset + length);
            layer_.Log(Op{Op::kSetSize, key_, offset + length, {}});
        }
        return 0;
    }
    int sync() override {
        std::lock_guard<std::mutex> hold(layer_.lock_);
        Entry* e = entry();
        if (!e) return ENOENT;
        e->flushed = e->now;
        layer_.Log(Op{Op::kSync, key_, 0, {}});
        // A sync of its own is a wait for one file. Inside syncAll the group has been recorded
        // already, and adding it here would count the wait twice.
        if (layer_.recording_ && !layer_.inSyncAll_) layer_.waits_.push_back({key_});
        return 0;
    }

    const std::string& Key() const { return key_; }

private:
    // Call with the layer's lock held, and use the pointer only while holding it, because a
    // removal frees the entry.
    Entry* entry() {
        auto it = layer_.files_.find(key_);
        return it == layer_.files_.end() ? nullptr : &it->second;
    }
    MemoryFileLayer& layer_;
    std::string key_;
    bool writes_, denies_;
};

// Normalizes the text without looking at the disk, so "a/./b" and "a/b" are the same file.
std::string MemoryFileLayer::Key(const std::filesystem::path& p) {
    return p.lexically_normal().string();
}

// The caller holds lock_ and logs under the same hold as the change, so the order of the log is
// the order of the changes.
void MemoryFileLayer::Log(Op op) {
    if (recording_) ops_.push_back(std::move(op));
}

// Takes the regular files directly inside the folder and does not descend into subfolders. What it
// loads counts as flushed and is not logged. On false, the files read before the failure stay
// loaded.
bool MemoryFileLayer::Load(const std::filesystem::path& folder) {
    std::vector<uint8_t> buffer(static_cast<size_t>(kPage));
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        const oku::File in = oku::File::open(item.path(), O_RDONLY);
        if (!in) return false;
        const int64_t size = in.size();
        Content c;
        Resize(c, size);
        // Holes stay null pages.
        for (off_t at = ::lseek(in.fd(), 0, SEEK_DATA); at >= 0 && at < size;
             at = ::lseek(in.fd(), at, SEEK_DATA)) {
            // The end of a file counts as a hole, so each run of data has an end and the inner
            // loop finishes.
            const off_t end = ::lseek(in.fd(), at, SEEK_HOLE);
            while (at < end) {
                // Stops at the next page boundary, which also keeps n within the one-page buffer.
                const int64_t n = std::min<int64_t>(end - at, kPage - at % kPage);
                if (in.readSomeAt(at, buffer.data(), static_cast<size_t>(n)) != n) return false;
                WriteContent(c, at, buffer.data(), n);
                at += n;
            }
        }
        Entry& e = files_[Key(item.path())];
        e.now = c;
        e.flushed = c;
    }
    return true;
}

// The snapshot shares its pages with the live files, so taking one costs little even for big
// files.
MemoryFileLayer::Files MemoryFileLayer::Contents() const {
    std::lock_guard<std::mutex> hold(lock_);
    Files r;
    for (const auto& [key, e] : files_) r[key] = e.now;
    return r;
}

void MemoryFileLayer::SetContents(Files files) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = files_.begin(); it != files_.end();) {
        // An entry with a writer or a denier stays even if the new set lacks it, because its
        // counts must last until those handles close.
        if (!files.count(it->first) && it->second.writers == 0 && it->second.deniers == 0)
            it = files_.erase(it);
        else
            ++it;
    }
    for (auto& [key, c] : files) {
        Entry& e = files_[key];
        // Copy first, then move: the move leaves c empty.
        e.now = c;
        e.flushed = std::move(c);
    }
}

void MemoryFileLayer::Record(bool on) {
    std::lock_guard<std::mutex> hold(lock_);
    recording_ = on;
}

size_t MemoryFileLayer::OpCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return ops_.size();
}

std::vector<MemoryFileLayer::Op> MemoryFileLayer::TakeOps() {
    std::lock_guard<std::mutex> hold(lock_);
    // Hands over the log and leaves an empty one, so the next call returns only later operations.
    return std::exchange(ops_, {});
}

// Runs the operations from `from` up to but not including `to`, so a test can step the same two
// maps forward without starting over. A `to` past the end is cut to the log's size.
void MemoryFileLayer::Apply(Files& now, Files& flushed, const std::vector<Op>& ops, size_t from, size_t to) {
    for (size_t i = from; i < to && i < ops.size(); ++i) Perform(now, flushed, ops[i]);
}

MemoryFileLayer::Files MemoryFileLayer::Replay(const Files& start, const std::vector<Op>& ops, size_t count,
                                               Crash crash) {
    // The start is taken as fully flushed. After create, write, sync, write and a count of 4,
    // kKill gives both writes, as a killed process loses nothing the system already has, while the
    // other result holds only the first.
    Files now = start, flushed = start;
    Apply(now, flushed, ops, 0, count);
    return crash == Crash::kKill ? now : flushed;
}

std::unique_ptr<oku::store::LayerFile> MemoryFileLayer::open(const std::filesystem::path& path,
                                                             oku::store::FileOpenMode::Access access,
                                                             oku::store::FileOpenMode::Share share,
                                                             oku::store::FileOpenMode::Create create,
                                                             int& error) {
    using Mode = oku::store::FileOpenMode;
    const std::string key = Key(path);
    const bool writes = access == Mode::kReadWrite, denies = share == Mode::kDenyWrite;
    std::lock_guard<std::mutex> hold(lock_);
    auto it = files_.find(key);
    if (it == files_.end()) {
        if (create == Mode::kOpenExisting) {
            error = ENOENT;
            return nullptr;
        }
        // A new entry has no writers or deniers, so the sharing check below cannot refuse the open
        // that created it.
        it = files_.emplace(key, Entry{}).first;
        Log(Op{Op::kCreate, key, 0, {}});
    }
    Entry& e = it->second;
    // The rule works both ways: no writer may join a denier, and no denier may join a writer. It
    // comes before the truncation, so a refused open leaves the contents alone.
    if ((writes && e.deniers > 0) || (denies && e.writers > 0)) {
        error = oku::store::kSharingViolation;
        return nullptr;
    }
    if (create == Mode::kCreateAlways && e.now.size != 0) {
        Resize(e.now, 0);
        Log(Op{Op::kSetSize, key, 0, {}});
    }
    // Adds 0 or 1 for each flag; the handle's destructor takes the same amounts back.
    e.writers += writes;
    e.deniers += denies;
    error = 0;
    return std::make_unique<Handle>(*this, key, writes, denies);
}

int MemoryFileLayer::replace(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    Op op{Op::kReplace, Key(path), 0, std::vector<uint8_t>(bytes.begin(), bytes.end())};
    std::lock_guard<std::mutex> hold(lock_);
    // Creates the entry if there is none. An existing one keeps its handle counts, since only the
    // contents are exchanged.
    Entry& e = files_[op.path];
    Content c;
    WriteContent(c, 0, op.bytes.data(), static_cast<int64_t>(op.bytes.size()));
    e.now = c;
    e.flushed = c;
    Log(std::move(op));
    return 0;
}

int MemoryFileLayer::remove(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::string key = Key(path);
    // Removing a file that is not there succeeds too. Handles still open on the key get ENOENT
    // from then on.
    files_.erase(key);
    Log(Op{Op::kRemove, key, 0, {}});
    return 0;
}

// Folders are not stored; one exists as long as some key lies below it.
int MemoryFileLayer::makeFolders(const std::filesystem::path&) {
    return 0;
}

void MemoryFileLayer::syncAll(oku::store::LayerFile* const* files, int* results, size_t count) {
    {
        // The lock is released before the base class runs, because Handle::sync takes it as well
        // and a std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> hold(lock_);
        if (recording_) {
            std::vector<std::string> wait;
            for (size_t i = 0; i < count; ++i) {
                const auto* h = dynamic_cast<const Handle*>(files[i]);
                // A file that is not one of this layer's handles still holds its place in the
                // group, as "?".
                wait.push_back(h ? h->Key() : std::string("?"));
            }
            waits_.push_back(std::move(wait));
        }
        inSyncAll_ = true;
    }
    FileLayer::syncAll(files, results, count);
    std::lock_guard<std::mutex> hold(lock_);
    inSyncAll_ = false;
}

std::vector<std::vector<std::string>> MemoryFileLayer::TakeWaits() {
    std::lock_guard<std::mutex> hold(lock_);
    // Each inner list is one wait, with the keys of the files synced together in it.
    return std::exchange(waits_, {});
}

bool MemoryFileLayer::exists(const std::filesystem::path& path) {
    std::string key = Key(path);
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    std::lock_guard<std::mutex> hold(lock_);
    if (files_.count(key)) return true;
    // The closing slash keeps "/a/bc" from passing as something inside "/a/b".
    const std::string folder = key == "/" ? key : key + "/";
    // Keys are sorted, so if any key starts with the folder's name, the first one not below it
    // does.
    auto it = files_.lower_bound(folder);
    return it != files_.end() && it->first.compare(0, folder.size(), folder) == 0;
}

int MemoryFileLayer::list(const std::filesystem::path& path, std::vector<std::string>& names) {
    names.clear();
    std::string folder = Key(path);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder != "/") folder += '/';
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = files_.lower_bound(folder); it != files_.end() && it->first.compare(0, folder.size(), folder) == 0;
         ++it) {
        std::string name = it->first.substr(folder.size());
        name = name.substr(0, name.find('/'));
        // Keys under one subfolder are neighbours in the sorted map, so comparing with the last
        // name is enough. "/s/a/x", "/s/a/y" and "/s/b" give a and b for "/s".
        if (names.empty() || names.back() != name) names.push_back(name);
    }
    // An empty folder cannot be told from a missing one here, so both give ENOENT.
    return names.empty() ? ENOENT : 0;
}

}  // namespace storetest
