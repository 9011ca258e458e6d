// The table of 100 recorder sites, kept as the five site-list blocks of 20 rows each (row r is row
// r mod 20 of registry section 6 + r div 20). A row is in use when its type is not 0.
#pragma once

#include <cstddef>

#include "common/core/ClientRegistryBlocks.h"

namespace oku {

class KeyStore;

class SiteTable {
public:
    static constexpr int kRows = 100;
    static constexpr int kRowsPerList = 20;
    static constexpr int kLists = 5;

    // The row, or null outside 0-99.
    SiteRecord* row(int r);
    const SiteRecord* row(int r) const;

    // Where a row is stored: its registry section (6-10, or -1 outside 0-99) and its byte offset in
    // that section's block.
    static int sectionOfRow(int r);
    static size_t offsetOfRow(int r);

    // Reads the five blocks from the store as the other programs list them: a missing key leaves its
    // 20 rows empty. Returns the number of lists read.
    int load(KeyStore& store);

    SiteListBlock lists[kLists]{};
};

}  // namespace oku
