/*
 * Holds the motion page's data between the recorder's configuration copy and the area control.
 * Init reads the areas of 16 cameras into m_AreaSets in cells; SelectCamera lends one set to
 * m_Area in pixels and takes the previous one back. Sensitivity and rate go straight into the
 * camera's block, while areas wait for KillActive. With m_bSameSetting on, the chosen camera's
 * values are copied to the others too. Init must run first, as it also fills m_Loaded, which
 * KillActive compares with.
 */
#include "client/core/MotionPageCore.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "common/core/RecorderConfigLayout.h"
#include "platform/Log.h"

namespace oku::client::setup {
namespace {

namespace mb = motion_block;
using motion::AreaRect;
using motion::kMaxAreas;

bool OneOf(uint32_t model, std::initializer_list<uint32_t> models) {
    return std::find(models.begin(), models.end(), model) != models.end();
}

// Models whose pictures are 320 pixels wide.
bool Narrow(uint32_t model) {
    return OneOf(model, {0x20000000, 0x20000100, 0x50000000, 0x50000100, 0x50000200, 0x50000300, 0x50000400,
                         0x50006000, 0x50006100, 0x50006200, 0x50006300, 0x50006400, 0x50009480});
}

}  // namespace

int MotionAreaWidth(uint32_t model) {
    if (Narrow(model)) return 320;
    return model == 0x40000000 ? 360 : 352;
}

PreviewSize MotionPreviewSize(uint32_t model, uint8_t resolution, bool pal) {
    // Full resolution doubles the width only; the height depends on pal, and only in the first two
    // groups. 0x30000100 at full with pal gives 704 x 282, while 0x40000000 stays at 240 lines.
    const bool full = resolution != 0;
    if (OneOf(model, {0x10000000, 0x10000100, 0x10000200, 0x10000400, 0x10000700, 0x10000900, 0x10001000,
                      0x10001100, 0x10001200, 0x60000200, 0x60000300, 0x60000400, 0x60000500, 0x60000600}))
        return {full ? 704 : 352, pal ? 288 : 240};
    if (OneOf(model, {0x30000100, 0x30000200})) return {full ? 704 : 352, pal ? 282 : 234};
    if (model == 0x40000000) return {full ? 720 : 360, 240};
    if (Narrow(model)) return {full ? 640 : 320, 240};
    return {352, 240};
}

bool MotionCameraOffered(uint32_t model, int camera, uint8_t inUse, int siteSpeed) {
    // This model offers the first camera alone, whatever inUse and siteSpeed say.
    if (model == 0x10001200) return camera == 0;
    return inUse != 0 && siteSpeed == 1;
}

const Form& DvrMotionPageCore::PageForm() const {
    // Every control of the page acts through the handlers below; none is bound by the form.
    static const Form form;
    return form;
}

std::vector<ByteRange> DvrMotionPageCore::Ranges() const {
    std::vector<ByteRange> out;
    for (size_t c = 0; c < kCameraCount; ++c) {
        // The same-setting byte is used here in camera 0's block only, so the other ranges start
        // at the area count.
        const size_t from = c == 0 ? mb::kSameSetting : mb::kAreaCount;
        out.push_back({BlockOfTag(kTagCameras), c * kCameraRecordSize + camera_record::kMotionBlock + from,
                       mb::kEditedSize - from});
    }
    return out;
}

RecordRef DvrMotionPageCore::Block(int camera) {
    return RecordRef(
        Copy().camera(camera).field(camera_record::kMotionBlock, camera_record::kMotionBlockSize));
}

ConstRecordRef DvrMotionPageCore::Block(int camera) const {
    return ConstRecordRef(
        Copy().camera(camera).field(camera_record::kMotionBlock, camera_record::kMotionBlockSize));
}

void DvrMotionPageCore::Init() {
    m_bSameSetting = Block(0).u8(mb::kSameSetting);
    for (int n = 0; n < kMaxAreas; ++n) {
        const RecordRef b = Block(n);
        AreaSet s;
        s.count = b.u8(mb::kAreaCount);
        if (s.count > kMaxAreas) {
            OKU_LOG_WARN("client", "motion page: camera %d holds %d areas; 16 are shown", n + 1,
                         int(s.count));
            s.count = kMaxAreas;
        }
        // Entries past the count are not read and stay zero, the form KillActive compares in, so
        // leftover bytes there do not look like an edit.
        for (int j = 0; j < s.count; ++j)
            s.SetArea(j, {b.u8(mb::kLeft + size_t(j)), b.u8(mb::kTop + size_t(j)),
                          b.u8(mb::kRight + size_t(j)), b.u8(mb::kBottom + size_t(j))});
        m_AreaSets[size_t(n)] = s;
    }
    // What KillActive compares with. A count cut to 16 is held here already cut, so the cut alone
    // causes no write.
    m_Loaded = m_AreaSets;
}

int DvrMotionPageCore::Sensitivity(int camera) const {
    return std::clamp(int(Block(camera).u8(mb::kSensitivity)), 1, 5);
}

int DvrMotionPageCore::Rate(int camera) const {
    return std::clamp(int(Block(camera).u8(mb::kRate)), 1, 100);
}

void DvrMotionPageCore::CopyAreasToAllCameras() {
    // Brings the chosen camera's own set up to date too, which is why the loop skips it.
    const AreaSet chosen = TakeAreas();
    for (int n = 0; n < kMaxAreas; ++n) {
        if (n == m_nCamera) continue;
        AreaSet& other = m_AreaSets[size_t(n)];
        other.count = chosen.count;
        for (int j = 0; j < chosen.Used(); ++j) other.SetArea(j, chosen.Area(j));
        other.ZeroUnused();
    }
}

DvrMotionPageCore::AreaSet DvrMotionPageCore::TakeAreas() {
    if (m_nCamera < 0) return {};
    AreaSet& s = m_AreaSets[size_t(m_nCamera)];
    // Overwrites the stored set with what the control holds, pixels turned to cells, so m_Area
    // must still show m_nCamera's areas.
    m_Area.GetAreas(s);
    return s;
}

bool DvrMotionPageCore::SelectCamera(int camera) {
    if (camera < 0 || camera >= kMaxAreas) return false;
    // Before m_nCamera changes: the copy takes the control's areas as those of m_nCamera. Picking
    // the same camera again does this and no more.
    if (m_bSameSetting && m_nCamera >= 0) CopyAreasToAllCameras();
    const int previous = m_nCamera;
    m_nCamera = camera;
    if (camera == previous) return false;
    if (previous >= 0) {
        m_Area.m_bEditEnabled = 0;
        m_Area.m_nMode = motion::kModeNone;
        m_Area.GetAreas(m_AreaSets[size_t(previous)]);
    }
    m_Area.CancelDrag();
    m_Area.m_nCamera = camera;
    m_Area.SetAreas(motion::CellsToPixels(m_AreaSets[size_t(camera)]));
    return true;
}

// The result speaks of the chosen camera only; the page counts as modified even when the value was
// the same.
bool DvrMotionPageCore::SetSensitivity(int position) {
    if (m_nCamera < 0) return false;
    const uint8_t value = uint8_t(std::clamp(position, 1, 5));
    const bool changed = value != Block(m_nCamera).u8(mb::kSensitivity);
    if (changed) Block(m_nCamera).setU8(mb::kSensitivity, value);
    if (m_bSameSetting)
        for (int n = 0; n < kMaxAreas; ++n) Block(n).setU8(mb::kSensitivity, value);
    m_bModified = 1;
    return changed;
}

bool DvrMotionPageCore::SetRatePosition(int position) {
    if (m_nCamera < 0) return false;
    // The position runs against the rate: position 1 stores 100, position 30 stores 71 and
    // position 100 stores 1.
    const uint8_t value = uint8_t(101 - std::clamp(position, 1, 100));
    const bool changed = value != Block(m_nCamera).u8(mb::kRate);
    if (changed) Block(m_nCamera).setU8(mb::kRate, value);
    if (m_bSameSetting)
        for (int n = 0; n < kMaxAreas; ++n) Block(n).setU8(mb::kRate, value);
    m_bModified = 1;
    return changed;
}

void DvrMotionPageCore::SetAddMode(bool on) {
    m_Area.m_bEditEnabled = on ? 1 : 0;
    m_Area.m_nMode = on ? motion::kModeAdd : motion::kModeNone;
    if (m_bSameSetting) CopyAreasToAllCameras();
    m_bModified = 1;
}

void DvrMotionPageCore::SetDeleteMode(bool on) {
    // m_bEditEnabled is left alone, as the control's delete does not look at it.
    m_Area.m_nMode = on ? motion::kModeDelete : motion::kModeNone;
    if (m_bSameSetting) CopyAreasToAllCameras();
    m_bModified = 1;
}

void DvrMotionPageCore::AddAll(int width, int height) {
    m_Area.m_nMode = motion::kModeNone;
    m_Area.m_bEditEnabled = 0;
    AreaSet all;
    all.count = 1;
    all.SetArea(0, {0, 0, width, motion::FullHeight(height)});
    // Must come before the copy below, which reads the areas back from the control. A 352 x 232
    // area is set 240 high and read back as 88 x 60 cells.
    m_Area.SetAreas(all);
    m_bModified = 1;
    if (m_bSameSetting) CopyAreasToAllCameras();
}

void DvrMotionPageCore::DeleteAll() {
    m_Area.m_nMode = motion::kModeNone;
    if (m_nCamera >= 0) m_AreaSets[size_t(m_nCamera)] = AreaSet{};
    // The control is emptied too, or the next TakeAreas would put its areas back into the stored
    // set.
    m_Area.SetAreas(AreaSet{});
    if (m_bSameSetting)
        for (AreaSet& s : m_AreaSets) s = AreaSet{};
    m_bModified = 1;
}

void DvrMotionPageCore::SetSameSetting(bool on) {
    m_bSameSetting = on ? 1 : 0;
    // Written at once, unlike the areas; turning it off leaves the cameras' values as they are.
    Block(0).setU8(mb::kSameSetting, m_bSameSetting);
    if (on && m_nCamera >= 0) {
        const AreaSet chosen = TakeAreas();
        const ConstRecordRef from = std::as_const(*this).Block(m_nCamera);
        const uint8_t rate = from.u8(mb::kRate), sensitivity = from.u8(mb::kSensitivity);
        for (int n = 0; n < kMaxAreas; ++n) {
            Block(n).setU8(mb::kRate, rate);
            Block(n).setU8(mb::kSensitivity, sensitivity);
            m_AreaSets[size_t(n)] = chosen;
        }
    }
    m_bModified = 1;
}

void DvrMotionPageCore::KillActive() {
    // Areas drawn since the last copy are only in the control until now.
    if (m_nCamera >= 0) TakeAreas();
    if (m_bSameSetting && m_nCamera >= 0) CopyAreasToAllCameras();
    // Only an edited page writes: a look at the areas changes no byte (a 58-cell bottom shown as the
    // picture's last line would come back as 60).
    if (!m_bModified) return;
    for (int n = 0; n < kMaxAreas; ++n) {
        AreaSet& s = m_AreaSets[size_t(n)];
        s.ZeroUnused();
        if (s == m_Loaded[size_t(n)]) continue;
        const RecordRef b = Block(n);
        b.setU8(mb::kAreaCount, uint8_t(s.Used()));
        // All 16 slots are written, so an area deleted from the set leaves no bytes behind in the
        // block.
        for (size_t j = 0; j < size_t(kMaxAreas); ++j) {
            const bool used = int(j) < s.Used();
            b.setU8(mb::kLeft + j, used ? uint8_t(s.left[j]) : 0);
            b.setU8(mb::kTop + j, used ? uint8_t(s.top[j]) : 0);
            b.setU8(mb::kRight + j, used ? uint8_t(s.right[j]) : 0);
            b.setU8(mb::kBottom + j, used ? uint8_t(s.bottom[j]) : 0);
        }
        m_Loaded[size_t(n)] = s;
    }
}

}  // namespace oku::client::setup
