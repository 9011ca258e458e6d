/*
 * Edits the camera section of the page's configuration copy, one chosen camera at a time.
 * Configure reads the system section and builds the lists, Choose picks a camera and rebuilds the
 * form so that its bindings point into that camera's record, and the handlers then write through
 * those bindings or straight into the record. Writes that the same-setting rule covers are
 * repeated into the other records. m_bModified marks the copy as edited, and m_bHolidayChanged
 * widens what is written back and sent to the system section.
 */
#include "client/core/DvrCameraPageCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/core/PtzSetting.h"
#include "platform/Cp949.h"

namespace oku::client::setup {
namespace {

namespace cam = oku::camera_record;
namespace sys = oku::dvr_system;

// "Same Setting for all Cameras" copies the recording settings after the resolution and the whole
// schedule: record bytes 134-305.
constexpr size_t kSameFrom = 134;
constexpr size_t kSameSize = cam::kSchedule + cam::kScheduleDays * cam::kScheduleHours - kSameFrom;
// 306 - 134 = 172. If the schedule moves or changes size, the build stops here instead of the
// copied range shifting unnoticed.
static_assert(kSameSize == 172);
constexpr size_t kPtzSettingSize = 37;  // the pan/tilt block 459-494 and byte 495
// Skips the block's first byte, the pan/tilt use check, which has its own control. The byte at
// this offset is the protocol index.
constexpr size_t kPtzSettingAt = cam::kPtz + 1;
constexpr size_t kScheduleSize = size_t(schedule::kCells);
constexpr size_t kHolidaysSize = sys::kHolidayCount * sys::kHolidaySize;

// Makes the stored values behind a choice list: Iota(1, 8) gives 1 to 8, and a count of 0 gives an
// empty list.
std::vector<int64_t> Iota(int64_t first, int count) {
    std::vector<int64_t> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i);
    return v;
}

bool In(uint32_t v, std::initializer_list<uint32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// The item a stored value shows as: its own, else the nearer end of the list; -1 for an empty list.
int ShownItem(const FieldBinding& b, int64_t stored, bool& outside) {
    // With speeds 1-25, a stored 30 shows as item 24 and a stored 0 as item 0, both flagged as
    // outside. In an empty list nothing is found, so any value there is outside too.
    auto it = std::find(b.items.begin(), b.items.end(), stored);
    outside = it == b.items.end();
    if (b.items.empty()) return -1;
    if (!outside) return int(it - b.items.begin());
    // The choice lists are unbroken rising runs from Iota, so a value not found lies below the
    // first or above the last.
    return stored < b.items.front() ? 0 : int(b.items.size()) - 1;
}

}  // namespace

// The order of the strings matters: the item's position is the value stored in record byte 133.
std::vector<std::string> CameraResolutions(uint32_t model, bool ntsc) {
    if (In(model, {0x10000000, 0x10000100, 0x10000200, 0x10000400, 0x10000700, 0x10000900, 0x10001000,
                   0x10001100, 0x10001200, 0x60000200, 0x60000300, 0x60000400, 0x60000500, 0x60000600}))
        return ntsc ? std::vector<std::string>{"352x240", "704x240", "704x480"}
                    : std::vector<std::string>{"352x288", "704x288", "704x576"};
    if (In(model, {0x20000000, 0x20000100, 0x50000000, 0x50000100, 0x50000200, 0x50000300, 0x50000400,
                   0x50006000, 0x50006100, 0x50006200, 0x50006300, 0x50006400, 0x50009480}))
        return {"320x240", "640x240", "640x480"};
    if (model == 0x30000000) return {"320x240"};
    if (In(model, {0x30000100, 0x30000200}))
        return ntsc ? std::vector<std::string>{"352x234", "704x234", "704x468"}
                    : std::vector<std::string>{"352x282", "704x282", "704x564"};
    if (model == 0x40000000)
        return ntsc ? std::vector<std::string>{"360x240", "720x240", "720x480"}
                    : std::vector<std::string>{"360x288", "720x288", "720x576"};
    // With no strings the resolution control has no items: ShownItem gives -1 and Set refuses any
    // index.
    return {};
}

std::vector<std::string> CameraQualities(uint8_t capabilityA, uint8_t compression,
                                         const std::function<std::string(int)>& skinString) {
    // The capability wins over the compression kind, and its list has five items where the others
    // have six, so the same stored quality byte can mean a different item.
    if (capabilityA) return {skinString(124), "High", skinString(126), "Low", skinString(128)};
    const char* numbers[6];
    if (compression == 0) {
        const char* mjpeg[6] = {"85", "75", "65", "55", "45", "35"};
        std::copy(std::begin(mjpeg), std::end(mjpeg), numbers);
    } else if (compression == 1) {
        const char* wavelet[6] = {"10:1", " 20:1", " 40:1", "60:1", " 80:1", "100:1"};
        std::copy(std::begin(wavelet), std::end(wavelet), numbers);
    } else {
        return {};
    }
    std::vector<std::string> out(numbers, numbers + 6);
    // The first, fourth and sixth carry the words.
    const std::pair<size_t, int> words[] = {{0, 124}, {3, 126}, {5, 128}};
    // For MJPEG this gives "85(...)", "55(...)" and "35(...)" with the skin's words in the
    // brackets; the other three stay bare numbers.
    for (auto [i, id] : words) out[i] += "(" + skinString(id) + ")";
    return out;
}

const char* PtzProtocolName(unsigned index) {
    const auto& names = PtzSettingCore::ProtocolNames();
    return index < names.size() ? names[index].c_str() : nullptr;
}

// The copy must be filled first, since the standard, compression and use flags are read from it.
// The lists come before BuildForm because their sizes set the item counts of the choices.
void DvrCameraPageCore::Configure(const Slot& slot, const std::function<std::string(int)>& skinString) {
    m_Slot = slot;
    auto s = Copy().systemConfig();
    // 1 minus the video standard: 0 exactly for PAL.
    m_bNtsc = s.u8(sys::kVideoStandard) == 1 ? 0 : 1;
    m_bUvv = s.u8(sys::kUvvUse) != 0;
    m_Resolutions = CameraResolutions(slot.model, m_bNtsc != 0);
    m_Qualities = CameraQualities(slot.capabilityA, s.u8(sys::kCompression), skinString);
    for (size_t i = 0; i < kCameraCount; ++i) m_CameraUse[i] = Copy().camera(int(i)).u8(cam::kInUse);
    m_bSameSetting = Copy().camera(0).u8(cam::kSameForAll) != 0;
    // No camera is chosen after this, so the form holds just the same-setting check until Choose
    // succeeds.
    m_nCamera = -1;
    BuildForm();
}

// Replaces the flags Configure took from the copy; the copy's own use bytes are not written.
void DvrCameraPageCore::SetCameraUse(std::span<const uint8_t, kCameraCount> use) {
    std::copy(use.begin(), use.end(), m_CameraUse.begin());
}

std::vector<ByteRange> DvrCameraPageCore::Ranges() const {
    const int b = BlockOfTag(kTagCameras);
    // The same-setting switch is kept once, in the first camera's record, so its offset has no
    // RecordAt added.
    std::vector<ByteRange> out{{b, cam::kSameForAll, 1}};
    for (int c = 0; c < int(kCameraCount); ++c) {
        const size_t at = RecordAt(c);
        out.push_back({b, at + cam::kTitle, cam::kTitleSize});
        out.push_back({b, at + cam::kHidden, 1});
        out.push_back({b, at + cam::kRecording, cam::kRecordingSize});
        out.push_back({b, at + cam::kSchedule, kScheduleSize});
        out.push_back({b, at + cam::kPtz, cam::kPtzSize});
        out.push_back({b, at + cam::kPrePostFrames, cam::kPrePostFramesSize});
    }
    // The holiday list goes back into the slot's system section only when the advanced sheet changed it.
    if (m_bHolidayChanged) out.push_back({BlockOfTag(kTagSystem), sys::kHolidays, kHolidaysSize});
    return out;
}

void DvrCameraPageCore::AddChange(ConfigChangeFlags& flags, unsigned& sections) const {
    RecorderPage::AddChange(flags, sections);
    // This must follow the same flag as Ranges: one puts the holiday bytes back into the slot, the
    // other sends the section that holds them.
    if (m_bHolidayChanged) sections |= kSendSystem;
}

bool DvrCameraPageCore::CameraEnabled(int camera) const {
    // The range test comes first because it guards the index into m_CameraUse.
    if (camera < 0 || camera >= int(kCameraCount) || !m_CameraUse[size_t(camera)]) return false;
    // This model offers its first camera only.
    return !(m_Slot.model == 0x10001200 && camera > 0);
}

bool DvrCameraPageCore::ModeButtonEnabled(int control) const {
    // A control that is no mode button is refused through its mode of -1. The CPL button does have
    // a mode but is never enabled here.
    if (m_nCamera < 0 || ModeOfButton(control) < 0 || control == kIdcModeCpl) return false;
    if (m_Slot.model == 0x20000000 || m_Slot.model == 0x20000100)
        return control != kIdcModeSensor && control != kIdcModeMotionSensor;
    return true;
}

int DvrCameraPageCore::ModeOfButton(int control) const {
    using namespace schedule;
    switch (control) {
        case kIdcModeWatch:
            return kWatch;
        case kIdcModeContinuous:
            return kContinuous;
        case kIdcModeSensor:
            return kSensor;
        case kIdcModeMotion:
            return kMotion;
        case kIdcModeMotionSensor:
            return kMotionSensor;
        case kIdcModeEvent:
            // The event button's mode depends on the UVV use, which is why Choose brings the
            // stored event modes into line with the same flag.
            return EventMode(m_bUvv);
        case kIdcModeCpl:
            return kPos;
        default:
            return -1;
    }
}

bool DvrCameraPageCore::Choose(int camera) {
    // A refusal leaves the earlier camera and its form in place.
    if (!CameraEnabled(camera)) return false;
    // Must be set before the next two calls: BuildForm and Schedule both take the record from
    // m_nCamera.
    m_nCamera = camera;
    BuildForm();
    // The stored "Event" modes follow the recorder's UVV use.
    Schedule().NormaliseEvents(m_bUvv);
    return true;
}

void DvrCameraPageCore::BuildForm() {
    using K = FieldKind;
    const int b = BlockOfTag(kTagCameras);
    std::vector<FieldBinding> t;
    t.push_back({kIdcSameSetting, b, cam::kSameForAll, 1, K::kCheck});
    if (m_nCamera >= 0) {
        // Bindings hold offsets into the whole section, not into a record, so the table has to be
        // rebuilt for each camera chosen.
        const size_t at = RecordAt(m_nCamera);
        t.push_back({kIdcTitle, b, at + cam::kTitle, cam::kTitleSize, K::kText, 0, 0, {}, 0, 0, "Title"});
        t.push_back({kIdcHideScreen, b, at + cam::kHidden, 1, K::kCheck});
        t.push_back({kIdcResolution, b, at + 133, 1, K::kChoice, 0, 0, Iota(0, int(m_Resolutions.size()))});
        t.push_back({kIdcQuality, b, at + 134, 1, K::kChoice, 0, 0, Iota(0, int(m_Qualities.size()))});
        // Speed and the frame counts start at 1 while resolution and quality start at 0, so the
        // first speed item stores 1 and the first resolution item stores 0.
        t.push_back({kIdcSpeed, b, at + 135, 1, K::kChoice, 0, 0, Iota(1, SpeedCount())});
        t.push_back({kIdcPreFrames, b, at + 136, 1, K::kChoice, 0, 0, Iota(1, 8)});
        t.push_back({kIdcPostFrames, b, at + 137, 1, K::kChoice, 0, 0, Iota(1, 8)});
        t.push_back({kIdcPtzUse, b, at + cam::kPtz, 1, K::kCheck});
    }
    m_Form = Form(std::move(t));
}

std::span<uint8_t> DvrCameraPageCore::Record(int camera) {
    return Copy().section(kTagCameras).subspan(RecordAt(camera), kCameraRecordSize);
}

FormValues DvrCameraPageCore::ShownValues() const {
    FormValues v = Load();
    const auto cameras = Copy().section(kTagCameras);
    for (const FieldBinding& b : m_Form.Table()) {
        if (b.kind != FieldKind::kChoice) continue;
        bool outside = false;
        // Load's number for a choice is replaced by the item's index, the form in which Set takes
        // it back. The copy is only read.
        v[b.control].number = ShownItem(b, cameras[b.offset], outside);
    }
    return v;
}

std::vector<int> DvrCameraPageCore::OutOfRange() const {
    std::vector<int> out;
    if (m_nCamera < 0) return out;
    const auto cameras = Copy().section(kTagCameras);
    for (const FieldBinding& b : m_Form.Table()) {
        bool outside = false;
        if (b.kind == FieldKind::kChoice) ShownItem(b, cameras[b.offset], outside);
        if (outside) out.push_back(b.control);
    }
    // The protocol name and the schedule grid have no binding in the form, so they are checked
    // apart from the loop.
    if (!PtzProtocolName(ProtocolIndex())) out.push_back(kIdcProtocolName);
    const auto week = cameras.subspan(RecordAt(m_nCamera) + cam::kSchedule, kScheduleSize);
    if (std::any_of(week.begin(), week.end(), [](uint8_t m) { return !schedule::IsMode(m); }))
        out.push_back(kIdcScheduleGrid);
    return out;
}

// The first byte of the block that PtzSetting hands out; 0 while no camera is chosen.
uint8_t DvrCameraPageCore::ProtocolIndex() const {
    return m_nCamera < 0 ? 0 : Copy().camera(m_nCamera).u8(kPtzSettingAt);
}

std::string DvrCameraPageCore::ProtocolName() const {
    const char* name = PtzProtocolName(ProtocolIndex());
    return name ? name : "";
}

schedule::WeekSchedule DvrCameraPageCore::Schedule() {
    // Falls back to the first camera so that the view always covers a real record. SetScheduleMode
    // checks for a chosen camera before it writes through it.
    const int c = std::max(m_nCamera, 0);
    return schedule::WeekSchedule(Record(c).subspan<cam::kSchedule, kScheduleSize>());
}

// The offset is relative to a record, and a camera must be chosen. Cameras not in use receive the
// bytes as well.
void DvrCameraPageCore::CopyToOthers(size_t offset, size_t size) {
    const auto from = Record(m_nCamera).subspan(offset, size);
    for (int c = 0; c < int(kCameraCount); ++c)
        if (c != m_nCamera) std::memcpy(Record(c).data() + offset, from.data(), size);
}

bool DvrCameraPageCore::Set(int control, const FieldValue& value) {
    // Handled before the binding lookup because this switch also works while no camera is chosen.
    if (control == kIdcSameSetting) {
        m_bSameSetting = value.number != 0;
        Record(0)[cam::kSameForAll] = m_bSameSetting;
        // Switching on spreads the chosen camera's bytes 134-305 at once. Titles, resolution and
        // pan/tilt settings stay separate, and switching off restores nothing.
        if (m_bSameSetting && m_nCamera >= 0) CopyToOthers(kSameFrom, kSameSize);
        m_bModified = 1;
        return true;
    }
    const FieldBinding* b = m_nCamera < 0 ? nullptr : m_Form.Binding(control);
    if (!b) return false;
    auto cameras = Copy().section(kTagCameras);
    switch (b->kind) {
        case FieldKind::kCheck:
            cameras[b->offset] = value.number ? 1 : 0;
            break;
        case FieldKind::kChoice:
            // The value is an item index, not the byte to store: index 4 of the speed list stores
            // 5.
            if (value.number < 0 || size_t(value.number) >= b->items.size()) return false;
            cameras[b->offset] = uint8_t(b->items[size_t(value.number)]);
            break;
        case FieldKind::kText: {
            auto text = FieldTextFromEdit(value.text, kTitleChars + 1);
            // Returns at once because SetTitleBytes marks the change itself and a title is not
            // copied to other cameras.
            return text && SetTitleBytes(*text);
        }
        default:
            return false;
    }
    // Back from a section offset to a record offset, which CopyToOthers needs.
    const size_t inRecord = b->offset - RecordAt(m_nCamera);
    // Some models record every camera at one resolution.
    const bool sharedResolution = m_Slot.model == 0x30000100 || m_Slot.model == 0x30000200;
    // Resolution lies just before the range copied when the switch goes on, so it spreads only
    // when it is picked anew.
    if (control == kIdcResolution && (m_bSameSetting || sharedResolution)) CopyToOthers(inRecord, 1);
    if ((control == kIdcQuality || control == kIdcSpeed || control == kIdcPreFrames ||
         control == kIdcPostFrames) &&
        m_bSameSetting)
        CopyToOthers(inRecord, 1);
    m_bModified = 1;
    return true;
}

bool DvrCameraPageCore::SetTitleBytes(const std::string& cp949) {
    if (m_nCamera < 0) return false;
    // Characters of this code page take one or two bytes, so the cut to 16 bytes is left to
    // cp949PrefixLength.
    const size_t n = cp949PrefixLength(cp949, kTitleChars);
    auto field = Record(m_nCamera).subspan(cam::kTitle, cam::kTitleSize);
    // Cleared first so that no tail of a longer old title remains behind a shorter one.
    std::fill(field.begin(), field.end(), uint8_t(0));
    std::memcpy(field.data(), cp949.data(), n);
    m_bModified = 1;
    return true;
}

int DvrCameraPageCore::SetScheduleMode(int buttonControl, const schedule::CellRange& range) {
    const int mode = ModeOfButton(buttonControl);
    if (m_nCamera < 0 || mode < 0) return 0;
    const int n = Schedule().Set(range, uint8_t(mode));
    // Nothing set means nothing modified, and the other cameras are left alone.
    if (!n) return 0;
    // The whole week is copied, not just the selected cells, so schedules that differed before
    // become equal. The returned count still covers the chosen camera alone.
    if (m_bSameSetting) CopyToOthers(cam::kSchedule, kScheduleSize);
    m_bModified = 1;
    return n;
}

std::array<uint8_t, 37> DvrCameraPageCore::PtzSetting() const {
    std::array<uint8_t, kPtzSettingSize> out{};
    // Without a chosen camera the dialog's block is all zeros.
    if (m_nCamera < 0) return out;
    auto r = Copy().section(kTagCameras).subspan(RecordAt(m_nCamera) + kPtzSettingAt, kPtzSettingSize);
    std::copy(r.begin(), r.end(), out.begin());
    return out;
}

void DvrCameraPageCore::ApplyPtzSetting(std::span<const uint8_t, 37> bytes) {
    if (m_nCamera < 0) return;
    // Goes to the chosen camera alone, even with the same-setting switch on.
    std::memcpy(Record(m_nCamera).data() + kPtzSettingAt, bytes.data(), bytes.size());
    m_bModified = 1;
}

std::span<const uint8_t> DvrCameraPageCore::Holidays() const {
    return Copy().section(kTagSystem).subspan(sys::kHolidays, kHolidaysSize);
}

void DvrCameraPageCore::ApplyHolidays(std::span<const uint8_t, kHolidaysSize> list) {
    std::memcpy(Copy().section(kTagSystem).data() + sys::kHolidays, list.data(), list.size());
    m_bModified = 1;
    // Makes Ranges and AddChange include the system section, which this page otherwise leaves out.
    m_bHolidayChanged = 1;
}

void DvrCameraPageCore::ApplyPrePostFrames(std::span<const uint8_t, kDvrCameraConfigSize> cameras) {
    for (int c = 0; c < int(kCameraCount); ++c) {
        const size_t at = RecordAt(c) + cam::kPrePostFrames;
        // Both sides use the same layout, so one offset serves for source and target. Only the
        // pre/post bytes are taken; other differences in the sheet's copy are ignored.
        std::memcpy(Record(c).data() + cam::kPrePostFrames, cameras.data() + at, cam::kPrePostFramesSize);
    }
    m_bModified = 1;
}

}  // namespace oku::client::setup
