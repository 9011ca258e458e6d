/*
 * Ties the controls of the recorder's system page to bytes of the system section and the camera
 * records. The form table depends on the recorder model, so SetRecorder builds it anew. Values
 * reach the screen through Shown, which moves numbers a list does not hold into its range and
 * reports their controls; StoreShown then holds back those the operator left as shown, so its
 * Shown call has to see the same working copy. Bandwidth and reboot time have no binding and go
 * through their own getters and setters. States works out from the working copy and the model
 * which controls are open.
 */
#include <algorithm>
#include <cstdio>

#include "client/core/SetupDriver.h"
#include "platform/Bytes.h"

namespace oku::client::setup {
namespace {

namespace d = oku::dvr_system;
namespace cr = oku::camera_record;
constexpr int kSystem = BlockOfTag(kTagSystem);
// The system switches (section 1 bytes 1648-1661).
constexpr size_t kBandwidth = 1648, kRebootUse = 1649, kRebootDay = 1650, kRebootTime = 1651,
                 kWatchdog = 1654, kAutoShutdown = 1655, kOverwrite = 1656, kShowRecordStatus = 1657,
                 kShowCameraLocation = 1658, kInitialDisplay = 1659, kAutoSwitch = 1660,
                 kIdPasswordUse = 1661;
constexpr int kCameras = BlockOfTag(kTagCameras);

// Models offered the six screen splits 1, 4, 6, 9, 10 and 16; InitialDisplayItems looks here
// before it tries kSplitFour.
constexpr uint32_t kSplitSix[] = {0x10000000, 0x10000100, 0x10000200, 0x10000700, 0x10000900,
                                  0x10001000, 0x10001100, 0x20000000, 0x20000100, 0x50000000,
                                  0x50000100, 0x50000200, 0x50000300, 0x50000400};
// Models offered the splits 1, 4, 9 and 16.
constexpr uint32_t kSplitFour[] = {0x10000400, 0x30000100, 0x30000200, 0x40000000, 0x50006000,
                                   0x50006100, 0x50006200, 0x50006300, 0x50006400, 0x50009480,
                                   0x60000200, 0x60000300, 0x60000400, 0x60000500, 0x60000600};
constexpr uint32_t kSpotOutModels[] = {0x10000000, 0x10000100, 0x10000200, 0x10000700, 0x10001000,
                                       0x10001100, 0x10001200, 0x20000000, 0x20000100, 0x50000000,
                                       0x50000100, 0x50000200, 0x50000300, 0x50000400, 0x50006000,
                                       0x50006100, 0x50006200, 0x50006300, 0x50006400, 0x50009480};
// A list of exceptions: a model that is not named here counts as having a watchdog, whereas
// kSpotOutModels has to name a model to grant it spot out.
constexpr uint32_t kNoWatchdog[] = {0x20000000, 0x20000100, 0x40000000};

// N is deduced from the array, so a list can grow without a separate count to keep in step.
template <size_t N>
bool In(uint32_t model, const uint32_t (&list)[N]) {
    return std::find(std::begin(list), std::end(list), model) != std::end(list);
}

// Item values for lists whose stored number is the position itself: Upto(3) gives 0, 1, 2, and
// zero or less gives an empty list.
std::vector<int64_t> Upto(int n) {
    std::vector<int64_t> v(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) v[size_t(i)] = i;
    return v;
}

// The format has to take exactly one int. Text beyond 15 characters would be cut, as snprintf
// keeps room for the NUL.
std::string Format(const char* format, int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

// Camera records lie back to back, so this is the byte's offset in the whole camera section. The
// index is not checked here; callers keep it below kCameraCount.
size_t CameraByte(int camera, size_t byte) {
    return size_t(camera) * kCameraRecordSize + byte;
}

}  // namespace

DvrSystemPageCore::DvrSystemPageCore() {
    BuildForm();
}

// The model decides list lengths and which cameras are bound, so the form is rebuilt after both
// members are set. The clamped count only limits what States opens; the section bytes are not
// touched.
void DvrSystemPageCore::SetRecorder(uint32_t model, int cameras) {
    m_Model = model;
    m_nCameras = std::clamp(cameras, 0, int(kCameraCount));
    BuildForm();
}

bool DvrSystemPageCore::SpotOutModel(uint32_t model) {
    return In(model, kSpotOutModels);
}

bool DvrSystemPageCore::WatchdogModel(uint32_t model) {
    return !In(model, kNoWatchdog);
}

// The position in this list is what the byte stores, so the same byte means different splits: 2 is
// the 6 split for a kSplitSix model and the 9 split for a kSplitFour model. BuildForm takes its
// item count from here, and an empty list means no binding.
std::vector<std::string> DvrSystemPageCore::InitialDisplayItems() const {
    std::vector<std::string> out;
    if (In(m_Model, kSplitSix))
        for (int n : {1, 4, 6, 9, 10, 16}) out.push_back(Format("%3d", n));
    else if (In(m_Model, kSplitFour))
        for (int n : {1, 4, 9, 16}) out.push_back(Format("%3d", n));
    else if (m_Model == kSingleCameraModel)
        out.push_back(Format("  %3d  ", 1));
    return out;
}

// Has to stay as long as the soundCameras values in BuildForm: sixteen entries, and a seventeenth
// for the single-camera model.
std::vector<std::string> DvrSystemPageCore::SoundCameraItems() const {
    std::vector<std::string> out;
    for (int n = 1; n <= 16; ++n) out.push_back(Format("%2d", n));
    if (m_Model == kSingleCameraModel) out.push_back(Format("  %3d  ", 1));
    return out;
}

void DvrSystemPageCore::BuildForm() {
    using K = FieldKind;
    // Lists show a value they have not as item -1 to the form (never equal to an item the operator
    // picks); Shown clamps it into the list.
    std::vector<FieldBinding> t;
    t.push_back({kIdcSiteLocation,
                 kSystem,
                 d::kSiteLocation,
                 d::kSiteLocationSize,
                 K::kText,
                 0,
                 0,
                 {},
                 0,
                 0,
                 "Site location"});
    t.push_back(
        {kIdcAdminName, kSystem, d::kAdminName, d::kAdminNameSize, K::kText, 0, 0, {}, 0, 0, "Admin name"});
    t.push_back({kIdcAdminAddress,
                 kSystem,
                 d::kAdminAddress,
                 d::kAdminAddressSize,
                 K::kText,
                 0,
                 0,
                 {},
                 0,
                 0,
                 "Address"});
    t.push_back({kIdcAdminTelephone,
                 kSystem,
                 d::kAdminTelephone,
                 d::kAdminTelephoneSize,
                 K::kText,
                 0,
                 0,
                 {},
                 0,
                 0,
                 "Tel number"});
    t.push_back({kIdcNetworkUse, kSystem, d::kNetworkUse, 1, K::kCheck});
    // The recorder's port: 1000-9999, as the recorder takes it.
    t.push_back(
        {kIdcServerPort, kSystem, d::kServerPort, 2, K::kNumber, 1000, 9999, {}, 0, 7, "Server port"});
    t.push_back({kIdcRecorderSoundUse, kSystem, d::kSoundUse, 1, K::kCheck});
    // The single-camera model's extra entry is its one camera again.
    std::vector<int64_t> soundCameras = Upto(16);
    if (m_Model == kSingleCameraModel) soundCameras.push_back(0);
    // Two bytes wide, unlike the page's other lists, which is why Shown has a separate read for
    // this width.
    t.push_back({kIdcSoundCamera, kSystem, d::kSoundCamera, 2, K::kChoice, 0, 0, soundCameras, -1, 0,
                 "Sound camera"});
    t.push_back({kIdcScheduleReboot, kSystem, kRebootUse, 1, K::kCheck});
    t.push_back({kIdcRebootDay, kSystem, kRebootDay, 1, K::kChoice, 0, 0, Upto(8), -1, 0, "Reboot day"});
    t.push_back({kIdcWatchdog, kSystem, kWatchdog, 1, K::kCheck});
    t.push_back({kIdcAutoShutdown, kSystem, kAutoShutdown, 1, K::kCheck});
    t.push_back({kIdcOverwrite, kSystem, kOverwrite, 1, K::kCheck});
    t.push_back({kIdcShowRecordStatus, kSystem, kShowRecordStatus, 1, K::kCheck});
    t.push_back({kIdcShowCameraLocation, kSystem, kShowCameraLocation, 1, K::kCheck});
    // A model without a split list leaves its byte alone.
    if (const int splits = int(InitialDisplayItems().size()))
        t.push_back({kIdcInitialDisplay, kSystem, kInitialDisplay, 1, K::kChoice, 0, 0, Upto(splits), -1, 0,
                     "Initial display mode"});
    // The items are the stored numbers themselves, not positions: position 5 stands for a stored
    // 10.
    t.push_back({kIdcRecorderAutoSwitch,
                 kSystem,
                 kAutoSwitch,
                 1,
                 K::kChoice,
                 0,
                 0,
                 {1, 2, 3, 4, 5, 10, 15, 20, 30, 60, 120, 180},
                 -1,
                 0,
                 "Auto switch interval"});
    t.push_back({kIdcIdPasswordUse, kSystem, kIdPasswordUse, 1, K::kCheck});
    t.push_back({kIdcTimeLimitUse, kSystem, d::kTimeLimitUse, 1, K::kCheck});
    t.push_back({kIdcTimeLimitDays,
                 kSystem,
                 d::kTimeLimitDays,
                 1,
                 K::kChoice,
                 0,
                 0,
                 {3, 4, 5, 6, 7, 14},
                 -1,
                 0,
                 "Time limitation days"});
    t.push_back({kIdcSearchWithoutLogin, kSystem, d::kSearchWithoutLogin, 1, K::kCheck});
    // The single-camera model offers camera 1 alone; the other cameras' bytes are left as they are.
    const int cameras = m_Model == kSingleCameraModel ? 1 : int(kCameraCount);
    for (int i = 0; i < cameras; ++i)
        t.push_back({kIdcCameraUseFirst + i, kCameras, CameraByte(i, cr::kInUse), 1, K::kCheck});
    // Spot out is bound for each camera whatever the model; States decides which of these checks
    // are open.
    for (int i = 0; i < int(kCameraCount); ++i)
        t.push_back({kIdcSpotOutFirst + i, kCameras, CameraByte(i, cr::kSpotMonitor), 1, K::kCheck});
    m_Form = Form(std::move(t));
}

// The form's ranges cover bound controls only. The bandwidth byte and the three bytes of hour,
// minute and second are edited outside the form, so they are added by hand.
std::vector<ByteRange> DvrSystemPageCore::Ranges() const {
    auto r = m_Form.Ranges();
    r.push_back({kSystem, kBandwidth, 1});   // bandwidth
    r.push_back({kSystem, kRebootTime, 3});  // reboot time
    return r;
}

// Compares the working copy with the original, so a check switched on and off again is no change.
// Other bytes of the camera records are not looked at.
bool DvrSystemPageCore::CameraBytesChanged() const {
    for (int i = 0; i < int(kCameraCount); ++i)
        for (size_t b : {cr::kInUse, cr::kSpotMonitor})
            if (Copy().cameras[CameraByte(i, b)] != Original().cameras[CameraByte(i, b)]) return true;
    return false;
}

void DvrSystemPageCore::AddChange(ConfigChangeFlags& flags, unsigned& sections) const {
    RecorderPage::AddChange(flags, sections);
    // Camera use and spot out live in the camera records: the camera page counts as changed.
    if (CameraBytesChanged()) {
        // The flag and the section bit go together; the bit is OR-ed in so that sections already
        // collected stay set.
        flags.bytes[ConfigChangeFlags::kCameraPage] = 1;
        sections |= kSendCameras;
    }
}

// Changes only the values handed back, never the working copy. Auto switch stored as 7 is not in
// its list: the item becomes 6, which shows 15. A time limit stored as 9 gives 6 and is clamped to
// 5, which shows 14.
FormValues DvrSystemPageCore::Shown(std::vector<int>* flagged) const {
    FormValues v = Load();
    const auto& sys = Copy().system;
    for (const FieldBinding& b : m_Form.Table()) {
        // The offsets below index the system section, so bindings of another block have to be
        // skipped.
        if (b.kind != FieldKind::kChoice || b.items.empty() || b.block != kSystem) continue;
        int64_t stored = sys[b.offset];
        if (b.width == 2) stored = bytes::loadLe16(&sys[b.offset]);
        if (std::find(b.items.begin(), b.items.end(), stored) != b.items.end()) continue;
        int64_t item = stored;  // lists of 0..n-1 show the value's item
        // This list starts at 1 and the next one at 3; subtracting the first value gives the
        // position where the numbers run on without a gap.
        if (b.control == kIdcRecorderAutoSwitch) item = stored - 1;
        if (b.control == kIdcTimeLimitDays) item = stored - 3;
        v[b.control].number = std::clamp<int64_t>(item, 0, int64_t(b.items.size()) - 1);
        if (flagged) flagged->push_back(b.control);
    }
    return v;
}

// Without this, storing an untouched page would replace an out-of-list number with the clamped
// one. A flagged control is dropped while its value equals what Shown gives; a different pick is
// stored. Picking the very item already shown counts as untouched.
FormRefusal DvrSystemPageCore::StoreShown(const FormValues& values) {
    std::vector<int> flagged;
    const FormValues shown = Shown(&flagged);
    FormValues keep = values;
    // The at() call finds its entry, because Shown writes a value for each control it flags.
    for (int c : flagged) {
        auto it = keep.find(c);
        if (it != keep.end() && it->second == shown.at(c)) keep.erase(it);
    }
    return Store(keep);
}

DvrSystemStates DvrSystemPageCore::States() const {
    DvrSystemStates s;
    const auto& sys = Copy().system;
    const bool spot = SpotOutModel(m_Model);
    for (int i = 0; i < int(kCameraCount); ++i) {
        // A camera must exist on the recorder, and the single-camera model opens only the first
        // one whatever the count says.
        s.cameraUse[size_t(i)] = i < m_nCameras && (m_Model != kSingleCameraModel || i == 0);
        // Needs a model with spot out, an existing camera and that camera's use byte, so switching
        // camera use off closes its spot check too.
        s.spotOut[size_t(i)] = spot && i < m_nCameras && CameraUse(i);
    }
    s.port = sys[d::kNetworkUse] != 0;
    // Only a stored 1 opens the reboot controls; the other switches here count any nonzero byte as
    // on.
    s.reboot = sys[kRebootUse] == 1;
    s.soundCamera = sys[d::kSoundUse] != 0;
    s.timeLimitDays = sys[d::kTimeLimitUse] != 0;
    s.searchWithoutLogin = sys[kIdPasswordUse] != 0;
    s.watchdogShown = WatchdogModel(m_Model);
    return s;
}

// The range check comes first, so a wrong index reads as not in use instead of reaching outside
// the camera records.
bool DvrSystemPageCore::CameraUse(int i) const {
    return i >= 0 && i < int(kCameraCount) && Copy().cameras[CameraByte(i, cr::kInUse)] != 0;
}

bool DvrSystemPageCore::SpotOut(int i) const {
    return i >= 0 && i < int(kCameraCount) && Copy().cameras[CameraByte(i, cr::kSpotMonitor)] != 0;
}

// A stored number past the list is shown as the last entry and flagged, while the byte itself
// stays as it is. The pointer may be null.
int DvrSystemPageCore::Bandwidth(bool* flagged) const {
    const int v = Copy().system[kBandwidth];
    if (flagged) *flagged = v >= kBandwidths;
    return std::min(v, kBandwidths - 1);
}

// An index outside the list is ignored and the old byte stays.
void DvrSystemPageCore::SetBandwidth(int index) {
    if (index < 0 || index >= kBandwidths) return;
    Copy().system[kBandwidth] = uint8_t(index);
}

ShownTime DvrSystemPageCore::RebootTime() const {
    const auto& sys = Copy().system;
    ShownTime t{sys[kRebootTime], sys[kRebootTime + 1], sys[kRebootTime + 2], false};
    // Has to be worked out before the clamping below, which removes the evidence. Each part is
    // limited on its own: 25:61:10 is shown as 23:59:10 and flagged.
    t.flagged = t.hour > 23 || t.minute > 59 || t.second > 59;
    t.hour = std::min(t.hour, 23);
    t.minute = std::min(t.minute, 59);
    t.second = std::min(t.second, 59);
    return t;
}

// All three parts are checked before the first write, so a wrong one leaves the whole stored time
// unchanged.
void DvrSystemPageCore::SetRebootTime(int hour, int minute, int second) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return;
    auto& sys = Copy().system;
    sys[kRebootTime] = uint8_t(hour);
    sys[kRebootTime + 1] = uint8_t(minute);
    sys[kRebootTime + 2] = uint8_t(second);
}

}  // namespace oku::client::setup
