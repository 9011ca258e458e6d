/*
 * Edits the alarm settings in a working copy of the recorder's configuration: a week grid of alarm
 * hours, a duration and a sound switch per camera, and one list of notification targets for the
 * recorder. CopyIn loads the copy and drops earlier selections, and SetSources names the pages
 * whose copies tell which cameras are in use and how they record. ChooseCamera then fills the
 * grid, and grid edits change record and cell together. Completed edits end in MarkModified, whose
 * flag AddChange passes on. For targets, AlarmNotifyModel::Check validates and keeps the input
 * before Add or Modify stores it.
 */
#include "client/core/AlarmPage.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "platform/Cp949.h"
#include "platform/Log.h"

namespace oku::client::setup {
namespace {

namespace an = alarm_notify;
namespace ca = camera_alarm;
// Hours lie day after day in one run, at 24 * day + hour: day 2, hour 5 is index 53 of 0 to 167.
constexpr int kDays = 7, kHours = 24;

// Empty text would pass here; Check refuses it earlier.
bool DialCharacters(std::string_view number) {
    return std::all_of(number.begin(), number.end(), [](char c) {
        return (c >= '0' && c <= '9') || std::strchr("*#,-+() ", c) != nullptr;
    });
}

// An ID the lookup server knows a recorder by: printable, no blanks.
bool IdCharacters(std::string_view id) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and CP949
    // letters would be refused.
    return std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) > 0x20; });
}

bool LanAddress(const std::string& text) {
    in_addr a{};
    return ::inet_pton(AF_INET, text.c_str(), &a) == 1 && a.s_addr != 0;
}

// The order of the tests matters. kRecordModeLast is alarmable too, so it shows "A" with the alarm
// on and reaches its "E" only with the alarm off. An alarm mark on an hour whose mode is not
// alarmable does not show. Other modes take a string number: mode 1, unless caught by an earlier
// test, gives kStrModeLetter + 1.
AlarmCell CellFor(uint8_t mode, bool alarm) {
    if (mode > kRecordModeLast) return {0, "?", false};
    if (AlarmableMode(mode) && alarm) return {0, "A", true};
    if (mode == kRecordModePre) return {0, "P", true};
    if (mode == kRecordModeLast) return {0, "E", false};
    return {kStrModeLetter + mode, {}, false};
}

}  // namespace

// CellFor and Use share this rule, so an hour that can be marked is also one that can show the
// mark.
bool AlarmableMode(uint8_t mode) {
    return (mode >= 2 && mode <= 5) || mode == kRecordModeLast;
}

// ---- the notify dialog ---------------------------------------------------------------------------

AlarmNotifyModel::AlarmNotifyModel(std::vector<NotifyTarget> entries, uint8_t kind, std::string text,
                                   uint16_t port, uint8_t editIndex)
    : m_nKind(kind <= kAdslIndex ? kind : kDialIndex),
      m_strText(std::move(text)),
      m_nPort(port),
      m_nEditIndex(editIndex),
      m_Entries(std::move(entries)) {}

// Port 0 stands for no port yet, and the dialog then offers the default.
std::string AlarmNotifyModel::PortText() const {
    return std::to_string(m_nPort ? m_nPort : an::kNewLanPort);
}

