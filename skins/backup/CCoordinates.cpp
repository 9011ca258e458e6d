#include "skins/backup/CCoordinates.h"

#include "skins/SkinTables.h"

namespace {

using oku::skin::RectValue;

// The backup window's controls, in the order the window places them.
constexpr RectValue kControls[] = {
    {0, 29, 37, 79, 12},    {1, 279, 37, 105, 12},  {2, 27, 55, 237, 242},   {3, 290, 93, 97, 20},
    {4, 396, 94, 60, 20},   {5, 290, 138, 97, 20},  {6, 396, 138, 60, 20},   {7, 290, 192, 85, 20},
    {8, 291, 237, 54, 21},  {9, 100, 310, 70, 15},  {10, 278, 311, 166, 20}, {11, 454, 310, 54, 21},
    {12, 32, 394, 80, 23},  {13, 131, 394, 80, 23}, {14, 330, 394, 80, 23},  {15, 429, 394, 80, 23},
    {16, 225, 393, 93, 30}, {17, 17, 471, 81, 24},  {18, 114, 471, 81, 24},  {19, 444, 471, 81, 24},
    {20, 26, 341, 489, 20}, {21, 26, 362, 489, 20}, {22, 80, 437, 380, 20},  {23, 347, 471, 81, 24},
};

// 0: the window's width and height; 1: its place and size as the program keeps them; 2: two font
// heights (second and fourth ints) for the schedule grid.
constexpr RectValue kWindow[] = {
    {0, 0, 0, 542, 510},
    {1, 7, 7, 542, 510},
    {2, 0, 11, 0, 12},
};

}  // namespace

CCoordinates::CCoordinates() : m_Controls{}, m_Window{} {
    oku::skin::storeRects(m_Controls, kControls);
    oku::skin::storeRects(m_Window, kWindow);
}

CCoordinates::CCoordinates(const CCoordinates&) = default;
CCoordinates& CCoordinates::operator=(const CCoordinates&) = default;
CCoordinates::~CCoordinates() = default;

int CCoordinates::Value(int position) const {
    if (position < 0 || position >= kCount) return 0;
    return position < 120 ? m_Controls[position] : m_Window[position - 120];
}

extern "C" int32_t oku_BackupSkin_coordinates(int32_t* out, int32_t capacity) {
    CCoordinates c;
    if (out)
        for (int32_t i = 0; i < capacity && i < CCoordinates::kCount; ++i) out[i] = c.Value(i);
    return CCoordinates::kCount;
}
