/*
 * Keeps the tree of one disc image and the rules for adding to it. The path-based functions find
 * the folder and pass it to the folder-based ones, which look for an existing name, check the
 * limits and hand a new entry to link. The tables own all entries, while folders, lists and
 * look-up maps hold plain pointers into them, so resetImage makes every entry pointer a caller
 * still has invalid. Adding an entry clears imageBuilt, and the layout then has to be built again.
 */
#include "backup/disc/IsoImage.h"

#include <new>

#include "backup/disc/IsoNames.h"
#include "platform/File.h"
#include "platform/HugePages.h"
#include "platform/LocalTime.h"

using namespace oku::disc;

namespace oku::disc {
namespace {
// Allocation and release both compare with this size, so they agree on where a block came from.
constexpr size_t kLargeBytes = 1 << 20;
}  // namespace

// A failed mapping is turned into bad_alloc, because containers expect an allocator to throw and
// not to return null.
void* allocateLarge(size_t bytes) {
    if (bytes < kLargeBytes) return ::operator new(bytes);
    void* p = oku::mapHugeSpans(bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

// `bytes` has to be the size given at allocation, as it alone decides how the block is released. A
// different size across the 1 MiB limit would hand mapped memory to operator delete.
void freeLarge(void* p, size_t bytes) {
    if (bytes < kLargeBytes)
        ::operator delete(p);
    else
        oku::unmapHugeSpans(p, bytes);
}

EntryTime entryTime(std::time_t t) {
    // Each time carries the offset in force at that time (summer or standard time), not today's.
    std::tm tm{};
    EntryTime out;
    // A time that cannot be converted gives an all-zero entry time.
    if (!localtime_r(&t, &tm)) return out;
    out.local = oku::toSystemTime(t);
    // The offset is in units of 900 seconds: +9 hours is 32,400 / 900 = 36, and -5 hours is -20.
    // Both fit the signed byte of a directory record.
    out.gmtOffset = static_cast<int8_t>(tm.tm_gmtoff / (15 * 60));
    return out;
}

void resetImage(IsoImage& s) {
    s.files.clear();
    s.folders.clear();
    s.pathOrder.clear();
    s.metadata.clear();
    // clear alone would keep the capacity, which can be large for metadata.
    s.metadata.shrink_to_fit();
    s.layout = Layout{};
    s.imageBuilt = false;
    auto root = std::make_unique<IsoFolderEntry>();
    // Being its own parent is how the root is recognised; folderPath ends its climb on it.
    root->parent = root.get();
    root->isoName = "ROOT_DIR";
    root->pathNumber = 1;
    s.root = root.get();
    s.pathOrder.push_back(root.get());
    // The move comes last, since it empties `root` and the lines above still need its pointer.
    s.folders.push_back(std::move(root));
}

}  // namespace oku::disc

IsoImage::IsoImage() {
    resetImage(*this);
}

void IsoSetVolumeId(IsoImage& s, std::u16string_view text) {
    s.volumeId = std::u16string(text.substr(0, utf16PrefixLength(text, 31)));
}

uint32_t IsoGetTotalSectors(const IsoImage& s) {
    return s.layout.totalSectors;
}

namespace {

// The names of a path in order; empty names (doubled or leading backslashes) are skipped.
template <typename F>
bool forEachName(std::u16string_view path, F&& f) {
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == u'\\') {
            ++i;
            continue;
        }
        size_t end = path.find(u'\\', i);
        if (end == std::u16string_view::npos) end = path.size();
        if (!f(path.substr(i, end - i))) return false;
        // `end` is at the next backslash or at the end of the path, and the next pass skips the
        // backslash. For "\A\\B" the names are A and B.
        i = end;
    }
    // A path without names, such as "" or "\", gets here without a call to f, which is why
    // IsoFindDirectory returns the root for it.
    return true;
}

// Appends a new entry to the file table and to the end of the folder's list. An ISO name that readers
// would show twice in the folder (names cut to 12 characters, names the code page cannot carry, one
// 8.3 name for several files) gets a numbered tail; Joliet names stay as they are.
IsoFileEntry* link(IsoImage& s, IsoFolderEntry& folder, std::unique_ptr<IsoFileEntry> e) {
    IsoFileEntry* p = e.get();
    std::string key = isoNameKey(p->isoName);
    // Each try numbers the original name, because isoName changes only once a free name is found;
    // tails therefore never pile up. If the plain key and the one for n = 1 are taken, n = 2 is
    // tried next. When the loop ends, `key` belongs to the name that was kept.
    for (unsigned n = 1; folder.isoKeys.count(key); ++n) {
        std::string numbered = numberedIsoName(p->isoName, n, !p->isFolder());
        key = isoNameKey(numbered);
        if (!folder.isoKeys.count(key)) p->isoName = std::move(numbered);
    }
    folder.isoKeys.insert(std::move(key));
    // emplace would leave an existing name in place, so callers look the name up before they link.
    folder.byName.emplace(foldCase(p->jolietName), p);
    if (folder.last)
        folder.last->next = p;
    else
        folder.first = p;
    folder.last = p;
    // The table owns the entry through a pointer, so `p` stays valid when the vector grows.
    s.files.push_back(std::move(e));
    s.imageBuilt = false;
    return p;
}

// The shared step of the file-adding operations: the entry of that name when the folder has one,
// else a new one.
IsoFileEntry* makeFileEntry(IsoImage& s, IsoFolderEntry& folder, const FindData& find,
                            const EntryTime& time) {
    if (find.name.empty()) return nullptr;
    auto joliet = fileJolietName(find.name);
    if (auto it = folder.byName.find(foldCase(joliet)); it != folder.byName.end()) {
        // A folder of that name blocks the file. An existing file is returned as it is, and
        // callers compare the table size before and after to tell it from a new one.
        return it->second->isFolder() ? nullptr : it->second;
    }
    // The disc records 32-bit sizes; a larger file cannot be written in one extent.
    if (find.size > UINT32_MAX) return nullptr;
    if (s.files.size() >= kIsoMaxFiles) return nullptr;
    auto e = std::make_unique<IsoFileEntry>();
    e->jolietName = std::move(joliet);
    e->isoName = fileIsoName(find.shortName, find.name);
    e->time = time;
    e->size = find.size;
    // The folder bit is cleared so that the attributes agree with isFolder, which goes by the
    // folder pointer.
    e->attributes = find.attributes & ~kIsoAttrFolder;
    return link(s, folder, std::move(e));
}

// A backslash inside a name would be read as a separator, and no path could reach the entry again.
bool validName(std::u16string_view name) {
    return !name.empty() && name.find(u'\\') == std::u16string_view::npos;
}

}  // namespace

