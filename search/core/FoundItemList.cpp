/*
 * Rows are appended at the end or cleared together, so an index from AddItem holds until Clear;
 * the column and click rules are plain functions apart from the list.
 */
#include "search/core/FoundItemList.h"

#include <algorithm>

namespace oku::search {

int FoundItemList::AddItem(std::string_view text, const FoundItemPosition& position, std::string_view detail,
                           const FoundSpan& span) {
    // The repeat's position, detail and span are dropped. An equal text further up does not count.
    if (!rows_.empty() && rows_.back().text == text) return int(rows_.size()) - 1;
    rows_.push_back({std::string(text), std::string(detail), position, span});
    return int(rows_.size()) - 1;
}

const FoundItemList::Row* FoundItemList::At(int row) const {
    return row < 0 || row >= int(rows_.size()) ? nullptr : &rows_[size_t(row)];
}

FoundColumns FoundColumnsFor(bool motion, int clientWidth) {
    const int width = std::max(clientWidth, 0);
    // A client width of 100 gives 150 and 0, not a negative width.
    if (motion) return {{80, 82}, {150, std::max(width - 150, 0)}};
    return {{81, 0}, {width, 0}};
}

uint8_t FoundClickKind(FoundClick click, bool busy, int row, int column) {
    if (busy || row < 0 || column != 0) return 0;
    return click == FoundClick::DoubleLeft ? 1 : 2;
}

}  // namespace oku::search
