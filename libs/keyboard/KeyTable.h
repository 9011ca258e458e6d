// The on-screen keyboard's key table: where every key lies in the window, what it yields, where its
// face and lit image are drawn and what it is labelled. The hit test reads it, and so does the resource
// generator that draws the keyboard's pictures, so the pictures and the keys cannot drift apart.
// Plain C++ without Qt: the generator compiles it as it is.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace oku::keyboard {

// Client size of the keyboard window and its fixed place on the screen.
inline constexpr int kWidth = 636;
inline constexpr int kHeight = 275;
inline constexpr int kScreenX = 150;
inline constexpr int kScreenY = 430;
// Pitch of the character keys, and the size of an ordinary key's face.
inline constexpr int kPitch = 42;

// What the hit test yields: virtual-key codes. Character keys yield their own (kCharRows).
enum Code : uint8_t {
    kNoKey = 0,
    kBackspace = 8,
    kTab = 9,
    kEnter = 13,
    kShift = 16,
    kCtrl = 17,
    kCapsLock = 20,
    kHanEng = 21,  // Korean/English switch
    kEsc = 27,
    kSpace = 32,
};

// The keyboard's pictures by resource number.
enum Bitmap : int {
    kEnglishPicture = 14002,
    kKoreanPicture = 14003,
    kBackspaceLit = 14004,
    kCapsLockLit = 14005,
    kEnterLit = 14006,
    kHanEngLit = 14007,
    kAltLit = 14008,
    kCtrlLeftLit = 14009,
    kShiftLeftLit = 14010,
    kTabRightLit = 14011,
    kKeyLit = 14012,  // an ordinary key, lit: a blank face
    kCtrlRightLit = 14013,
    kShiftRightLit = 14014,
    kTabLeftLit = 14015,
    kSpaceLit = 14016,
};
inline constexpr int kFirstBitmap = 14002;
inline constexpr int kBitmapCount = 15;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    constexpr bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

enum class Side : uint8_t { None, Left, Right };

// A character key. Jamo are the Korean picture's letters (two-set layout); 0 on keys without.
struct CharKey {
    char normal;
    char shifted;
    uint8_t vk;  // virtual-key code of the US layout
    char32_t jamo;
    char32_t jamoShifted;
};

// A row of character keys. Index i is hit at x in [hitX0 + 42 i, hitX0 + 42 i + 41]; its face (and its
// lit image) lies at (faceX0 + 42 i, faceY).
struct CharRow {
    int top, bottom;  // client y, both inclusive
    int hitX0;
    int faceX0, faceY;
    std::span<const CharKey> keys;
};

// A key other than a character key: its hit area (client, inclusive), what it yields, its face (where
// its lit image goes) and its label.
struct SpecialKey {
    int left, right, top, bottom;
    uint8_t code;  // kNoKey for Alt, which only lights
    Side side;
    bool alt;
    int litBitmap;  // 0: no lit image
    Rect face;
    const char* label;  // UTF-8
};

namespace detail {

inline constexpr CharKey kNumberKeys[] = {
    {'`', '~', 0xC0, 0, 0}, {'1', '!', '1', 0, 0},   {'2', '@', '2', 0, 0}, {'3', '#', '3', 0, 0},
    {'4', '$', '4', 0, 0},  {'5', '%', '5', 0, 0},   {'6', '^', '6', 0, 0}, {'7', '&', '7', 0, 0},
    {'8', '*', '8', 0, 0},  {'9', '(', '9', 0, 0},   {'0', ')', '0', 0, 0}, {'-', '_', 0xBD, 0, 0},
    {'=', '+', 0xBB, 0, 0}, {'\\', '|', 0xDC, 0, 0},
};
inline constexpr CharKey kQKeys[] = {
    {'q', 'Q', 'Q', U'ㅂ', U'ㅃ'}, {'w', 'W', 'W', U'ㅈ', U'ㅉ'}, {'e', 'E', 'E', U'ㄷ', U'ㄸ'},
    {'r', 'R', 'R', U'ㄱ', U'ㄲ'}, {'t', 'T', 'T', U'ㅅ', U'ㅆ'}, {'y', 'Y', 'Y', U'ㅛ', U'ㅛ'},
    {'u', 'U', 'U', U'ㅕ', U'ㅕ'}, {'i', 'I', 'I', U'ㅑ', U'ㅑ'}, {'o', 'O', 'O', U'ㅐ', U'ㅒ'},
    {'p', 'P', 'P', U'ㅔ', U'ㅖ'}, {'[', '{', 0xDB, 0, 0},        {']', '}', 0xDD, 0, 0},
};
inline constexpr CharKey kAKeys[] = {
    {'a', 'A', 'A', U'ㅁ', U'ㅁ'}, {'s', 'S', 'S', U'ㄴ', U'ㄴ'}, {'d', 'D', 'D', U'ㅇ', U'ㅇ'},
    {'f', 'F', 'F', U'ㄹ', U'ㄹ'}, {'g', 'G', 'G', U'ㅎ', U'ㅎ'}, {'h', 'H', 'H', U'ㅗ', U'ㅗ'},
    {'j', 'J', 'J', U'ㅓ', U'ㅓ'}, {'k', 'K', 'K', U'ㅏ', U'ㅏ'}, {'l', 'L', 'L', U'ㅣ', U'ㅣ'},
    {';', ':', 0xBA, 0, 0},        {'\'', '"', 0xDE, 0, 0},
};
inline constexpr CharKey kZKeys[] = {
    {'z', 'Z', 'Z', U'ㅋ', U'ㅋ'}, {'x', 'X', 'X', U'ㅌ', U'ㅌ'}, {'c', 'C', 'C', U'ㅊ', U'ㅊ'},
    {'v', 'V', 'V', U'ㅍ', U'ㅍ'}, {'b', 'B', 'B', U'ㅠ', U'ㅠ'}, {'n', 'N', 'N', U'ㅜ', U'ㅜ'},
    {'m', 'M', 'M', U'ㅡ', U'ㅡ'}, {',', '<', 0xBC, 0, 0},        {'.', '>', 0xBE, 0, 0},
    {'/', '?', 0xBF, 0, 0},
};

}  // namespace detail

