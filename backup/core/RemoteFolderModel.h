// The remote folder chooser's tree without widgets: the recorder's drives (response 2030) as roots,
// their folders (response 2032) below them, each folder with an empty placeholder child until it is
// opened, and the path of an item as the recorder spells it ("D:\Backup\2003\": drive first, every
// text followed by a backslash). Every opening asks the recorder again (request 2031).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backup/core/RemoteBackupMessages.h"

namespace oku::backup {

class RemoteFolderModel {
public:
    // Images of bitmap 149.
    enum Image : int { kClosedFolder = 2, kOpenFolder = 3, kRemovable = 4, kFixed = 5, kCdRom = 6 };

    struct Item {
        std::string text;  // "C:" or a folder name (code page 949)
        int image = 0;
        int selectedImage = 0;
        int parent = -1;
        std::vector<int> children;
        bool placeholder = false;
        bool expanded = false;
    };

    // The tree emptied; a root "%c:" with a placeholder child for every removable (2), fixed (3) or
    // CD-ROM (5) drive of the mask, in letter order. Other drive types are left out.
    void FillDrives(const RemoteDrives& drives);
    // An item opens (true) or closes (false). Opening remembers it and gives the path to ask for;
    // closing, a placeholder or an unknown item give nothing.
    std::optional<std::string> Expanding(int item, bool open);
    // The answer for the item being opened: its children replaced by the folders (sorted, each with a
    // placeholder); with none (or a non-zero status) it keeps no children. The item is then expanded.
    // Returns the item, -1 when no opening was waiting.
    int FillFolders(const RemoteFolders& folders);

    std::string Path(int item) const;
    bool Valid(int item) const { return items_.count(item) != 0; }
    const Item& At(int item) const { return items_.at(item); }
    const std::vector<int>& Roots() const { return roots_; }
    // Non-placeholder children of an item, in order.
    std::vector<int> Children(int item) const;

private:
    int Add(int parent, std::string text, int image, int selectedImage, bool placeholder = false);
    void Remove(int item);

    std::map<int, Item> items_;
    std::vector<int> roots_;
    int next_ = 1;
    int opening_ = -1;
};

}  // namespace oku::backup
