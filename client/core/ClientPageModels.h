// The rules of the set-up sheet's two client pages, without widgets: the client page (CSystemPage: the
// client's own settings as a form, and the site table editor) and the multi-connection page
// (CMultiConnectPage: the 16 entries of a multi-connection). The pages show these models' fields and
// forward the operator's actions; each action answers with what to tell the operator, if anything.
//
// Entry fields are edited as texts (UTF-8, as typed) and stored only when every check of the action
// passed, so a refused action leaves the table as it was. Numbers are parsed strictly (ParsePort),
// texts are kept in code page 949 and cut on a character boundary to their field, passwords must be
// storable (TypedPassword); the registry keeps them protected.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/core/SetupForm.h"
#include "common/core/ClientRegistryBlocks.h"
#include "common/core/SiteTable.h"

namespace oku::client::setup {

// What an action tells the operator: a ClientSkin string, or a text; nothing when both are empty.
struct Notice {
    int stringId = 0;
    std::string text;
    explicit operator bool() const { return stringId != 0 || !text.empty(); }
    bool operator==(const Notice&) const = default;
};

inline constexpr char kNewSitePort[] = "5823";

// ---- the client page ------------------------------------------------------------------------------

// Controls of the client page (template 2002).
enum SystemPageControl : int {
    kIdcSiteGrid = 2033,
    kIdcSiteServer = 2036,
    kIdcSiteLan = 2037,
    kIdcSiteDial = 2038,
    kIdcSiteDynamic = 2039,
    kIdcSiteAddress = 2040,
    kIdcSiteAdd = 2041,
    kIdcSitePort = 2042,
    kIdcSiteEdit = 2043,
    kIdcSiteDelete = 2044,
    kIdcSiteClear = 2045,
    kIdcDisplayCameraName = 2046,
    kIdcDisplayMode = 2048,
    kIdcAutoSwitch = 2049,
    kIdcAlarmServerUse = 2050,
    kIdcAlarmPort = 2054,
    kIdcSoundUse = 3021,
    kIdcSiteBack = 3089,
    kIdcSpeedUse = 3094,
    kIdcSchedulePlace = 3110,  // the radio pair 3110/3111 as one choice
    kIdcModemSettings = 2060,  // opens the modem settings dialog
};

// The client's own settings (ClientSystemSettings, the page's block 0) as a form.
const Form& ClientSettingsForm();
// Display-mode list items for the current slot's model (0x10001200 has an extra first "1").
std::vector<int> DisplayModeItems(uint32_t model);

// One line of the site grid: a site row in use, or an empty line (row -1).
struct SiteLine {
    int row = -1;
    std::string name, address;  // UTF-8
    int port = 0;
    uint8_t type = 0;
};

class SystemPageModel {
public:
    static constexpr int kLines = SiteTable::kRows;

    // Works on the main window's site table itself: rows change as soon as an action stores them.
    explicit SystemPageModel(SiteTable& sites);

    // The page's start: fields reset, grid filled.
    void Init();

    // Entry fields, as the page's edits hold them.
    std::string m_Server, m_Address, m_Port;
    bool m_bPortEnabled = true;

    // Handlers; `line` is the grid line (0-99) the action is on.
    Notice Add();
    Notice Edit(int line);
    Notice Delete(int line);
    void Clear();
    void Back(int line);
    void ChooseType(uint8_t type);  // the type radios: 1 Lan, 2 Dial, 3 Dynamic
    void GridClick(int line);

    const std::array<SiteLine, kLines>& Lines() const { return m_Lines; }
    uint8_t SiteType() const { return m_nSiteType; }
    bool Locked() const { return m_bEntryLocked != 0; }
    bool Editing() const { return m_bEditing != 0; }
    // The sheet's OK and Cancel and the page's Add, Delete and Clear; Back takes the opposite.
    bool SheetButtonsEnabled() const { return m_bSheetButtons; }
    int SelectedRow() const { return m_nSelectedRow; }
    int EditRow() const { return m_nEditRow; }

private:
    void FillLines();
    void ResetFields();
    void ShowRow(int row);
    // The entry fields checked and turned into a row; a notice when they cannot be stored.
    Notice CheckEntry(SiteRecord& out, const char* noServer) const;

    SiteTable& m_Sites;
    std::array<SiteLine, kLines> m_Lines{};
    uint8_t m_bEntryLocked = 0;
    uint8_t m_nEditRow = 255;
    int m_nSelectedRow = -1;
    uint8_t m_bEditing = 0;
    int m_nLastGridRow = 0;
    uint8_t m_nSiteType = 0;
    bool m_bSheetButtons = true;
};

// ---- the multi-connection page --------------------------------------------------------------------

struct EntryLine {
    int entry = -1;
    std::string server, address;  // UTF-8
    uint8_t type = 0;
};

class MultiConnectPageModel {
public:
    static constexpr int kLines = kMultiConnectEntries;
    static constexpr int kMaxCameras = 16;

    // Works on the page's copy of the MultiConnect block.
    explicit MultiConnectPageModel(MultiConnectBlock& entries);

    void Init();

    std::string m_Server, m_Id, m_Password, m_Address, m_Port;
    std::array<bool, 16> m_Cameras{};

    Notice Add();
    Notice Edit(int line);
    Notice Delete(int line);
    void Clear();
    void Back(int line);
    void ChooseType(uint8_t type);  // 1 Lan, 3 Dynamic
    void GridClick(int line);

    const std::array<EntryLine, kLines>& Lines() const { return m_Lines; }
    int CameraTotal() const { return m_nCameraTotal; }
    uint8_t SiteType() const { return m_nSiteType; }
    bool Locked() const { return m_bEntryLocked != 0; }
    bool Editing() const { return m_bEditing != 0; }
    bool SheetButtonsEnabled() const { return m_bSheetButtons; }
    int SelectedEntry() const { return m_nSelectedEntry; }

private:
    void FillLines();
    void ResetFields();
    void ShowEntry(int entry);
    int TickedCameras() const;
    // The entry fields checked and turned into an entry (cameras and type aside).
    Notice CheckEntry(MultiConnectEntry& out, bool editing) const;

    MultiConnectBlock& m_Entries;
    std::array<EntryLine, kLines> m_Lines{};
    uint8_t m_nEditEntry = 255;
    int m_nSelectedEntry = -1;
    int m_nCameraTotal = 0;
    int m_nEditCameras = 0;
    uint8_t m_nSiteType = 0;
    uint8_t m_bEditing = 0;
    int m_nLastGridRow = 0;
    uint8_t m_bEntryLocked = 0;
    bool m_bSheetButtons = true;
};

}  // namespace oku::client::setup