// Returns an empty notice on success. The model's text and port change only at the very end, so
// refused input leaves the previous values in place. Dial targets need no port; the other kinds
// do.
Notice AlarmNotifyModel::Check(std::string_view textUtf8, std::string_view portText) {
    const bool dial = m_nKind == kDialIndex;
    if (textUtf8.empty() || (!dial && portText.empty())) return {kStrAlarmInputFail, {}};
    bool carried = true;
    // Length and duplicates are checked on the CP949 form, because that is what the record stores.
    // A Hangul syllable takes three bytes in UTF-8 but two in CP949, so measuring the input would
    // refuse text that fits.
    const std::string text = utf8ToCp949(textUtf8, &carried);
    if (!carried || text.size() > EditLimit(an::kTextSize)) return {kStrAlarmInputFail, {}};
    if (m_nKind == kLanIndex && !LanAddress(text)) return {kStrAlarmIpFail, {}};
    if (dial && !DialCharacters(text)) return {kStrAlarmInputFail, {}};
    if (m_nKind == kAdslIndex && !IdCharacters(text)) return {kStrAlarmInputFail, {}};
    // The entry being edited is skipped, or saving it unchanged would clash with itself. Only the
    // text is compared, so the same text under another kind or port is still a duplicate.
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (i != m_nEditIndex && !m_Entries[i].text.empty() && m_Entries[i].text == text)
            return {kStrIdExisted, {}};
    // Stays 0 for Dial, which clears the port of a target that had one.
    uint16_t port = 0;
    if (!dial) {
        const std::optional<int64_t> p = ParseNumber(portText, 1000, 9999);
        if (!p) return {kStrPortRange, {}};
        port = static_cast<uint16_t>(*p);
    }
    m_strText = text;
    m_nPort = port;
    return {};
}

// ---- the page ------------------------------------------------------------------------------------

const Form& DvrAlarmPageCore::PageForm() const {
    static const Form form;
    return form;
}

// Lists the parts of the configuration this page owns. One range per camera covers both alarm
// blocks, which relies on block B directly following block A in the record.
std::vector<ByteRange> DvrAlarmPageCore::Ranges() const {
    std::vector<ByteRange> r{
        {BlockOfTag(kTagSystem), dvr_system::kAlarmSettings, dvr_system::kAlarmSettingsSize}};
    for (size_t c = 0; c < kCameraCount; ++c)
        r.push_back({BlockOfTag(kTagCameras), c * kCameraRecordSize + camera_record::kAlarmBlockA,
                     camera_record::kAlarmBlockASize + camera_record::kAlarmBlockBSize});
    return r;
}

void DvrAlarmPageCore::AddChange(ConfigChangeFlags& flags, unsigned& sections) const {
    // The flag must not be zero for a page that reports a change, so a low byte of 0 is sent as 1:
    // 0x100 would give 1, and 3 stays 3.
    const uint8_t low = static_cast<uint8_t>(m_bModified & 0xFF);
    flags.bytes[FlagIndex()] = low ? low : 1;
    sections |= Sections();
}

// This class has its own m_bModified that hides the base's. AddChange reads this one, while the
// base class has its own, so both are set.
void DvrAlarmPageCore::MarkModified() {
    m_bModified = 1;
    RecorderPage::m_bModified = 1;
}

// The chosen camera and target belong to the former configuration, so they are dropped and the
// grid stays blank until ChooseCamera.
void DvrAlarmPageCore::CopyIn(const RecorderConfig& slot) {
    RecorderPage::CopyIn(slot);
    m_bModified = 0;
    m_nCamera = -1;
    m_nSelectedTarget = -1;
    m_Cells = {};
    m_bOddSchedule = false;
}

// The pages are borrowed, not owned, and must outlive their use here. Either may be null: no
// camera then counts as enabled, except on a one-camera model, or the record modes read as 0.
void DvrAlarmPageCore::SetSources(const RecorderPage* system, const RecorderPage* camera, uint32_t model) {
    m_pSystem = system;
    m_pCamera = camera;
    m_nModel = model;
}

bool DvrAlarmPageCore::CameraEnabled(int camera) const {
    if (camera < 0 || camera >= int(kCameraCount)) return false;
    // A one-camera model offers camera 0 whatever its in-use byte says.
    if (m_nModel == kModelOneCamera) return camera == 0;
    return m_pSystem && m_pSystem->Copy().camera(camera).u8(camera_record::kInUse) != 0;
}

void DvrAlarmPageCore::OnSetActive() {
    // The record schedule belongs to the camera page and may have been edited there since the grid
    // was last filled.
    if (m_nCamera >= 0) FillGrid();
}

