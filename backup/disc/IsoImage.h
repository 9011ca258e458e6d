// The image of one disc session: its folders and files with their ISO 9660 and Joliet names, sizes,
// times and the sources of their bytes (a disk file, the caller's callback, or an extent that an
// earlier session already wrote), the layout fixed by the build (IsoLayout.h) and the metadata sectors
// made for the session's start.
//
// An image is built by one thread; nothing here locks. A write (IsoWriteJob.h) only reads it.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Win32Types.h"

struct IsoFileEntry;
struct IsoFolderEntry;

// Data of a callback file, asked for piece by piece while the image is produced: `offset` is the
// piece's position in the producer's current 64 KiB chunk, `*count` its length, always whole 2,048-byte
// sectors that never cross the chunk's end. False aborts the image.
using IsoReadCallback = bool (*)(IsoFileEntry* entry, uint32_t offset, uint8_t* dest, uint32_t* count,
                                 void* context);

constexpr uint32_t kIsoSectorSize = 2048;
constexpr size_t kIsoMaxFiles = 100000;   // file entries, folders' appearances included
constexpr size_t kIsoMaxFolders = 65000;  // folder entries, the root included
// Folders below the root, counted down to the deepest; a session import reads no deeper, so no deeper
// tree is written.
constexpr uint32_t kIsoMaxDepth = 64;
constexpr uint32_t kIsoAttrHidden = 0x02;
constexpr uint32_t kIsoAttrFolder = 0x10;

