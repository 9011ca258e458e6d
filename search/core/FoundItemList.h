// The rows of the advanced search's found list and what a click on one of them means. Each row keeps
// the store position of the frame it found; a row is not added when its text equals the last row's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oku::search {

// Where a found frame lies in the store, as the reader reports and takes it back.
struct FoundItemPosition {
    uint8_t drive = 0;
    uint32_t set = 0;
    uint32_t entry = 0;
    bool operator==(const FoundItemPosition&) const = default;
};
static_assert(sizeof(FoundItemPosition) == 12);

// The times a row stands for, kept with the row: seconds of the day of its first and last frame (the
// same for a single frame) and its camera. -1: a row made without them.
struct FoundSpan {
    int start = -1;
    int end = -1;
    uint8_t camera = 0;
    bool IsPeriod() const { return end > start; }
    bool operator==(const FoundSpan&) const = default;
};

// What the list hands to its owner, the advanced search page.
class FoundItemOwner {
public:
    virtual ~FoundItemOwner() = default;
    virtual bool IsBusy() const = 0;
    virtual void ClearPlayToEnd() = 0;
    // click 1: a double click, 2: a right click, on the row's first column.
    virtual void OnFoundItem(uint8_t click, const std::string& text, int row) = 0;
};

class FoundItemList {
public:
    struct Row {
        std::string text;
        std::string detail;  // the second column
        FoundItemPosition position;
        FoundSpan span;
    };

    // Appends a row, unless the last row has the same text: then that row's index is returned.
    int AddItem(std::string_view text, const FoundItemPosition& position, std::string_view detail,
                const FoundSpan& span = {});
    void Clear() { rows_.clear(); }
    int Count() const { return int(rows_.size()); }
    // The row, or null outside the list.
    const Row* At(int row) const;

private:
    std::vector<Row> rows_;
};

// The two columns: a skin string and a width each.
struct FoundColumns {
    int title[2];
    int width[2];
};
// Motion search: "Cam & Time" 150 wide and "Detect Area" over the rest; event search: "Recorded Time"
// over the whole width and an untitled column of width 0.
FoundColumns FoundColumnsFor(bool motion, int clientWidth);

enum class FoundClick { DoubleLeft, Right };
// The click number handed to the owner (1 or 2), or 0 when the click is ignored: while the page is
// busy, when no row was hit, or outside the first column.
uint8_t FoundClickKind(FoundClick click, bool busy, int row, int column);

}  // namespace oku::search