// A refused camera leaves the earlier choice and its grid as they were. A duration outside the
// limits is only logged; the stored byte stays until SetDuration.
bool DvrAlarmPageCore::ChooseCamera(int camera) {
    if (!CameraEnabled(camera)) return false;
    m_nCamera = camera;
    FillGrid();
    if (DurationClamped())
        OKU_LOG_WARN("client", "alarm page: camera %d's alarm duration lies outside %d-%d; shown clamped",
                     camera + 1, ca::kDurationLow, ca::kDurationHigh);
    return true;
}

ConstRecordRef DvrAlarmPageCore::CameraRecord(int camera) const {
    return Copy().camera(camera);
}

RecordRef DvrAlarmPageCore::ChosenRecord() {
    return Copy().camera(m_nCamera);  // empty (writes nothing) while no camera is chosen
}

// Reads the camera page's copy, so edits made there count before they are saved. Anything out of
// range reads as mode 0.
uint8_t DvrAlarmPageCore::RecordMode(int day, int hour) const {
    if (!m_pCamera || m_nCamera < 0 || day < 0 || day >= kDays || hour < 0 || hour >= kHours) return 0;
    return m_pCamera->Copy().camera(m_nCamera).u8(camera_record::kSchedule + size_t(kHours * day + hour));
}

bool DvrAlarmPageCore::AlarmHour(int day, int hour) const {
    if (m_nCamera < 0 || day < 0 || day >= kDays || hour < 0 || hour >= kHours) return false;
    // Just the value 1 counts as marked, here as in Sound and ConnectionUse.
    return CameraRecord(m_nCamera).u8(ca::kHours + size_t(kHours * day + hour)) == 1;
}

const AlarmCell& DvrAlarmPageCore::Cell(int day, int hour) const {
    // The result is a reference, so an index outside the grid needs an object that outlives the
    // call.
    static const AlarmCell none;
    if (day < 0 || day >= kDays || hour < 0 || hour >= kHours) return none;
    return m_Cells[size_t(kHours * day + hour)];
}

// Rebuilds the cells from the record schedule and this page's alarm hours. Unknown modes are
// collected in one flag, which gives one warning per fill instead of one per hour.
void DvrAlarmPageCore::FillGrid() {
    m_bOddSchedule = false;
    for (int d = 0; d < kDays; ++d)
        for (int h = 0; h < kHours; ++h) {
            const uint8_t m = RecordMode(d, h);
            m_bOddSchedule |= m > kRecordModeLast;
            m_Cells[size_t(kHours * d + h)] = CellFor(m, AlarmHour(d, h));
        }
    if (m_bOddSchedule)
        OKU_LOG_WARN("client", "alarm page: camera %d's record schedule holds modes no letter shows",
                     m_nCamera + 1);
}

// Marks a rectangle of days and hours, limited to the grid: Use(-1, 22, 1, 30) covers hours 22 and
// 23 of days 0 and 1. Hours whose mode cannot raise an alarm keep their byte.
void DvrAlarmPageCore::Use(int firstDay, int firstHour, int lastDay, int lastHour) {
    if (m_nCamera < 0) return;
    RecordRef r = ChosenRecord();
    for (int d = std::max(firstDay, 0); d <= std::min(lastDay, kDays - 1); ++d)
        for (int h = std::max(firstHour, 0); h <= std::min(lastHour, kHours - 1); ++h) {
            const uint8_t m = RecordMode(d, h);
            if (!AlarmableMode(m)) continue;
            r.setU8(ca::kHours + size_t(kHours * d + h), 1);
            m_Cells[size_t(kHours * d + h)] = CellFor(m, true);
        }
    MarkModified();
}