namespace oku::disc {

// A directory record's time: local time with the offset from GMT in force at that time, in 15-minute
// units.
struct EntryTime {
    SYSTEMTIME local{};
    int8_t gmtOffset = 0;
};
EntryTime entryTime(std::time_t t);

// What an adding operation knows of a file, in place of the system's find data.
struct FindData {
    uint32_t attributes = 0;
    std::time_t lastWriteTime = 0;  // seconds since 1970, UTC
    uint64_t size = 0;
    std::u16string name;       // the long name
    std::u16string shortName;  // the 8.3 name; empty when there is none
};

// Where everything of a session lies, in sectors relative to its start S (file extents of imported
// files are absolute).
struct Layout {
    uint32_t isoPathTableBytes = 0;
    uint32_t jolietPathTableBytes = 0;
    uint32_t isoPathL = 0, isoPathM = 0, jolietPathL = 0, jolietPathM = 0;
    uint32_t isoDirStart = 0, isoDirSectors = 0;
    uint32_t jolietDirStart = 0, jolietDirSectors = 0;
    uint32_t paddingSectors = 0;
    uint32_t metadataSectors = 0;
    uint32_t fileSectors = 0;
    uint32_t totalSectors = 0;
};

// Memory for large buffers that are filled whole at once (an image's metadata): blocks of 1 MiB and
// more are mapped on 2 MiB pages where the system has them, a few faults instead of one per 4 KiB.
void* allocateLarge(size_t bytes);
void freeLarge(void* p, size_t bytes);

template <typename T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(allocateLarge(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { freeLarge(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace oku::disc

struct IsoFileEntry {
    std::string isoName;  // code page 949, upper-cased; files end in ";1"
    std::u16string jolietName;
    std::string diskPath;  // empty: not a disk file
    oku::disc::EntryTime time;
    uint64_t size = 0;
    // New files: sector offset within the file area (set by the layout). Imported files: the absolute
    // sector an earlier session wrote them at.
    uint32_t extent = 0;
    bool imported = false;
    uint32_t attributes = 0;
    IsoReadCallback callback = nullptr;
    void* context = nullptr;
    IsoFileEntry* next = nullptr;      // next entry of the same folder
    IsoFolderEntry* folder = nullptr;  // the folder this entry stands for (folders only)

    bool isFolder() const { return folder != nullptr; }
};

struct IsoFolderEntry {
    IsoFolderEntry* parent = nullptr;  // the root is its own parent
    uint32_t depth = 0;                // 0 for the root
    std::u16string jolietName;
    std::string isoName;           // code page 949, upper-cased; "ROOT_DIR" for the root
    IsoFileEntry* self = nullptr;  // the folder's entry in its parent (none for the root)
    IsoFileEntry* first = nullptr;
    IsoFileEntry* last = nullptr;
    // Entries by case-folded Joliet name, for lookups without regard to case.
    std::unordered_map<std::u16string, IsoFileEntry*> byName;
    // The entries' ISO names as readers show them (isoNameKey), so that none repeats in the folder.
    std::unordered_set<std::string> isoKeys;
    // Layout: extent sizes in bytes (whole sectors) and offsets in sectors within the ISO and the
    // Joliet directory areas; the number in the path tables (1 for the root).
    uint32_t isoBytes = 0;
    uint32_t jolietBytes = 0;
    uint32_t isoOffset = 0;
    uint32_t jolietOffset = 0;
    uint16_t pathNumber = 0;
};

struct IsoImage {
    IsoImage();
    IsoImage(const IsoImage&) = delete;
    IsoImage& operator=(const IsoImage&) = delete;

    std::vector<std::unique_ptr<IsoFileEntry>> files;      // creation order
    std::vector<std::unique_ptr<IsoFolderEntry>> folders;  // creation order; [0] is the root
    std::vector<IsoFolderEntry*> pathOrder;                // path-table order; [0] is the root
    IsoFolderEntry* root = nullptr;
    std::u16string volumeId;

    bool imageBuilt = false;
    oku::disc::Layout layout;
    uint32_t startSector = 0;       // S: where the session starts on the medium
    // The metadata sectors, made for S (IsoLayout.h).
    std::vector<uint8_t, oku::disc::LargeAllocator<uint8_t>> metadata;
};

// At most 31 characters are kept; the descriptors use the first 16.
void IsoSetVolumeId(IsoImage& image, std::u16string_view text);

// Image paths are folder names separated by backslashes; "\" and "" are the root. Names are looked up
// without regard to case.
IsoFolderEntry* IsoFindDirectory(IsoImage& image, std::u16string_view path);
// The folder named `name` below `parentPath`, made when missing; none when the parent does not exist,
// the name is empty or holds a backslash, the folder would lie deeper than kIsoMaxDepth, or a table is
// full.
IsoFolderEntry* IsoAddDirectory(IsoImage& image, std::u16string_view parentPath, std::u16string_view name);
// A file whose bytes are read from `diskPath` when the image is produced; its size and time are taken
// from the disk now. None when the folder or the regular file does not exist, the file reaches 4 GiB,
// or a table is full. An entry of the same name in the folder is returned unchanged.
IsoFileEntry* IsoAddDiskFile(IsoImage& image, std::u16string_view folderPath,
                             const std::filesystem::path& diskPath);
// A file whose bytes come from `callback`; the size given is the size written.
IsoFileEntry* IsoAddCallbackFile(IsoImage& image, std::u16string_view folderPath,
                                 const oku::disc::FindData& find, IsoReadCallback callback, void* context);
uint32_t IsoGetTotalSectors(const IsoImage& image);

namespace oku::disc {

// Frees every entry and the metadata, forgets the layout and leaves an empty root.
void resetImage(IsoImage& image);

// The same adding operations on a folder entry in place of a path (names may then hold any character).
IsoFolderEntry* addFolder(IsoImage& image, IsoFolderEntry& parent, std::u16string_view name,
                          std::time_t now = std::time(nullptr));
IsoFileEntry* addDiskFile(IsoImage& image, IsoFolderEntry& folder, const std::filesystem::path& diskPath);
// The same with the size and modification time the caller has just read from the disk (a tree scan
// that stats each file relative to its open folder).
IsoFileEntry* addDiskFile(IsoImage& image, IsoFolderEntry& folder, std::string diskPath,
                          uint64_t size, std::time_t modified);
IsoFileEntry* addCallbackFile(IsoImage& image, IsoFolderEntry& folder, const FindData& find,
                              IsoReadCallback callback, void* context);
// A file that an earlier session wrote at the absolute sector `extent`; it keeps its extent, size and
// recorded time, and only its directory records are written again.
IsoFileEntry* addImportedFile(IsoImage& image, IsoFolderEntry& folder, std::u16string_view name,
                              const EntryTime& time, uint32_t size, uint32_t extent);

// The entry of that Joliet name in the folder, compared without regard to case; a file's name is
// completed with "." and ";1" as the tree stores it.
IsoFileEntry* findEntry(const IsoFolderEntry& folder, std::u16string_view name, bool isFolder);

// "\" for the root, else "\" + each ancestor's name + "\" down to the folder's own name + "\".
std::u16string folderPath(const IsoFolderEntry& folder);

}  // namespace oku::disc
