// SearchSkin's coordinate table: the search program builds one, reads its ints by position (0 to 2449,
// in member order) and drops it. A rectangle is four ints: x, y, width, height.
#pragma once

#include <cstdint>

class CCoordinates {
public:
    static constexpr int kCount = 2450;

    CCoordinates();
    CCoordinates(const CCoordinates&);
    CCoordinates& operator=(const CCoordinates&);
    virtual ~CCoordinates();

    // The int at `position` of the whole table; 0 outside it.
    int Value(int position) const;

    int m_Controls[600];  // 150 rectangles: the search window's controls
    int m_Areas[600];     // 150 rectangles: window areas and pop-up placements
    int m_Dialogs[1200];  // 300 rectangles: controls of the dialogs
    int m_Colours[50];    // COLORREF values
    // Entries the constructor does not fill are 0.
};

static_assert(sizeof(CCoordinates) == sizeof(void*) + 4 * CCoordinates::kCount);
