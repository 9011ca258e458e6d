/*
 * Edits resolution and quality per camera on a private copy of the recorder's configuration.
 * Choose picks the camera that the setters work on, and the setters spread a value to the other
 * cameras where the same setting or the model calls for it. The slot's own configuration stays
 * untouched until Commit writes the edited bytes back and, if a camera value differs, builds the
 * request for the recorder.
 */
#include "client/core/TransferSetupModel.h"

#include "client/core/ColorAdjust.h"
#include "client/core/ConfigChangeRequest.h"

namespace oku::client {

namespace {
bool TwoSizeModel(uint32_t m) {
    return ModelInG1(m) || ModelInG6(m) || m == 0x10000700 || m == 0x10000900 || m == 0x10001000 ||
           m == 0x10001100;
}
}  // namespace

TransferSetupModel::TransferSetupModel(uint32_t model, uint8_t standard, const RecorderConfig& slot)
    : model_(model), standard_(standard), copy_(slot) {}

bool TransferSetupModel::ThreeSizes() const {
    return model_ == 0x40000000 || ModelInG5(model_);
}

// Standard 0 picks the 240-line family and 1 the 288-line family. Where a branch tests both and
// neither fits, control falls to the end and the three texts are empty; unused places are empty
// too.
std::array<std::string, 3> TransferSetupModel::ResolutionTexts() const {
    const bool ntsc = standard_ == 0, pal = standard_ == 1;
    if (TwoSizeModel(model_)) {
        if (ntsc) return {"352 x 240", "704 x 480", ""};
        if (pal) return {"352 x 288", "704 x 576", ""};
    } else if (model_ == 0x10001200) {
        if (ntsc) return {"352 x 240", "704 x 240", "704 x 480"};
        if (pal) return {"352 x 288", "704 x 288", "704 x 576"};
    } else if (model_ == 0x20000000 || model_ == 0x20000100) {
        return {"320 x 240", "640 x 480", ""};
    } else if (model_ == 0x30000100 || model_ == 0x30000200) {
        if (ntsc) return {"352 x 234", "704 x 468", ""};
        if (pal) return {"352 x 282", "704 x 564", ""};
    } else if (model_ == 0x40000000) {
        // This model tests only for standard 0, so any other value gets the 288-line texts.
        if (ntsc) return {"360 x 240", "720 x 240", "720 x 480"};
        return {"360 x 288", "720 x 288", "720 x 576"};
    } else if (ModelInG5(model_)) {
        return {"320 x 240", "640 x 240", "640 x 480"};
    }
    return {"", "", ""};
}

std::string TransferSetupModel::ListResolution(int camera) const {
    using Table = std::array<const char*, 6>;
    static constexpr Table kTwoHundred = {"320x240", "640x480", "320x240", "640x480", "704x240", "704x288"};
    static constexpr Table kThreeHundred = {"352x234", "704x468", "352x282", "704x564", "704x240", "704x288"};
    static constexpr Table kFourHundred = {"360x240", "720x240", "720x480", "360x288", "720x288", "720x576"};
    static constexpr Table kFiveHundred = {"320x240", "640x240", "640x480", "704x576", "704x240", "704x288"};
    static constexpr Table kOther = {"352x240", "704x480", "352x288", "704x576", "704x240", "704x288"};
    const Table* table = &kOther;
    // In the two-size tables the entries for standard 1 start at 2: standard 1 with resolution 1
    // reads index 3, "704x576" in kOther.
    size_t offset = standard_ == 1 ? 2 : 0;
    if (model_ == 0x20000000 || model_ == 0x20000100) {
        table = &kTwoHundred;
    } else if (model_ == 0x30000100 || model_ == 0x30000200) {
        table = &kThreeHundred;
    } else if (model_ == 0x40000000) {
        table = &kFourHundred;
        // Three sizes per standard move the second group to 3, so standard 1 with resolution 2
        // reads index 5, "720x576".
        offset = standard_ == 1 ? 3 : 0;
    } else if (ModelInG5(model_)) {
        table = &kFiveHundred;
        // These sizes do not depend on the standard, so the resolution is the index itself.
        offset = 0;
    }
    // A value from the recorder outside the table names no resolution.
    const size_t index = offset + Resolution(camera);
    return index < table->size() ? (*table)[index] : std::string();
}

bool TransferSetupModel::CameraInUse(int camera) const {
    return copy_.camera(camera).u8(kInUse) != 0;
}

uint8_t TransferSetupModel::Resolution(int camera) const {
    return copy_.camera(camera).u8(kResolution);
}

uint8_t TransferSetupModel::Quality(int camera) const {
    return copy_.camera(camera).u8(kQuality);
}

void TransferSetupModel::Choose(int camera) {
    // A camera out of range or not in use leaves the earlier choice standing.
    if (camera >= 0 && camera < int(kCameraCount) && CameraInUse(camera)) chosen_ = camera;
}

void TransferSetupModel::SetSameSetting(bool on) {
    // The flag is kept in camera 0's record and holds for all cameras.
    copy_.camera(0).setU8(kSameSetting, on ? 1 : 0);
    if (on && chosen_ >= 0)
        for (int c = 0; c < int(kCameraCount); ++c) {
            // Cameras not in use get the values as well. The chosen one is written with its own
            // values, so the loop needs no exception for it.
            copy_.camera(c).setU8(kResolution, Resolution(chosen_));
            copy_.camera(c).setU8(kQuality, Quality(chosen_));
        }
    // Switching the setting off marks both as well; the marks only make Commit compare, they do
    // not force a request.
    resolutionChanged_ = qualityChanged_ = true;
}

void TransferSetupModel::SetResolution(int index) {
    // The highest index is 2 for models with three sizes and 1 for the others; without a chosen
    // camera nothing is set.
    if (chosen_ < 0 || index < 0 || index > (ThreeSizes() ? 2 : 1)) return;
    copy_.camera(chosen_).setU8(kResolution, uint8_t(index));
    if (SameSetting()) {
        // The chosen camera already holds the new value, so switching the setting on again copies
        // it to every camera.
        SetSameSetting(true);
    } else if (model_ == 0x30000100 || model_ == 0x30000200) {
        // On these two models a resolution goes to all cameras even without the same setting,
        // while SetQuality has no such case.
        for (int c = 0; c < int(kCameraCount); ++c) copy_.camera(c).setU8(kResolution, uint8_t(index));
    }
    resolutionChanged_ = true;
}

void TransferSetupModel::SetQuality(int index) {
    if (chosen_ < 0 || index < 0 || index >= kQualityLevels) return;
    copy_.camera(chosen_).setU8(kQuality, uint8_t(index));
    if (SameSetting()) SetSameSetting(true);
    qualityChanged_ = true;
}

std::optional<std::vector<uint8_t>> TransferSetupModel::Commit(RecorderConfig& slot) const {
    // The comparison must come before the write-back, which makes both sides equal. It runs
    // against the slot as it is now, so values set back to what the slot holds give no request.
    bool changed = false;
    if (resolutionChanged_ || qualityChanged_)
        for (int c = 0; c < int(kCameraCount); ++c)
            changed = changed || Resolution(c) != slot.camera(c).u8(kResolution) ||
                      Quality(c) != slot.camera(c).u8(kQuality);
    // Only the bytes this dialog edits: a refresh that came in meanwhile keeps the rest.
    for (int c = 0; c < int(kCameraCount); ++c) {
        slot.camera(c).setU8(kResolution, Resolution(c));
        slot.camera(c).setU8(kQuality, Quality(c));
    }
    slot.camera(0).setU8(kSameSetting, copy_.camera(0).u8(kSameSetting));
    if (!changed) return std::nullopt;
    ConfigChangeFlags flags;
    flags.bytes[ConfigChangeFlags::kCameraPage] = 1;
    // The request is built from the slot after the write-back and so carries the new values.
    return BuildConfigChangeRequest(slot, kSendCameras, flags);
}

}  // namespace oku::client
