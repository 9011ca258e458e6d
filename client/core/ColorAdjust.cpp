/*
 * Picks slider ranges and default colours by recorder model, reads and writes single colour values
 * in a camera record, and packs the record's colour block into a request. Models are matched by
 * their whole number, through three group lists or one by one. ColourRangesFor and
 * ApplyColourDefaults each have their own chain of cases, so a new model has to be entered in
 * both. Values are signed but lie in unsigned 32-bit fields, so they are cast on the way in and
 * out.
 */
#include "client/core/ColorAdjust.h"

#include <algorithm>

#include "common/core/RecorderConfigLayout.h"
#include "platform/Bytes.h"

namespace oku::client {

namespace {
// Nothing is masked off, so a number close to a listed one does not match: 0x10000300 is not in
// kG1.
template <size_t N>
bool In(uint32_t model, const uint32_t (&list)[N]) {
    return std::find(std::begin(list), std::end(list), model) != std::end(list);
}
constexpr uint32_t kG1[] = {0x10000000, 0x10000100, 0x10000200, 0x10000400};
constexpr uint32_t kG5[] = {0x50000000, 0x50000100, 0x50000200, 0x50000300, 0x50000400, 0x50006000,
                            0x50006100, 0x50006200, 0x50006300, 0x50006400, 0x50009480};
constexpr uint32_t kG6[] = {0x60000200, 0x60000300, 0x60000400, 0x60000500, 0x60000600};
}  // namespace

bool ModelInG1(uint32_t model) {
    return In(model, kG1);
}
bool ModelInG5(uint32_t model) {
    return In(model, kG5);
}
bool ModelInG6(uint32_t model) {
    return In(model, kG6);
}

ColourRanges ColourRangesFor(uint32_t model, bool pal) {
    struct Row {
        int a0, a1, b0, b1, d0, d1, e0, e1;
    };
    ColourRanges r;
    // A row gives the limits for brightness, contrast, hue and saturation; sharpness is 0 to 255
    // for every model.
    auto set = [&r](Row x) {
        r.min = {x.a0, x.b0, 0, x.d0, x.e0};
        r.max = {x.a1, x.b1, 255, x.d1, x.e1};
    };
    // PAL lowers the top of some brightness and contrast ranges to 243.
    const int palLimit = pal ? 243 : 255;
    // Disabled unless a branch enables it or calls reset(), which tells the dialog to leave the
    // slider's state alone.
    r.sharpnessEnabled = false;
    if (ModelInG1(model)) {
        set({-128, 127, 0, 255, -128, 127, 0, 255});
        r.sharpnessEnabled = true;
    } else if (model == 0x10000700 || model == 0x10001100) {
        set({0, 253, 0, palLimit, 0, 255, 0, 255});
        r.sharpnessEnabled.reset();
    } else if (model == 0x10001000) {
        set({0, 253, 0, palLimit, -128, 127, 0, 255});
        r.sharpnessEnabled.reset();
    } else if (model == 0x10000900) {
        set({0, 255, 1, 100, 1, 100, 0, 255});
    } else if (model == 0x10001200) {
        set({1, 255, 1, 63, 1, 127, 1, 63});
        r.sharpnessEnabled.reset();
    } else if (model == 0x20000000 || model == 0x20000100) {
        set({0, 253, 0, 255, 0, 255, 0, 255});
    } else if (model == 0x30000000) {
        set({128, 350, 0, 255, -128, 127, 0, 255});
    } else if (model == 0x30000100 || model == 0x30000200) {
        set({0, 255, 0, 255, 1, 255, 0, 255});
        r.hueEnabled = !pal;
    } else if (model == 0x40000000) {
        set({0, 100, 0, 100, 0, 100, 0, 100});
    } else if (ModelInG5(model)) {
        set({0, palLimit, 0, palLimit, 0, 255, 0, 255});
    } else if (ModelInG6(model)) {
        set({1, 100, 1, 100, 1, 100, 1, 100});
    } else {
        set({-128, 127, 0, 255, 0, 255, 0, 255});
    }
    return r;
}

bool ApplyColourDefaults(uint32_t model, RecordRef camera) {
    // Marks a value the model has no default for; the record's field is then left unwritten.
    constexpr int kKeep = 0x7FFFFFFF;
    // brightness, contrast, sharpness, hue, sixth, saturation
    std::array<int, 6> v;
    if (ModelInG1(model) || model == 0x10001000)
        v = {-40, 96, 0, 0, 90, 90};
    else if (model == 0x10000700 || model == 0x10001100)
        v = {128, 128, 128, 128, 128, 128};
    else if (model == 0x10000900)
        v = {110, 128, 0, 130, 234, 234};
    else if (model == 0x10001200)
        v = {128, 32, 2, 64, 0, 32};
    else if (model == 0x20000000 || model == 0x20000100)
        v = {127, 127, 0, 127, 127, 127};
    else if (model == 0x30000000)
        v = {-26, 127, kKeep, 0, kKeep, 105};
    else if (model == 0x30000100 || model == 0x30000200)
        v = {136, 142, 0, 128, kKeep, 128};
    else if (model == 0x40000000)
        v = {50, 60, 50, 50, kKeep, 50};
    else if (ModelInG5(model))
        v = {128, 128, 0, 128, 128, 128};
    else if (ModelInG6(model))
        v = {50, 50, 0, 50, 50, 50};
    else
        return false;
    // Reached only for a known model, so false means an unchanged record. The order is that of v,
    // with the sixth value at 322 before saturation at 326, so kColourOffsets cannot serve here.
    constexpr size_t offsets[6] = {306, 310, 314, 318, 322, 326};
    for (size_t i = 0; i < 6; ++i)
        if (v[i] != kKeep) camera.setU32(offsets[i], uint32_t(v[i]));
    return true;
}

// The cast restores the sign: -40 is stored as 0xFFFFFFD8 and read back as -40. kColourValues is a
// count and must not be passed.
int ColourValueOf(ConstRecordRef camera, ColourValue v) {
    return int32_t(camera.u32(kColourOffsets[size_t(v)]));
}

void SetColourValue(RecordRef camera, ColourValue v, int value) {
    camera.setU32(kColourOffsets[size_t(v)], uint32_t(value));
}

std::vector<uint8_t> ColorAdjustRequest(uint8_t camera, ConstRecordRef record) {
    std::vector<uint8_t> m(8 + camera_record::kColourBlockSize);
    // The length leaves out its own four bytes: 160 - 4 = 156.
    oku::bytes::storeLe32(m.data(), uint32_t(m.size() - 4));
    m[4] = 1;
    oku::bytes::storeLe16(m.data() + 5, kCodeColorAdjust);
    m[7] = camera;
    auto block = record.field(camera_record::kColourBlock, camera_record::kColourBlockSize);
    // If the record yields no block, the 152 bytes stay zero and the request keeps its size.
    if (!block.empty()) std::copy(block.begin(), block.end(), m.begin() + 8);
    return m;
}

}  // namespace oku::client
