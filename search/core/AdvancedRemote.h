// The advanced search page's side of a remote search: the bodies of the requests it sends and the
// responses it reads (codes 1039 to 1067). Every length and count read is checked against the payload.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "libs/store/StoreRecords.h"
#include "platform/Win32Types.h"
#include "search/core/AdvancedSearch.h"

namespace oku::search {

enum AdvancedCode : uint16_t {
    kRaDayTree = 1039,
    kRaDays = 1040,
    kRaSelect = 1041,
    kRaDayMap = 1042,
    kRaKeyFrame = 1043,
    kRaKeyFrameAck = 1044,
    kRaFrame = 1045,
    kRaFrameAck = 1046,
    kRaRow = 1047,
    kRaRowAck = 1048,
    kRaMotionSearch = 1049,
    kRaPosition = 1050,
    kRaPlay = 1051,
    kRaPlayState = 1052,
    kRaSpeed = 1053,
    kRaFoundItem = 1057,
    kRaFoundItemDone = 1058,
    kRaGoto = 1059,
    kRaReset = 1061,
    kRaEventSearch = 1063,
    kRaSearchState = 1064,
    kRaReasonRadio = 1065,
    kRaClearList = 1067,
};

// 1049 after its mode byte: sensitivity, the time window, the view's frame rectangle and the areas in
// view pixels (1 to 3).
std::vector<uint8_t> MotionSearchBlock(uint32_t sensitivity, int startHour, int startMinute, int endHour,
                                       int endMinute, const RECT& frame, std::span<const RECT> areas);
// 1041 after year, month, day and camera: in the event kinds the grouping radio, time select and window.
std::vector<uint8_t> SelectEventBlock(uint16_t grouping, uint8_t timeSelect, int startHour, int startMinute,
                                      int endHour, int endMinute);
// 1063 after the grouping radio: the window.
std::vector<uint8_t> EventSearchBlock(int startHour, int startMinute, int endHour, int endMinute);
// 1057's body: the click, the row's times and its place.
std::vector<uint8_t> FoundItemBlock(uint8_t click, const FoundSpan& span, const FoundItemPosition& position);

// 1040: the recorded days and, per day, the cameras the tree lists.
struct AdvancedDay {
    uint16_t year = 0, month = 0, day = 0;
    std::array<uint8_t, 16> cameras{};
};
std::optional<std::vector<AdvancedDay>> ParseAdvancedDays(std::span<const uint8_t> payload);
// 1042: the day's 16 x 1,440 reason map, or an empty map when none is present.
std::optional<std::vector<uint8_t>> ParseAdvancedDayMap(std::span<const uint8_t> payload);
// 1045: the frame and, while searching, the areas that fired and the frame's place. Nothing for a
// malformed message or one with more than 3 area flags (it is dropped unacknowledged).
struct AdvancedFrame {
    uint32_t version = 0;
    tagFrameInfo info{};
    std::vector<uint8_t> payload;
    uint8_t side1[16]{}, side2[16]{};
    uint8_t hits = 0;  // bit i: area i fired
    FoundItemPosition position;
};
std::optional<AdvancedFrame> ParseAdvancedFrame(std::span<const uint8_t> payload, bool searching);
// 1047: a found row. Periodic rows with a positive duration are periods; the rest single frames.
struct AdvancedRow {
    FoundItemPosition position;
    FoundSpan span;
};
std::optional<AdvancedRow> ParseAdvancedRow(std::span<const uint8_t> payload, bool periodic, uint8_t camera);
// 1050: the second of the day the recorder stands on, when its status is 0 and the time is one.
std::optional<int> ParseAdvancedPosition(std::span<const uint8_t> payload);
// 1050 (status, then a time), 1052 (a state byte), 1064 (a result): the first field.
std::optional<uint16_t> ParseAdvancedU16(std::span<const uint8_t> payload);
std::optional<uint8_t> ParseAdvancedU8(std::span<const uint8_t> payload);

}  // namespace oku::search
