// Fixed-size records and small types that the stores, files and wire messages carry in the layout
// the recorders and the Windows programs use. Little-endian, packed where the layout needs it.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using COLORREF = uint32_t;

constexpr uint32_t WM_USER = 0x0400;

// Red sits in the low byte and the top byte stays zero: RGB(0x11, 0x22, 0x33) is 0x00332211. The
// three getters below undo this.
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

// Eight 16-bit fields leave no room for padding, so the record needs no packing.
struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;  // 0 = Sunday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

// The right and bottom edges lie outside the area: {10, 20, 110, 70} is 100 wide and 50 high.
// Nothing puts the edges in order, so a rectangle with right below left has a negative width.
struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const RECT&) const = default;
};
static_assert(sizeof(RECT) == 16);

struct POINT {
    int32_t x;
    int32_t y;
    bool operator==(const POINT&) const = default;
};
static_assert(sizeof(POINT) == 8);

struct SIZE {
    int32_t cx;
    int32_t cy;
};
static_assert(sizeof(SIZE) == 8);

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    // Signed because a negative height marks an image whose rows are stored from the top down.
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// This record depends on the packing: bfSize starts at offset 2 right after bfType. With natural
// alignment it would move to 4 and the record would grow from 14 to 16 bytes.
struct BITMAPFILEHEADER {
    uint16_t bfType;  // 'BM'
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};
static_assert(sizeof(BITMAPFILEHEADER) == 14);

// Blue comes first in memory, whereas a COLORREF stored little-endian starts with red. Copying one
// over the other would swap the two, so convert field by field.
struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);
#pragma pack(pop)

// The size checks alone would miss fields that changed places within the same total, so a few
// offsets are pinned as well.
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == 36);
static_assert(offsetof(BITMAPFILEHEADER, bfOffBits) == 10);

constexpr uint32_t BI_RGB = 0;
// The first character lands in the low byte, so the value reads as text in little-endian memory:
// 'M','J','P','G' gives 0x47504A4D. Each char passes through uint8_t first, because a negative
// char would otherwise be sign-extended and fill the bytes above it.
constexpr uint32_t MAKEFOURCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// These split a value that MAKELONG joins: MAKELONG(0x5678, 0x1234) is 0x12345678, with LOWORD
// 0x5678 and HIWORD 0x1234.
constexpr uint16_t LOWORD(uint32_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HIWORD(uint32_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
constexpr uint32_t MAKELONG(uint16_t lo, uint16_t hi) { return lo | (static_cast<uint32_t>(hi) << 16); }

// Registry value types, kept with each stored value.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
// These numbers are stored with the data, so they must keep their values; the gap after 1 is part
// of the numbering.
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

// Drive types as GetDriveType reports them.
constexpr uint32_t DRIVE_UNKNOWN = 0;
constexpr uint32_t DRIVE_NO_ROOT_DIR = 1;
constexpr uint32_t DRIVE_REMOVABLE = 2;
constexpr uint32_t DRIVE_FIXED = 3;
constexpr uint32_t DRIVE_REMOTE = 4;
constexpr uint32_t DRIVE_CDROM = 5;
