// What a skin library hands to the loader: its tables by number. Pictures, icons and sounds are Qt
// resources compiled into the same library under ":/<name>/"; these tables carry everything else.
// Each skin exports one entry point, extern "C" const oku::skin::SkinData* oku_<name>_data(), named
// after the skin so that two skins loaded into one process never bind to each other's symbols.
#pragma once

#include <cstdint>
#include <span>

namespace oku::skin {

// Texts are UTF-8.
struct StringEntry {
    int32_t id;
    const char* text;
};

// Items a combo box of a dialog starts with, in order.
struct ComboEntry {
    int32_t dialog;
    int32_t control;
    std::span<const char* const> items;
};

struct DialogEntry {
    int32_t id;
    const char* caption;  // "" for none
    int32_t controls;
};

struct MenuItemEntry {
    int32_t menu;
    const char* popup;
    const char* text;
    int32_t command;
};

// The string part of a version resource, in the order a version reader keeps them.
enum VersionField : int {
    kCompanyName,
    kFileDescription,
    kFileVersion,
    kInternalName,
    kLegalCopyright,
    kOriginalFileName,
    kProductName,
    kProductVersion,
    kComments,
    kLegalTrademarks,
    kPrivateBuild,
    kSpecialBuild,
    kVersionFieldCount
};

struct VersionBlock {
    const char* fields[kVersionFieldCount];
    uint16_t language;  // 0x0412
    uint16_t codePage;  // 949
};

struct SkinData {
    const char* name;  // "ClientSkin"; also the resource prefix ":/ClientSkin/"
    std::span<const StringEntry> strings;
    std::span<const ComboEntry> combos;
    std::span<const DialogEntry> dialogs;
    std::span<const MenuItemEntry> menus;
    VersionBlock version;
    // Copies the skin's coordinate table (CCoordinates) into out; returns its full length. Null for a
    // skin without one.
    int32_t (*coordinates)(int32_t* out, int32_t capacity);
};

}  // namespace oku::skin