inline constexpr std::array<CharRow, 4> kCharRows = {{
    {65, 104, 5, 3, 62, detail::kNumberKeys},
    {105, 144, 60, 61, 103, detail::kQKeys},
    {145, 184, 73, 73, 146, detail::kAKeys},
    {185, 224, 95, 96, 187, detail::kZKeys},
}};

// The Korean/English switch takes the one-key gap between the space bar and the right Ctrl key; its lit
// image lies over that gap.
inline constexpr std::array<SpecialKey, 13> kSpecialKeys = {{
    {5, 40, 23, 64, kEsc, Side::None, false, 0, {3, 21, 40, 39}, "Esc"},
    {593, 634, 65, 104, kBackspace, Side::None, false, kBackspaceLit, {591, 62, 42, 42}, "\u2190"},
    {0, 59, 105, 144, kTab, Side::Left, false, kTabLeftLit, {3, 105, 58, 42}, "Tab"},
    {564, 605, 105, 144, kTab, Side::Right, false, kTabRightLit, {565, 105, 68, 42}, "Tab"},
    {0, 72, 145, 184, kCapsLock, Side::None, false, kCapsLockLit, {3, 145, 70, 42}, "Caps Lock"},
    {536, 632, 145, 184, kEnter, Side::None, false, kEnterLit, {535, 145, 98, 42}, "Enter"},
    {0, 94, 185, 224, kShift, Side::Left, false, kShiftLeftLit, {3, 187, 93, 42}, "Shift"},
    {515, 634, 185, 224, kShift, Side::Right, false, kShiftRightLit, {516, 187, 117, 42}, "Shift"},
    {0, 79, 225, 279, kCtrl, Side::Left, false, kCtrlLeftLit, {3, 230, 79, 42}, "Ctrl"},
    {80, 149, 225, 279, kNoKey, Side::None, true, kAltLit, {82, 230, 70, 42}, "Alt"},
    {150, 504, 225, 279, kSpace, Side::None, false, kSpaceLit, {153, 230, 354, 42}, ""},
    {505, 547, 225, 279, kHanEng, Side::None, false, kHanEngLit, {506, 230, 42, 42}, "\ud55c/\uc601"},
    {548, 629, 225, 279, kCtrl, Side::Right, false, kCtrlRightLit, {547, 230, 85, 42}, "Ctrl"},
}};

// The title line the picture carries (the window has no caption), and the edit box, in client
// coordinates.
inline constexpr Rect kTitleBar{0, 0, kWidth, 20};
inline constexpr const char* kTitle = "KeyBoard";
inline constexpr Rect kEditBox{70, 30, 130, 20};

// The special key whose lit image is `bitmap`; null for none.
inline constexpr const SpecialKey* specialByBitmap(int bitmap) {
    if (bitmap == 0) return nullptr;
    for (const SpecialKey& k : kSpecialKeys)
        if (k.litBitmap == bitmap) return &k;
    return nullptr;
}

// Size of a picture by number; {0, 0} for a number that is not the keyboard's.
inline constexpr Rect bitmapSize(int bitmap) {
    if (bitmap == kEnglishPicture || bitmap == kKoreanPicture) return {0, 0, kWidth, kHeight};
    if (bitmap == kKeyLit) return {0, 0, kPitch, kPitch};
    if (const SpecialKey* k = specialByBitmap(bitmap)) return {0, 0, k->face.w, k->face.h};
    return {};
}

}  // namespace oku::keyboard