namespace oku::disc {

IsoFileEntry* findEntry(const IsoFolderEntry& folder, std::u16string_view name, bool isFolder) {
    // The name gets the same completion and case folding as when it was stored, or the keys would
    // not match. `isFolder` only picks that form and does not filter the result, so
    // IsoFindDirectory still checks the kind of entry.
    auto key = foldCase(isFolder ? folderJolietName(name) : fileJolietName(name));
    auto it = folder.byName.find(key);
    return it == folder.byName.end() ? nullptr : it->second;
}

std::u16string folderPath(const IsoFolderEntry& folder) {
    std::vector<const IsoFolderEntry*> chain;
    // The climb runs from the folder up to the root, so the names are put together in reverse. B
    // inside A gives "\A\B\", and the root adds no name.
    for (const IsoFolderEntry* f = &folder; f->parent != f; f = f->parent) chain.push_back(f);
    std::u16string path = u"\\";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += (*it)->jolietName;
        path += u'\\';
    }
    return path;
}

IsoFolderEntry* addFolder(IsoImage& s, IsoFolderEntry& parent, std::u16string_view name, std::time_t now) {
    if (name.empty()) return nullptr;
    auto joliet = folderJolietName(name);
    // This look-up comes before the limits, so an existing folder is still returned when a table
    // is full.
    if (auto it = parent.byName.find(foldCase(joliet)); it != parent.byName.end()) {
        return it->second->folder;  // none when the name is a file's
    }
    // A parent at depth 63 may take a folder at depth 64; a parent at 64 may not.
    if (parent.depth >= kIsoMaxDepth) return nullptr;
    // A folder takes a place in both tables: its own record, and the entry that lists it in its
    // parent.
    if (s.folders.size() >= kIsoMaxFolders || s.files.size() >= kIsoMaxFiles) return nullptr;
    auto f = std::make_unique<IsoFolderEntry>();
    f->parent = &parent;
    f->depth = parent.depth + 1;
    f->jolietName = joliet;
    auto e = std::make_unique<IsoFileEntry>();
    e->jolietName = std::move(joliet);
    e->isoName = folderIsoName(name);
    e->time = entryTime(now);
    e->attributes = kIsoAttrFolder;
    e->folder = f.get();
    f->self = e.get();
    IsoFolderEntry* p = f.get();
    s.folders.push_back(std::move(f));
    s.pathOrder.push_back(p);
    // link may have numbered the ISO name to keep it unique, so the folder copies it afterwards
    // and both records carry the same name.
    p->isoName = link(s, parent, std::move(e))->isoName;
    return p;
}

