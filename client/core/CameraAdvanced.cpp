/*
 * Edits the holiday dates and the pre- and post-event frames on copies, marking what changed. A
 * holiday takes four bytes, and the list ends at the first entry with a zero part, so entries must
 * stay packed at the front. Adding a range turns both ends into day numbers, walks between them,
 * appends the days not yet listed and sorts. Frames are three bytes per camera (use, pre, post)
 * and reach the sheet data only through Apply.
 */
#include "client/core/CameraAdvanced.h"

#include <algorithm>
#include <cstdio>

#include "common/core/RecorderConfigLayout.h"
#include "platform/Bytes.h"

namespace oku::client::setup {
namespace {

std::string Format(const char* format, int n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

int64_t Key(const CalendarDay& d) {
    // 2024-03-09 becomes 20240309, so comparing numbers compares dates.
    return int64_t(d.year) * 10000 + d.month * 100 + d.day;
}

constexpr uint32_t kSingleCameraModel = 0x10001200;

}  // namespace

// Civil-day arithmetic after H. Hinnant's days_from_civil / civil_from_days.
int64_t DayNumber(const CalendarDay& d) {
    // Years are counted from March, which puts the leap day last. For 1970-01-01, y is 1969, era
    // 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
    const int64_t y = int64_t(d.year) - (d.month <= 2);
    // Division truncates toward zero, so negative years are shifted first: -1 gives era -1 and yoe
    // 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t m = d.month;
    // The 153 term gives the days before a month counted from March: 31 for April, 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CalendarDay FromDayNumber(int64_t n) {
    n += 719468;
    const int64_t era = (n >= 0 ? n : n - 146096) / 146097;
    const int64_t doe = n - era * 146097;
    // The divisions take the leap days out first, so the last day of a leap year does not spill
    // into the next. Day 0 has doe 135080, which gives 134991 / 365 = 369.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    return {int(yoe + era * 400 + (month <= 2)), month, day};
}

CalendarDay LocalDay(std::time_t t) {
    std::tm tm{};
    // The all-zero day returned here is what the holiday list takes as its end.
    if (!localtime_r(&t, &tm)) return {};
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

void AdvancedSheetData::TakePrePost(std::span<const uint8_t> cameraSection) {
    for (size_t c = 0; c < prePost.size(); ++c) {
        const size_t at = c * kCameraRecordSize + camera_record::kPrePostFrames;
        // Records lie at rising offsets, so once one does not fit, no later one can. With
        // 1468-byte records, camera 2 is at 1468 + 1124 = 2592. Cameras not reached keep their
        // former values.
        if (at + 3 > cameraSection.size()) return;
        std::copy_n(cameraSection.begin() + ptrdiff_t(at), 3, prePost[c].begin());
    }
}

void AdvancedSheetData::PutPrePost(std::span<uint8_t> cameraSection) const {
    for (size_t c = 0; c < prePost.size(); ++c) {
        const size_t at = c * kCameraRecordSize + camera_record::kPrePostFrames;
        if (at + 3 > cameraSection.size()) return;
        std::copy_n(prePost[c].begin(), 3, cameraSection.begin() + ptrdiff_t(at));
    }
}

int HolidayList::Count() const {
    int n = 0;
    while (n < kEntries) {
        const CalendarDay d = Entry(n);
        if (!d.year || !d.month || !d.day) break;
        ++n;
    }
    return n;
}

CalendarDay HolidayList::Entry(int i) const {
    if (i < 0 || i >= kEntries) return {};
    const uint8_t* p = &m_Bytes[size_t(i) * 4];
    // The year is stored low byte first, followed by month and day.
    return {bytes::loadLe16(p), p[2], p[3]};
}

void HolidayList::Put(int i, const CalendarDay& d) {
    // There is no range check here: Add and Sort keep i below kEntries.
    uint8_t* p = &m_Bytes[size_t(i) * 4];
    bytes::storeLe16(p, uint16_t(d.year));
    p[2] = uint8_t(d.month);
    p[3] = uint8_t(d.day);
}

HolidayList::AddResult HolidayList::Add(const CalendarDay& first, const CalendarDay& last) {
    int64_t from = DayNumber(first), to = DayNumber(last);
    if (to < from) std::swap(from, to);
    const int64_t n = to - from + 1;
    int count = Count();
    // Checked before any byte changes, with days already listed counted too: 38 entries and a
    // range of 3 make 41, over the limit of 40.
    if (count + n > kEntries) return AddResult::kLimit;
    // Whatever lies after the list's end is no entry: cleared so that it cannot join the list.
    std::fill(m_Bytes.begin() + count * 4, m_Bytes.end(), 0);
    AddResult result = AddResult::kAdded;
    for (int64_t day = from; day <= to; ++day) {
        const CalendarDay d = FromDayNumber(day);
        bool listed = false;
        for (int i = 0; i < count && !listed; ++i) listed = Entry(i) == d;
        if (listed) {
            // Only a single requested day reports kExisting; a range skips its listed days and
            // still reports kAdded.
            if (n == 1) result = AddResult::kExisting;
            continue;
        }
        Put(count++, d);
    }
    m_bChanged = true;
    Sort();
    return result;
}

bool HolidayList::Delete(int row) {
    if (row < 0 || row >= Count()) return false;
    std::copy(m_Bytes.begin() + (row + 1) * 4, m_Bytes.end(), m_Bytes.begin() + row * 4);
    // The shift leaves the last entry in place, so without this a full list would hold it twice.
    std::fill(m_Bytes.end() - 4, m_Bytes.end(), 0);
    m_bChanged = true;
    return true;
}

void HolidayList::DeleteAll() {
    m_Bytes.fill(0);
    m_bChanged = true;
}

void HolidayList::Sort() {
    const int n = Count();
    std::vector<CalendarDay> days;
    // Entries are decoded before sorting because the low-first year bytes would not compare in
    // date order.
    for (int i = 0; i < n; ++i) days.push_back(Entry(i));
    std::stable_sort(days.begin(), days.end(),
                     [](const CalendarDay& a, const CalendarDay& b) { return Key(a) < Key(b); });
    for (int i = 0; i < n; ++i) Put(i, days[size_t(i)]);
}

std::vector<std::array<std::string, 3>> HolidayList::Rows(int dateOrder) const {
    std::vector<std::array<std::string, 3>> rows;
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        const CalendarDay d = Entry(i);
        if (dateOrder == 0)
            rows.push_back({Format(" %d", d.year), Format("%d", d.month), Format("%d", d.day)});
        else if (dateOrder == 1)
            rows.push_back({Format("   %2d", d.month), Format("%d", d.day), Format("%d", d.year)});
        else
            rows.push_back({Format("   %2d", d.day), Format("%d", d.month), Format("%d", d.year)});
    }
    return rows;
}

std::array<int, 3> HolidayList::HeadingStrings(int dateOrder) {
    constexpr int kYear = 1178, kDay = 1179, kMon = 1180;
    if (dateOrder == 0) return {kYear, kMon, kDay};
    if (dateOrder == 1) return {kMon, kDay, kYear};
    return {kDay, kMon, kYear};
}

PrePostFrames::PrePostFrames(const AdvancedSheetData& data)
    : m_Frames(data.prePost), m_CameraUse(data.cameraUse), m_Model(data.model) {}

bool PrePostFrames::CameraShown(int i) const {
    return i >= 0 && i < 16 && (m_Model != kSingleCameraModel || i == 0);
}

bool PrePostFrames::CameraEnabled(int i) const {
    // CameraShown also checks the range, so it must come before the array is indexed.
    return CameraShown(i) && m_CameraUse[size_t(i)] != 0;
}

void PrePostFrames::Choose(int i) {
    if (i < 0 || i >= 16) return;
    m_nCamera = i;
    m_bChanged = true;
}

PrePostFrames::Shown PrePostFrames::Show() const {
    Shown s;
    if (m_nCamera < 0) return s;
    const auto& f = m_Frames[size_t(m_nCamera)];
    s.use = f[0] != 0;
    // Judged on the stored bytes, before clamping hides the problem: a stored 0 shows item 0 and a
    // stored 75 shows item 59, both flagged.
    s.flagged = f[1] < 1 || f[1] > kFrames || f[2] < 1 || f[2] > kFrames;
    s.pre = std::clamp(int(f[1]) - 1, 0, kFrames - 1);
    s.post = std::clamp(int(f[2]) - 1, 0, kFrames - 1);
    return s;
}

void PrePostFrames::SetUse(bool use) {
    if (m_nCamera < 0) return;
    m_Frames[size_t(m_nCamera)][0] = use ? 1 : 0;
    m_bChanged = true;
}

void PrePostFrames::SetPre(int item) {
    if (m_nCamera < 0 || item < 0 || item >= kFrames) return;
    // Items count from 0 and frames from 1, so item 59 is stored as 60.
    m_Frames[size_t(m_nCamera)][1] = uint8_t(item + 1);
    m_bChanged = true;
}

void PrePostFrames::SetPost(int item) {
    if (m_nCamera < 0 || item < 0 || item >= kFrames) return;
    m_Frames[size_t(m_nCamera)][2] = uint8_t(item + 1);
    m_bChanged = true;
}

void PrePostFrames::Apply(AdvancedSheetData& data) const {
    if (!m_bChanged) return;
    data.prePost = m_Frames;
    // The flag is only ever set here, so an earlier change already marked in the data stays
    // marked.
    data.prePostChanged = true;
}

}  // namespace oku::client::setup