// Unlike Use, this does not look at the mode, so a mark left on an hour that has since changed to
// another mode is cleared too.
void DvrAlarmPageCore::UnUse(int firstDay, int firstHour, int lastDay, int lastHour) {
    if (m_nCamera < 0) return;
    RecordRef r = ChosenRecord();
    for (int d = std::max(firstDay, 0); d <= std::min(lastDay, kDays - 1); ++d)
        for (int h = std::max(firstHour, 0); h <= std::min(lastHour, kHours - 1); ++h) {
            r.setU8(ca::kHours + size_t(kHours * d + h), 0);
            m_Cells[size_t(kHours * d + h)] = CellFor(RecordMode(d, h), false);
        }
    MarkModified();
}

uint8_t DvrAlarmPageCore::StoredDuration() const {
    return m_nCamera < 0 ? 0 : CameraRecord(m_nCamera).u8(ca::kDuration);
}

// Limits the value for display only; the record keeps what it holds.
int DvrAlarmPageCore::Duration() const {
    return std::clamp<int>(StoredDuration(), ca::kDurationLow, ca::kDurationHigh);
}

bool DvrAlarmPageCore::DurationClamped() const {
    return m_nCamera >= 0 && Duration() != StoredDuration();
}

void DvrAlarmPageCore::SetDuration(int seconds) {
    if (m_nCamera < 0) return;
    // Limited before the cast: 300 cast first would wrap to 44 and could pass as a valid duration.
    ChosenRecord().setU8(ca::kDuration, uint8_t(std::clamp(seconds, ca::kDurationLow, ca::kDurationHigh)));
    MarkModified();
}

bool DvrAlarmPageCore::Sound() const {
    return m_nCamera >= 0 && CameraRecord(m_nCamera).u8(ca::kSound) == 1;
}

void DvrAlarmPageCore::ToggleSound() {
    if (m_nCamera < 0) return;
    // A stored value other than 1 counts as off, so toggling it writes 1.
    ChosenRecord().setU8(ca::kSound, Sound() ? 0 : 1);
    MarkModified();
}

bool DvrAlarmPageCore::ConnectionUse() const {
    return Copy().systemConfig().u8(an::kUse) == 1;
}

// This switch belongs to the whole recorder, so it works without a chosen camera.
void DvrAlarmPageCore::ToggleConnection() {
    Copy().systemConfig().setU8(an::kUse, ConnectionUse() ? 0 : 1);
    MarkModified();
}

// Returns a view into the working copy, so writing through it edits the configuration. Entry 2
// starts at kEntries + 2 * kEntrySize; an index outside the list gives an empty view.
RecordRef DvrAlarmPageCore::Entry(int entry) {
    if (entry < 0 || entry >= int(an::kEntryCount)) return {};
    return RecordRef(
        Copy().systemConfig().field(an::kEntries + an::kEntrySize * size_t(entry), an::kEntrySize));
}

ConstRecordRef DvrAlarmPageCore::Entry(int entry) const {
    if (entry < 0 || entry >= int(an::kEntryCount)) return {};
    return ConstRecordRef(
        Copy().systemConfig().field(an::kEntries + an::kEntrySize * size_t(entry), an::kEntrySize));
}

NotifyTarget DvrAlarmPageCore::Target(int entry) const {
    const ConstRecordRef e = Entry(entry);
    return {e.u8(an::kKind), std::string(e.text(an::kText, an::kTextSize)), e.u16(an::kPort)};
}

// Free entries are included, so a position here equals the entry number that Check compares with
// m_nEditIndex.
std::vector<NotifyTarget> DvrAlarmPageCore::Entries() const {
    std::vector<NotifyTarget> out;
    for (int e = 0; e < int(an::kEntryCount); ++e) out.push_back(Target(e));
    return out;
}

// Maps list rows to entry numbers. With entries 0 and 2 in use the result is {0, 2}, so row 1 is
// entry 2.
std::vector<int> DvrAlarmPageCore::TargetRows() const {
    std::vector<int> rows;
    for (int e = 0; e < int(an::kEntryCount); ++e)
        if (!Target(e).text.empty()) rows.push_back(e);
    return rows;
}

