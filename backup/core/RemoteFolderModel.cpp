/*
 * Keeps a recorder's drives and folders as items in a map, linked by id numbers. FillDrives starts
 * the tree over; after that Expanding and FillFolders take turns: the first remembers the item
 * being opened and hands out its path for the request, the second puts the answer below that item
 * and forgets it. One opening waits at a time, so a later one replaces it.
 */
#include "backup/core/RemoteFolderModel.h"

#include <algorithm>

namespace oku::backup {

namespace {

int DriveImage(uint32_t type) {
    switch (type) {
        case 2:
            return RemoteFolderModel::kRemovable;
        case 3:
            return RemoteFolderModel::kFixed;
        case 5:
            return RemoteFolderModel::kCdRom;
        default:
            return 0;
    }
}

// The tree's order: letters without regard to case, then the bytes.
bool FolderBefore(const std::string& a, const std::string& b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    const bool less =
        std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
            return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
        });
    // Both directions are compared so that names equal but for case fall through to the byte
    // order: "ABC" and "abc" are neither less nor more, and 'A' (65) before 'a' (97) puts "ABC"
    // first.
    const bool more =
        std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [&](char x, char y) {
            return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
        });
    return less || (!more && a < b);
}

}  // namespace

int RemoteFolderModel::Add(int parent, std::string text, int image, int selectedImage, bool placeholder) {
    // Ids go on counting across FillDrives, so an id kept from an emptied tree names nothing in
    // the new one.
    const int id = next_++;
    Item item;
    item.text = std::move(text);
    item.image = image;
    item.selectedImage = selectedImage;
    item.parent = parent;
    item.placeholder = placeholder;
    items_[id] = std::move(item);
    if (parent < 0)
        roots_.push_back(id);
    else
        items_[parent].children.push_back(id);
    return id;
}

// Erases the item with all below it but leaves its id in the parent's list, which FillFolders
// clears itself.
void RemoteFolderModel::Remove(int item) {
    auto it = items_.find(item);
    if (it == items_.end()) return;
    for (int child : it->second.children) Remove(child);
    items_.erase(item);
}

void RemoteFolderModel::FillDrives(const RemoteDrives& drives) {
    items_.clear();
    roots_.clear();
    opening_ = -1;
    for (int n = 0; n < 32; ++n) {
        if (!(drives.mask & (1u << n))) continue;
        const int image = DriveImage(drives.types[static_cast<size_t>(n)]);
        // Only letters A-Z name a drive.
        if (!image || n >= 26) continue;
        const int root = Add(-1, std::string(1, static_cast<char>('A' + n)) + ":", image, image);
        Add(root, {}, 0, 0, true);
    }
}

std::optional<std::string> RemoteFolderModel::Expanding(int item, bool open) {
    if (!open || !Valid(item) || items_[item].placeholder) return std::nullopt;
    opening_ = item;
    return Path(item);
}

int RemoteFolderModel::FillFolders(const RemoteFolders& folders) {
    const int item = opening_;
    opening_ = -1;
    if (!Valid(item)) return -1;
    for (int child : std::vector<int>(items_[item].children)) Remove(child);
    items_[item].children.clear();
    items_[item].expanded = true;
    if (folders.status != 0 || folders.names.empty()) return item;
    std::vector<std::string> names = folders.names;
    std::sort(names.begin(), names.end(), FolderBefore);
    for (std::string& name : names) {
        const int child = Add(item, std::move(name), kClosedFolder, kOpenFolder);
        Add(child, {}, 0, 0, true);
    }
    return item;
}

std::string RemoteFolderModel::Path(int item) const {
    std::string path;
    // Climbs to the root, putting each text in front: "2003\", "Backup\2003\", "D:\Backup\2003\".
    // A root's parent is -1, which ends the loop; an unknown item gives an empty path.
    for (int at = item; Valid(at); at = items_.at(at).parent) path = items_.at(at).text + "\\" + path;
    return path;
}

std::vector<int> RemoteFolderModel::Children(int item) const {
    std::vector<int> out;
    if (!Valid(item)) return out;
    for (int c : items_.at(item).children)
        if (!items_.at(c).placeholder) out.push_back(c);
    return out;
}

}  // namespace oku::backup
