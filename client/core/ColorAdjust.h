// The colour adjust dialog's rules without its widgets: the slider ranges and DEFAULT values by
// recorder model, and the code-150 request carrying a camera's colour block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "client/core/LiveCodes.h"
#include "common/core/RecordRef.h"

namespace oku::client {

// The five shown values in slider order A-E, with their offsets in a CameraRecord; the sixth (322) is
// not shown.
enum ColourValue : int { kBrightness = 0, kContrast, kSharpness, kHue, kSaturation, kColourValues };
inline constexpr std::array<size_t, kColourValues> kColourOffsets = {306, 310, 314, 318, 326};
inline constexpr size_t kColourSixth = 322;

bool ModelInG1(uint32_t model);
bool ModelInG5(uint32_t model);
bool ModelInG6(uint32_t model);

struct ColourRanges {
    std::array<int, kColourValues> min{};
    std::array<int, kColourValues> max{};
    // Sharpness: enabled, disabled, or left as it was (nullopt).
    std::optional<bool> sharpnessEnabled;
    bool hueEnabled = true;
};
ColourRanges ColourRangesFor(uint32_t model, bool pal);

// Writes the model's DEFAULT values into a camera's record; false when the model has none.
bool ApplyColourDefaults(uint32_t model, RecordRef camera);

int ColourValueOf(ConstRecordRef camera, ColourValue v);
void SetColourValue(RecordRef camera, ColourValue v, int value);

// Code 150 (160 bytes): camera, then its 152-byte colour block.
std::vector<uint8_t> ColorAdjustRequest(uint8_t camera, ConstRecordRef record);

}  // namespace oku::client
