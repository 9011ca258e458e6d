// The transmission set-up dialog's rules without its widgets: per camera the picture resolution and
// quality (CameraRecord bytes 133 and 134) on a copy of the slot's camera section, the texts the model
// and video standard give them, and what goes back after OK.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/core/RecorderConfig.h"

namespace oku::client {

class TransferSetupModel {
public:
    static constexpr size_t kResolution = 133, kQuality = 134, kInUse = 130, kSameSetting = 1;
    static constexpr int kQualityLevels = 5;

    TransferSetupModel(uint32_t model, uint8_t standard, const RecorderConfig& slot);

    // 0x40000000 and G5 offer three resolutions, every other model two.
    bool ThreeSizes() const;
    // The resolution radios' texts; an empty text keeps the template's.
    std::array<std::string, 3> ResolutionTexts() const;
    // The list's resolution text of a camera; empty for a value outside the model's table.
    std::string ListResolution(int camera) const;

    bool CameraInUse(int camera) const;
    uint8_t Resolution(int camera) const;
    uint8_t Quality(int camera) const;
    bool SameSetting() const { return copy_.camera(0).u8(kSameSetting) != 0; }
    int Chosen() const { return chosen_; }  // -1 before a camera is chosen

    void Choose(int camera);
    void SetSameSetting(bool on);
    void SetResolution(int index);
    void SetQuality(int index);

    // After OK: the edited bytes go into the slot's camera section. The camera-section request
    // (code 170, flags 0, 1, 0, 0, 0, 0, 0) when a resolution or quality differs from the slot's, else
    // nothing.
    std::optional<std::vector<uint8_t>> Commit(RecorderConfig& slot) const;

private:
    uint32_t model_;
    uint8_t standard_;
    RecorderConfig copy_;
    int chosen_ = -1;
    bool resolutionChanged_ = false;
    bool qualityChanged_ = false;
};

}  // namespace oku::client