IsoFileEntry* addDiskFile(IsoImage& s, IsoFolderEntry& folder, const std::filesystem::path& diskPath) {
    const auto st = oku::fileStatus(diskPath);
    if (!st || !st->regular()) return nullptr;
    return addDiskFile(s, folder, diskPath.native(), static_cast<uint64_t>(st->size), st->modified);
}

IsoFileEntry* addDiskFile(IsoImage& s, IsoFolderEntry& folder, std::string diskPath, uint64_t size,
                          std::time_t modified) {
    FindData find;
    const size_t slash = diskPath.rfind('/');
    // "/data/a.txt" has its last slash at 5, so the name starts at 6. Without a slash the whole
    // text is the name; a path ending in a slash gives an empty name, which is refused.
    find.name = utf8ToUtf16(std::string_view(diskPath).substr(slash == std::string::npos ? 0 : slash + 1));
    find.size = size;
    find.lastWriteTime = modified;
    size_t before = s.files.size();
    IsoFileEntry* e = makeFileEntry(s, folder, find, entryTime(modified));
    // The path is set only when the table has grown, so an entry that was already there keeps its
    // own source.
    if (e && s.files.size() > before) e->diskPath = std::move(diskPath);
    return e;
}

IsoFileEntry* addCallbackFile(IsoImage& s, IsoFolderEntry& folder, const FindData& find,
                              IsoReadCallback callback, void* context) {
    size_t before = s.files.size();
    IsoFileEntry* e = makeFileEntry(s, folder, find, entryTime(find.lastWriteTime));
    // As for disk files, an existing entry keeps its source, and the new callback and context are
    // then ignored.
    if (e && s.files.size() > before) {
        e->callback = callback;
        e->context = context;
    }
    return e;
}

IsoFileEntry* addImportedFile(IsoImage& s, IsoFolderEntry& folder, std::u16string_view name,
                              const EntryTime& time, uint32_t size, uint32_t extent) {
    // The short name stays empty, so the ISO name is made from the long name alone. The 32-bit
    // size can never fail the size limit in makeFileEntry.
    FindData find;
    find.name = std::u16string(name);
    find.size = size;
    size_t before = s.files.size();
    IsoFileEntry* e = makeFileEntry(s, folder, find, time);
    if (e && s.files.size() > before) {
        // This is an absolute sector, unlike the extent of a new file, and `imported` is what
        // tells the two apart.
        e->extent = extent;
        e->imported = true;
    }
    return e;
}

}  // namespace oku::disc

IsoFolderEntry* IsoFindDirectory(IsoImage& s, std::u16string_view path) {
    IsoFolderEntry* cur = s.root;
    bool found = forEachName(path, [&](std::u16string_view name) {
        IsoFileEntry* e = findEntry(*cur, name, true);
        // A file in the middle of the path ends the search just as a missing name does.
        if (!e || !e->isFolder()) return false;
        cur = e->folder;
        return true;
    });
    // After a failed step `cur` is the deepest folder that matched; returning it would put entries
    // in the wrong place.
    return found ? cur : nullptr;
}

IsoFolderEntry* IsoAddDirectory(IsoImage& s, std::u16string_view parentPath, std::u16string_view name) {
    if (!validName(name)) return nullptr;
    IsoFolderEntry* parent = IsoFindDirectory(s, parentPath);
    return parent ? addFolder(s, *parent, name) : nullptr;
}

IsoFileEntry* IsoAddDiskFile(IsoImage& s, std::u16string_view folderPath,
                             const std::filesystem::path& diskPath) {
    IsoFolderEntry* folder = IsoFindDirectory(s, folderPath);
    return folder ? addDiskFile(s, *folder, diskPath) : nullptr;
}

IsoFileEntry* IsoAddCallbackFile(IsoImage& s, std::u16string_view folderPath, const FindData& find,
                                 IsoReadCallback callback, void* context) {
    // The name comes from the caller, so it is checked before the folder is looked up.
    if (!validName(find.name)) return nullptr;
    IsoFolderEntry* folder = IsoFindDirectory(s, folderPath);
    return folder ? addCallbackFile(s, *folder, find, callback, context) : nullptr;
}
