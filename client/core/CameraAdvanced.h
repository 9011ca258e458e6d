// The camera advanced sheet without widgets: the recorder's holiday list (up to 40 dates, kept sorted)
// and each camera's pre- and post-event frames. The sheet works on copies (AdvancedSheetData) that
// the camera page hands in and takes back after OK.
//
// Holiday dates are calendar days: a range is walked day by day on the calendar, never by adding
// seconds to a local time, so a daylight-saving change inside it neither repeats nor drops a day.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace oku::client::setup {

struct CalendarDay {
    int year = 0, month = 0, day = 0;
    auto operator<=>(const CalendarDay&) const = default;
};

// Days since 1970-01-01 on the proleptic Gregorian calendar, and back.
int64_t DayNumber(const CalendarDay& d);
CalendarDay FromDayNumber(int64_t n);
// The local calendar day of a moment (the process's time zone).
CalendarDay LocalDay(std::time_t t);

// What the sheet edits: copies in, results out.
struct AdvancedSheetData {
    std::array<uint8_t, 160> holidays{};               // DvrSystemConfig bytes 1662-1821
    std::array<std::array<uint8_t, 3>, 16> prePost{};  // CameraRecord bytes 1124-1126, camera 1 first
    std::array<uint8_t, 16> cameraUse{};               // the System page's camera use
    uint32_t model = 0;                                // the recorder's model
    uint8_t dateOrder = 0;                             // 0 y-m-d, 1 m-d-y, else d-m-y
    bool holidaysChanged = false;                      // set by the sheet
    bool prePostChanged = false;

    // Bytes 1124-1126 of the 16 records of a camera section (23488 bytes), and back into one.
    void TakePrePost(std::span<const uint8_t> cameraSection);
    void PutPrePost(std::span<uint8_t> cameraSection) const;
};

class HolidayList {
public:
    static constexpr int kEntries = 40;
    using Bytes = std::array<uint8_t, 160>;

    explicit HolidayList(const Bytes& bytes = {}) : m_Bytes(bytes) {}
    const Bytes& bytes() const { return m_Bytes; }

    // Entries from the front up to the first whose year, month or day is 0.
    int Count() const;
    CalendarDay Entry(int i) const;

    enum class AddResult { kAdded, kLimit, kExisting };
    // Every day from `first` to `last` (either order) not yet listed, then sorted. kLimit: the list
    // cannot take that many days and nothing changes; kExisting: one day asked, already listed.
    AddResult Add(const CalendarDay& first, const CalendarDay& last);
    // Entry `row` out, the later ones moved up; false for a row not listed.
    bool Delete(int row);
    void DeleteAll();
    void Sort();

    // The three cells of each row, and the skin strings of the column headings, in the date order.
    std::vector<std::array<std::string, 3>> Rows(int dateOrder) const;
    static std::array<int, 3> HeadingStrings(int dateOrder);

    bool m_bChanged = false;

private:
    void Put(int i, const CalendarDay& d);
    Bytes m_Bytes;
};

// The pre/post-event frames page: one camera at a time.
class PrePostFrames {
public:
    static constexpr int kFrames = 60;  // 1-60 frames: list item = frames - 1

    explicit PrePostFrames(const AdvancedSheetData& data);

    // Camera button `i`: enabled while the camera is in use; the single-camera model shows button 1
    // alone.
    bool CameraEnabled(int i) const;
    bool CameraShown(int i) const;

    // Chooses camera `i` (counts as a change, as showing a camera does).
    void Choose(int i);
    int Camera() const { return m_nCamera; }

    struct Shown {
        bool use = false;
        int pre = 0, post = 0;  // list items, clamped into 0-59
        bool flagged = false;   // the recorder held a count outside 1-60
    };
    Shown Show() const;
    void SetUse(bool use);
    void SetPre(int item);
    void SetPost(int item);

    void Apply(AdvancedSheetData& data) const;
    bool m_bChanged = false;

private:
    std::array<std::array<uint8_t, 3>, 16> m_Frames;
    std::array<uint8_t, 16> m_CameraUse;
    uint32_t m_Model;
    int m_nCamera = -1;
};

}  // namespace oku::client::setup
