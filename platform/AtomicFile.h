// A whole file made beside its target and put in its place in one step: written to a temporary file in
// the target's folder, synced, renamed over the target, then the folder synced. Until commit the target
// is untouched; an AtomicFile abandoned or destroyed without commit removes its temporary file, so a
// failure at any point leaves the old file whole and nothing beside it.
#pragma once

#include <cstddef>
#include <filesystem>

#include "platform/File.h"

namespace oku {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { abandon(); }
    AtomicFile(AtomicFile&& o) noexcept;
    AtomicFile& operator=(AtomicFile&& o) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts a new version of `target` (an earlier start is abandoned); the file gets `mode` exactly.
    // False (errno kept) when the temporary file cannot be made.
    bool open(const std::filesystem::path& target, unsigned mode = 0644);
    bool isOpen() const { return file_.valid(); }

    // The temporary file, for writes at offsets, truncation and copies.
    const File& file() const { return file_; }
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& tempPath() const { return temp_; }

    // Appends after what write put so far; false on failure (errno kept).
    bool write(const void* data, size_t size);
    bool setMode(unsigned mode) const { return file_.setMode(mode); }

    // Syncs and closes the file, renames it over the target and syncs the folder. False (errno kept) on
    // any failure; the temporary file is gone either way and, on failure, the target is as it was.
    bool commit();
    // The same for a target that must not exist yet: false with errno EEXIST when it does (it is kept).
    bool commitNew();
    // As commit, but the file is synced first only when it replaces one: under a new name it reaches
    // the disk with the system's writeback, as a copy made by cp does (a crash soon after may leave it
    // short), while an old file is never given up for bytes not yet on the disk. For large outputs
    // whose loss in a crash costs only the run that made them.
    bool commitUnsyncedIfNew();
    // Drops the temporary file; the target stays as it was.
    void abandon();

private:
    bool finish(bool replace, bool syncNew);

    File file_;
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int64_t position_ = 0;
};

}  // namespace oku
