// The recorder "Motion" page without widgets: the 16 cameras' motion blocks (areas, rate, sensitivity,
// the same-setting switch) in the page's copy of the configuration, the area set of each camera the
// page edits in cells, and the area control's model the page drives. The widget (CDvrMotionPage) shows
// this state, forwards the operator's actions and talks to the main window's motion preview.
#pragma once

#include <array>
#include <cstdint>

#include "client/core/MotionAreas.h"
#include "client/core/SetupDriver.h"

namespace oku::client::setup {

enum DvrMotionControl : int {
    kIdcMotionCameraFirst = 3152,  // 3152-3167
    kIdcSameSetting = 3168,
    kIdcMotionArea = 3253,
    kIdcSensitivity = 3201,
    kIdcSensitivityText = 3203,
    kIdcRatePosition = 3202,
    kIdcRateText = 3472,
    kIdcAddArea = 3209,
    kIdcAddAll = 3399,
    kIdcDeleteArea = 3211,
    kIdcDeleteAll = 3400,
    kIdcMotionTest = 3213,
    kIdcMotionAdvanced = 3040,
};

// Offsets inside one camera's MotionBlock (camera record bytes 497-824).
namespace motion_block {
inline constexpr size_t kSameSetting = 0;  // camera 1's block only
inline constexpr size_t kAreaCount = 1;
inline constexpr size_t kRate = 2;         // 1-100
inline constexpr size_t kSensitivity = 3;  // 1-5
inline constexpr size_t kLeft = 4, kTop = 20, kRight = 36, kBottom = 52;
// Bytes 68 on (the outputs motion drives and their dwell) belong to the digital-output page.
inline constexpr size_t kEditedSize = 68;
}  // namespace motion_block

struct PreviewSize {
    int width = 352;
    int height = 240;
    bool operator==(const PreviewSize&) const = default;
};
// The area control's width for a recorder model: 320, 352 or 360 pixels.
int MotionAreaWidth(uint32_t model);
// The size of a camera's motion picture: by model, its resolution choice (camera record byte 133) and
// the video standard (PAL non-zero).
PreviewSize MotionPreviewSize(uint32_t model, uint8_t resolution, bool pal);
// Whether a camera can be chosen on the page.
bool MotionCameraOffered(uint32_t model, int camera, uint8_t inUse, int siteSpeed);

class DvrMotionPageCore : public RecorderPage {
public:
    using AreaSet = motion::MotionAreaSet;

    const Form& PageForm() const override;
    ConfigChangeFlags::Index FlagIndex() const override { return ConfigChangeFlags::kMotionPage; }
    unsigned Sections() const override { return kSendCameras; }
    // Bytes 0-67 of camera 1's block, 1-67 of the others'.
    std::vector<ByteRange> Ranges() const override;

    // The blocks into the area sets and the same-setting switch (after CopyIn). A stored count above
    // 16 is taken as 16.
    void Init();

    // The camera's stored values, limited to the sliders' ranges.
    int Sensitivity(int camera) const;
    int Rate(int camera) const;
    bool SameSetting() const { return m_bSameSetting != 0; }

    // A camera radio: false when it is the camera already chosen (nothing else changes then).
    bool SelectCamera(int camera);
    int Camera() const { return m_nCamera; }

    // The sliders: true when the chosen camera's value changed (the preview is to follow).
    bool SetSensitivity(int position);
    bool SetRatePosition(int position);

    void SetAddMode(bool on);
    void SetDeleteMode(bool on);
    // One area over the whole control (`width` x `height` pixels), or none.
    void AddAll(int width, int height);
    void DeleteAll();
    void SetSameSetting(bool on);

    // The control's areas into the chosen camera's set, in cells (what a test runs with).
    AreaSet TakeAreas();
    // Leaving the page after an edit: the sets into the blocks. A camera whose set is as it was loaded
    // keeps its block.
    void KillActive();

    const AreaSet& Areas(int camera) const { return m_AreaSets[size_t(camera)]; }
    motion::MotionAreaModel m_Area;  // the area control's state

private:
    RecordRef Block(int camera);
    ConstRecordRef Block(int camera) const;
    void CopyAreasToAllCameras();

    std::array<AreaSet, 16> m_AreaSets{};
    std::array<AreaSet, 16> m_Loaded{};
    uint8_t m_bSameSetting = 0;
    int m_nCamera = -1;
};

}  // namespace oku::client::setup