// Returns 0 for a kind outside the known range, which ModDialog also uses as its validity test.
int DvrAlarmPageCore::KindString(uint8_t kind) {
    return kind >= an::kLan && kind <= an::kAdsl ? kStrKindLan + kind - an::kLan : 0;
}

AlarmNotifyModel DvrAlarmPageCore::AddDialog() const {
    return AlarmNotifyModel(Entries(), AlarmNotifyModel::kDialIndex, {}, 0, AlarmNotifyModel::kNewEntry);
}

// Gives no dialog when the selected row is not in the list. Stored kinds are one higher than the
// dialog's index, so kind 1 opens as index 0.
std::optional<AlarmNotifyModel> DvrAlarmPageCore::ModDialog() const {
    const std::vector<int> rows = TargetRows();
    if (m_nSelectedTarget < 0 || m_nSelectedTarget >= int(rows.size())) return std::nullopt;
    const int entry = rows[size_t(m_nSelectedTarget)];
    NotifyTarget t = Target(entry);
    uint8_t kind = AlarmNotifyModel::kDialIndex;
    if (KindString(t.kind))
        kind = uint8_t(t.kind - 1);
    else
        OKU_LOG_WARN("client", "alarm page: target %d has no known kind; offered as Dial", entry + 1);
    return AlarmNotifyModel(Entries(), kind, std::move(t.text), t.port, uint8_t(entry));
}

// Writes kind, text and port together, so none of them is left from an earlier target. The text
// must already be CP949, as Check leaves it.
void DvrAlarmPageCore::StoreTarget(int entry, const AlarmNotifyModel& dialog) {
    const RecordRef e = Entry(entry);
    e.setU8(an::kKind, dialog.StoredKind());
    e.setText(an::kText, an::kTextSize, dialog.m_strText);
    e.setU16(an::kPort, dialog.m_nPort);
}

Notice DvrAlarmPageCore::Add(const AlarmNotifyModel& dialog) {
    const std::vector<int> rows = TargetRows();
    // With fewer rows than entries at least one entry has no text, so the search below ends inside
    // the list.
    if (rows.size() >= an::kEntryCount) return {kStrTargetLimit, {}};
    // The first free entry: stored entries are never overwritten, closed up or not.
    int entry = 0;
    while (!Target(entry).text.empty()) ++entry;
    StoreTarget(entry, dialog);
    MarkModified();
    return {};
}

void DvrAlarmPageCore::Modify(const AlarmNotifyModel& dialog) {
    // An index beyond the list changes nothing and does not mark the page as modified.
    if (dialog.m_nEditIndex >= an::kEntryCount) return;
    StoreTarget(dialog.m_nEditIndex, dialog);
    MarkModified();
}

// Clears the selected entry and closes the gap. With A, B, C stored, deleting A moves B to entry 0
// and C to entry 1, and leaves entry 2 empty. With A, a gap, then C, the move stops at the gap and
// C stays in entry 2.
void DvrAlarmPageCore::Delete() {
    const std::vector<int> rows = TargetRows();
    if (m_nSelectedTarget < 0 || m_nSelectedTarget >= int(rows.size())) return;
    const int entry = rows[size_t(m_nSelectedTarget)];
    std::fill_n(Entry(entry).bytes().begin(), an::kEntrySize, 0);
    // Later targets move down by one, up to the first empty entry.
    for (int k = entry + 1; k < int(an::kEntryCount); ++k) {
        // Target copies the text, so the value remains intact while the two entries are rewritten.
        const NotifyTarget t = Target(k);
        if (t.text.empty()) break;
        const RecordRef to = Entry(k - 1), from = Entry(k);
        to.setU8(an::kKind, t.kind);
        to.setText(an::kText, an::kTextSize, t.text);
        to.setU16(an::kPort, t.port);
        from.setU8(an::kKind, 0);
        from.setText(an::kText, an::kTextSize, {});
        from.setU16(an::kPort, 0);
    }
    MarkModified();
}

}  // namespace oku::client::setup
