#include "tools/oku-disc/FolderTree.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "backup/disc/IsoNames.h"
#include "platform/Executor.h"
#include "platform/FolderScan.h"
#include "platform/ThreadSafety.h"

namespace fs = std::filesystem;
using namespace oku::disc;

namespace oku::tools {
namespace {

void leaveOut(TreeCounts& counts, const fs::path& p, const char* why, const fs::path& other = {}) {
    std::fprintf(stderr, "oku-disc: %s: left out, %s%s\n", p.c_str(), why, other.c_str());
    ++counts.leftOut;
}

// One folder of the disk, read ahead of adding it: its entries in byte order with what the disk said
// of each.
struct Listed {
    struct Item {
        enum class Kind : uint8_t { kFolder, kFile, kGone, kOther };
        std::string name;
        Kind kind = Kind::kOther;
        uint64_t size = 0;
        std::time_t modified = 0;
        std::unique_ptr<Listed> folder;  // kFolder: read unless it lies too deep to be written
    };
    std::string path;
    uint32_t depth = 0;
    bool top = false;  // the tree's own folder, which may be reached through a link
    int error = 0;     // errno when the folder could not be read
    std::vector<Item> items;
    // Under the reader's lock: a thread reads it (or has), and the reading is done.
    bool taken = false;
    bool done = false;
};

// Reads folders side by side, each through its own descriptor: names with getdents64, each entry
// looked at relative to its folder, so no whole path is looked up per file.
class TreeReader {
public:
    explicit TreeReader(Listed& root) : next_{&root}, pending_(1) {}

    // A helper's loop: reads folders not taken yet, first found first, until none is left or stop.
    void run() {
        std::vector<char> buf(64 * 1024);
        for (;;) {
            Listed* folder = nullptr;
            {
                MutexLock l(lock_);
                for (;;) {
                    while (!next_.empty() && next_.back()->taken) next_.pop_back();
                    if (stopped_ || (next_.empty() && pending_ == 0)) return;
                    if (!next_.empty()) break;
                    changed_.wait(lock_);
                }
                folder = next_.back();
                next_.pop_back();
                folder->taken = true;
            }
            readTaken(*folder, buf);
        }
    }

    // Returns once `folder` is read; reads it on this thread when no helper has taken it yet.
    void need(Listed& folder) {
        {
            MutexLock l(lock_);
            if (folder.taken) {
                while (!folder.done) changed_.wait(lock_);
                return;
            }
            folder.taken = true;  // left in next_, where the helpers pass over it
        }
        readTaken(folder, buf_);
    }

    // Helpers end at their next folder.
    void stop() {
        MutexLock l(lock_);
        stopped_ = true;
        changed_.notify_all();
    }

private:
    void readTaken(Listed& folder, std::vector<char>& buf) {
        std::vector<Listed*> found;
        read(folder, buf, found);
        MutexLock l(lock_);
        // The first subfolder on top, so that folders are read about in the order they are added.
        next_.insert(next_.end(), found.rbegin(), found.rend());
        pending_ += found.size();
        --pending_;
        folder.done = true;
        changed_.notify_all();
    }

    using Kind = Listed::Item::Kind;

    static void read(Listed& folder, std::vector<char>& buf, std::vector<Listed*>& found) {
        const FolderScan scan = FolderScan::openFolder(folder.path, folder.top ? Links::kFollow : Links::kRefuse);
        if (!scan) {
            folder.error = errno;
            return;
        }
        std::vector<std::pair<std::string, FolderScan::Type>> names;
        if (!scan.list(buf, names)) {
            folder.error = errno;
            return;
        }
        std::sort(names.begin(), names.end());
        folder.items.resize(names.size());
        std::string path = folder.path;
        if (path.empty() || path.back() != '/') path += '/';
        const size_t base = path.size();
        for (size_t i = 0; i < names.size(); ++i) {
            Listed::Item& item = folder.items[i];
            item.name = std::move(names[i].first);
            look(scan, names[i].second, item);
            // Folders below the deepest that can be written are not read: their parent fails the tree.
            if (item.kind == Kind::kFolder && folder.depth < kIsoMaxDepth) {
                item.folder = std::make_unique<Listed>();
                path.resize(base);
                path += item.name;
                item.folder->path = path;
                item.folder->depth = folder.depth + 1;
                found.push_back(item.folder.get());
            }
        }
    }

    // What the entry is: a folder (not a link to one), a file (a link to a file counts as the file),
    // a file that went or changed since it was listed, or something else.
    static void look(const FolderScan& scan, FolderScan::Type type, Listed::Item& item) {
        using Type = FolderScan::Type;
        const char* name = item.name.c_str();
        FolderScan::Entry entry;
        if (type == Type::kUnknown && scan.status(name, false, entry)) type = entry.type;
        if (type == Type::kFolder) {
            item.kind = Kind::kFolder;
            return;
        }
        if (type != Type::kFile && type != Type::kLink) return;
        if (scan.status(name, true, entry) && entry.type == Type::kFile) {
            item.kind = Kind::kFile;
            item.size = entry.size;
            item.modified = static_cast<std::time_t>(entry.modified);
        } else if (type == Type::kFile) {
            item.kind = Kind::kGone;
        }
    }

