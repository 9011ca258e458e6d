// Finds the resource numbers program code asks its skin for, so that a test can check them against
// the skin. Recognised forms (a literal number as the argument):
//   skin->string(149)  skin.layoutRect(301)  Get_SPosition(301, r)  skinString(149)
//   showMessageBox(parent, 149)  skin->bitmap(3019)  skin->image(3019)  skin->icon(3136)  skin->sound(3143)
// Files under client/, search/, backup/ and viewer/ ask their program's skin; any file may name its skins in
// a line "// skins: SearchSkin, BackupSkin". Files that name none are not checked.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace oku::skin::testing {

struct Lookup {
    enum Kind { String, Layout, Bitmap, Icon, Sound } kind;
    int id;
    int line;
};

const char* kindName(Lookup::Kind kind);

std::vector<Lookup> scanSource(std::string_view text);

// The skins a file asks: its "skins:" line, else by its folder (relative to the source root).
std::vector<std::string> skinsOf(const std::filesystem::path& relative, std::string_view text);

}  // namespace oku::skin::testing
