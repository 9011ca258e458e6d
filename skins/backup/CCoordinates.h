// BackupSkin's coordinate table: the backup program builds one, reads its ints by position (0 to 239,
// in member order) and drops it. A rectangle is four ints: x, y, width, height.
#pragma once

#include <cstdint>

class CCoordinates {
public:
    static constexpr int kCount = 240;

    CCoordinates();
    CCoordinates(const CCoordinates&);
    CCoordinates& operator=(const CCoordinates&);
    virtual ~CCoordinates();

    // The int at `position` of the whole table; 0 outside it.
    int Value(int position) const;

    int m_Controls[120];  // 30 rectangles: the backup window's controls
    int m_Window[120];    // 30 rectangles: window size and metrics
    // Entries the constructor does not fill are 0.
};

static_assert(sizeof(CCoordinates) == sizeof(void*) + 4 * CCoordinates::kCount);