    Mutex lock_;
    CondVar changed_;
    std::vector<Listed*> next_ OKU_GUARDED_BY(lock_);  // found, the next to read on top
    size_t pending_ OKU_GUARDED_BY(lock_);              // folders found and not read yet
    bool stopped_ OKU_GUARDED_BY(lock_) = false;
    std::vector<char> buf_ = std::vector<char>(64 * 1024);  // need's, on the adding thread
};

constexpr size_t kReadThreads = 4;

// Adds a folder's entries in order, with the messages and counts of addFolderTree, once it is read.
bool addListed(IsoImage& s, IsoFolderEntry& folder, Listed& listed, TreeReader& reader, TreeCounts& counts) {
    using Kind = Listed::Item::Kind;
    reader.need(listed);
    if (listed.error != 0) {
        std::fprintf(stderr, "oku-disc: %s: %s\n", listed.path.c_str(), std::strerror(listed.error));
        return false;
    }
    std::string path = listed.path;
    if (path.empty() || path.back() != '/') path += '/';
    const size_t base = path.size();
    for (Listed::Item& item : listed.items) {
        path.resize(base);
        path += item.name;
        const auto name = utf8ToUtf16(item.name);
        if (item.kind == Kind::kFolder) {
            const fs::path p(path);
            if (folder.depth >= kIsoMaxDepth) {
                std::fprintf(stderr,
                             "oku-disc: %s: folders nested deeper than %u levels cannot be written (the "
                             "disc could not take a further session)\n",
                             p.c_str(), kIsoMaxDepth);
                return false;
            }
            if (IsoFileEntry* e = findEntry(folder, name, true); e && !e->isFolder()) {
                leaveOut(counts, p, "a file of that name is on the disc");
                continue;
            }
            IsoFolderEntry* sub = addFolder(s, folder, name);
            if (!sub) {
                std::fprintf(stderr, "oku-disc: %s: cannot be added as a folder (too many folders)\n",
                             p.c_str());
                return false;
            }
            // A folder of an earlier session takes the new content; one this tree made for another
            // folder of the disk does not.
            auto [it, made] = counts.made.emplace(sub, p);
            if (!made && it->second != p) {
                leaveOut(counts, p, "its name equals ", it->second);
                continue;
            }
            if (made) ++counts.folders;
            if (!addListed(s, *sub, *item.folder, reader, counts)) return false;
        } else if (item.kind == Kind::kFile || item.kind == Kind::kGone) {
            if (IsoFileEntry* e = findEntry(folder, name, false); e && e->isFolder()) {
                leaveOut(counts, path, "a folder of that name is on the disc");
                continue;
            }
            IsoFileEntry* e =
                item.kind == Kind::kFile ? addDiskFile(s, folder, path, item.size, item.modified) : nullptr;
            if (!e) {
                std::fprintf(stderr,
                             "oku-disc: %s: cannot be added (4 GiB or more, gone, or too many files)\n",
                             path.c_str());
                return false;
            }
            if (e->diskPath != path) {
                if (e->imported)
                    std::fprintf(stderr, "oku-disc: %s: not written, an earlier session holds that name\n",
                                 path.c_str());
                else
                    leaveOut(counts, path, "its name equals ", e->diskPath);
                continue;
            }
            ++counts.files;
        } else {
            leaveOut(counts, path, "not a regular file or folder");
        }
    }
    return true;
}

}  // namespace

bool addFolderTree(IsoImage& s, IsoFolderEntry& folder, const fs::path& dir, TreeCounts& counts) {
    // Helpers read folders ahead while this thread fills the image's tables in order, reading a
    // folder itself when no helper has taken it yet.
    Listed root;
    root.path = dir.native();
    root.depth = folder.depth;
    root.top = true;
    TreeReader reader(root);
    const size_t threads = std::min<size_t>(kReadThreads, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::unique_ptr<Executor>> helpers;
    for (size_t i = 1; i < threads; ++i) {
        helpers.push_back(std::make_unique<Executor>("disc-tree"));
        helpers.back()->Start();
        helpers.back()->Post([&reader] { reader.run(); });
    }
    const bool ok = addListed(s, folder, root, reader, counts);
    // Folders left out, or after a failure, need not be read.
    reader.stop();
    for (auto& h : helpers) h->Shutdown();
    return ok;
}

int leftOutStatus(const TreeCounts& counts) {
    if (counts.leftOut == 0) return 0;
    std::fprintf(stderr, "oku-disc: %zu entries left out\n", counts.leftOut);
    return 3;
}

}  // namespace oku::tools
