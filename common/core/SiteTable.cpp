/*
 * Maps one running row number onto several equal lists and loads each list from its own key store
 * section.
 */
#include "common/core/SiteTable.h"

#include "platform/KeyStore.h"

namespace oku {

SiteRecord* SiteTable::row(int r) {
    if (r < 0 || r >= kRows) return nullptr;
    // Division picks the list and the remainder the row within it.
    return &lists[r / kRowsPerList].rows[r % kRowsPerList];
}

const SiteRecord* SiteTable::row(int r) const {
    return const_cast<SiteTable*>(this)->row(r);
}

int SiteTable::sectionOfRow(int r) {
    return r < 0 || r >= kRows ? -1 : kSectionNetworkList + r / kRowsPerList;
}

size_t SiteTable::offsetOfRow(int r) {
    return r < 0 || r >= kRows ? 0 : static_cast<size_t>(r % kRowsPerList) * sizeof(SiteRecord);
}

int SiteTable::load(KeyStore& store) {
    int read = 0;
    for (int i = 0; i < kLists; ++i) {
        // Cleared first, so rows from an earlier load are dropped.
        lists[i] = {};
        if (store.readBlock(kRegistrySections[kSectionNetworkList + i].key, &lists[i], sizeof lists[i]))
            ++read;
    }
    return read;
}

}  // namespace oku
