/*
 * Turns what the operator types on two set-up pages into stored sites and multi-connection
 * entries, and binds the client's own settings to a form. Both editors run alike: Init fills the
 * grid lines from the table, GridClick shows a line's record in the entry fields, and Add or Edit
 * writes those fields back. CheckEntry works on a local copy, which reaches the table only when
 * every check has passed. Edit takes two calls, one to load and one to store, and while it is open
 * m_bSheetButtons blocks Add, Delete and Clear. m_bEntryLocked keeps a record that is only shown
 * from being added again.
 */
#include "client/core/ClientPageModels.h"

#include <string.h>

#include <cstring>

#include "client/core/SettingsPasswords.h"
#include "platform/Cp949.h"

namespace oku::client::setup {
namespace {

// String numbers for Notice::stringId. None is 0, because a Notice with number 0 and no text
// counts as nothing to report.
constexpr int kStrId = 1, kStrPortRange = 7, kStrNotSelect = 13, kStrRetry = 21, kStrNoMoreCameras = 33,
              kStrPortFail = 36, kStrMaxCameras = 40, kStrMaxSites = 48, kStrTypeSelect = 49,
              kStrInputFail = 5, kStrIpFail = 72;
constexpr char kNotStorable[] = "The text holds a character that cannot be stored.";
constexpr char kPasswordNotStorable[] =
    "The password can hold at most 15 letters, digits or signs (Korean letters count two).";

std::string Shown(const char* field, size_t size) {
    return cp949ToUtf8(fieldText(field, size));
}

// A typed text into a fixed field; false when a character cannot be carried.
bool PutText(char* field, size_t size, const std::string& utf8) {
    auto bytes = FieldTextFromEdit(utf8, size);
    // The refusal comes before the copy, so the field keeps its old bytes.
    if (!bytes) return false;
    copyToField(field, size, *bytes);
    return true;
}

// Runs PutText's conversion without writing, which lets a caller test several texts before it
// changes the first field.
bool Storable(const std::string& utf8, size_t size) {
    return FieldTextFromEdit(utf8, size).has_value();
}

}  // namespace

// ---- the client's settings -------------------------------------------------------------------------

const Form& ClientSettingsForm() {
    // Built on the first call and shared by later ones, so the returned reference stays valid. The
    // offsets follow ClientSystemSettings if a member moves, but the sizes are plain numbers and
    // must be changed by hand with a member's width.
    static const Form form([] {
        using K = FieldKind;
        std::vector<FieldBinding> t;
        t.push_back(
            {kIdcDisplayCameraName, 0, offsetof(ClientSystemSettings, displayCameraName), 1, K::kCheck});
        t.push_back({kIdcDisplayMode,
                     0,
                     offsetof(ClientSystemSettings, displayMode),
                     1,
                     K::kChoice,
                     0,
                     0,
                     {0, 1, 2, 4, 5, 7}});
        t.push_back({kIdcAutoSwitch,
                     0,
                     offsetof(ClientSystemSettings, autoSwitch),
                     1,
                     K::kChoice,
                     0,
                     0,
                     {0, 1, 2, 3, 4, 5, 6}});
        t.push_back({kIdcAlarmServerUse, 0, offsetof(ClientSystemSettings, alarmServerUse), 1, K::kCheck});
        // Two bytes wide, hence the upper bound of 65535.
        t.push_back({kIdcAlarmPort,
                     0,
                     offsetof(ClientSystemSettings, alarmPort),
                     2,
                     K::kNumber,
                     kLowestPort,
                     65535,
                     {},
                     0,
                     kStrPortFail,
                     "Alarm server port"});
        t.push_back({kIdcSoundUse, 0, offsetof(ClientSystemSettings, soundUse), 1, K::kCheck});
        t.push_back({kIdcSpeedUse, 0, offsetof(ClientSystemSettings, speedUse), 1, K::kCheck});
        t.push_back({kIdcSchedulePlace,
                     0,
                     offsetof(ClientSystemSettings, schedulePlace),
                     1,
                     K::kChoice,
                     0,
                     0,
                     {0, 1},
                     -1});
        return t;
    }());
    return form;
}

// For 0x10001200 the list is 1, 1, 4, 6, 9, 10, 16: two items read alike and the later ones sit
// one position further down, so a position alone does not tell the mode without the model.
std::vector<int> DisplayModeItems(uint32_t model) {
    std::vector<int> items{1, 4, 6, 9, 10, 16};
    if (model == 0x10001200) items.insert(items.begin(), 1);
    return items;
}

// ---- the site table editor -------------------------------------------------------------------------

SystemPageModel::SystemPageModel(SiteTable& sites) : m_Sites(sites) {}

void SystemPageModel::Init() {
    m_bEntryLocked = 0;
    m_bEditing = 0;
    m_nSiteType = 0;
    ResetFields();
    FillLines();
    m_Port = kNewSitePort;
}

void SystemPageModel::FillLines() {
    m_Lines.fill(SiteLine{});
    int line = 0;
    for (int r = 0; r < SiteTable::kRows; ++r) {
        const SiteRecord* s = m_Sites.row(r);
        if (s->type == kSiteFree) continue;
        m_Lines[size_t(line++)] = {r, Shown(s->name, sizeof s->name), Shown(s->address, sizeof s->address),
                                   s->port, s->type};
    }
}

void SystemPageModel::ResetFields() {
    m_nSiteType = kSiteLan;
    m_Server.clear();
    m_Address.clear();
    m_Port = kNewSitePort;
    m_bPortEnabled = true;
}

// Overwrites whatever was typed with the stored row, which is how Back undoes an edit.
void SystemPageModel::ShowRow(int row) {
    const SiteRecord* s = m_Sites.row(row);
    if (!s) return;
    m_Server = Shown(s->name, sizeof s->name);
    m_Address = Shown(s->address, sizeof s->address);
    m_nSiteType = s->type;
    m_bPortEnabled = s->type != kSiteDial;
    m_Port = std::to_string(s->port);
}

// May already have filled name and address when it refuses the port, so out has to be a copy, as
// Add and Edit pass. An empty server name is answered with the text in noServer, or with
// kStrInputFail when that is null.
Notice SystemPageModel::CheckEntry(SiteRecord& out, const char* noServer) const {
    if (m_Server.empty()) return noServer ? Notice{0, noServer} : Notice{kStrInputFail, {}};
    if (m_Address.empty()) return {kStrIpFail, {}};
    if (!PutText(out.name, sizeof out.name, m_Server) || !PutText(out.address, sizeof out.address, m_Address))
        return {0, kNotStorable};
    // A dial site is stored with port 0 whatever m_Port holds, so its port text is not even
    // parsed.
    if (m_nSiteType == kSiteDial) {
        out.port = 0;
    } else {
        auto port = ParsePort(m_Port);
        if (!port) return {kStrPortFail, {}};
        out.port = *port;
    }
    out.type = m_nSiteType;
    return {};
}

Notice SystemPageModel::Add() {
    if (!m_bSheetButtons) return {};  // Add is disabled while a site is edited
    // The lowest free row is taken, so a deleted site's row is filled again: with rows 0, 1 and 3
    // in use the new site goes to row 2.
    int free = -1;
    for (int r = 0; r < SiteTable::kRows && free < 0; ++r)
        if (m_Sites.row(r)->type == kSiteFree) free = r;
    if (free < 0) return {kStrMaxSites, {}};
    if (m_nSiteType == 0) return {kStrTypeSelect, {}};
    // The lock is set by a successful Add and by a click on a used line, so pressing Add again
    // does not store the same site twice.
    if (m_bEntryLocked) return {};
    SiteRecord r = *m_Sites.row(free);
    if (Notice n = CheckEntry(r, nullptr)) return n;
    *m_Sites.row(free) = r;
    FillLines();
    m_bEntryLocked = 1;
    // Edit and Delete refuse to work without a selected row; this lets them accept the new site
    // before any click.
    m_nSelectedRow = free;
    return {};
}

Notice SystemPageModel::Edit(int line) {
    if (m_nSelectedRow < 0) return {kStrNotSelect, {}};
    if (line < 0 || line >= kLines) return {kStrNotSelect, {}};
    // Moving to another line drops the open edit. The call then loads the new line instead of
    // storing the typed texts over the wrong row.
    if (m_bEditing && line != m_nLastGridRow) m_bEditing = 0;
    m_nLastGridRow = line;
    const int row = m_Lines[size_t(line)].row;
    const SiteRecord* s = m_Sites.row(row);
    if (!s || s->type == kSiteFree) return {kStrNotSelect, {}};
    // First call: load the row, unlock the fields and hold back the sheet's buttons until the edit
    // is stored or left.
    if (!m_bEditing) {
        ShowRow(row);
        m_bEditing = 1;
        m_nEditRow = uint8_t(row);
        m_bSheetButtons = false;
        m_bEntryLocked = 0;
        return {};
    }
    // Second call: the fields go through a copy, so a refusal leaves both the row and the open
    // edit as they are, and the operator can correct the text and press Edit again.
    SiteRecord r = *s;
    if (Notice n = CheckEntry(r, "Please check Server Name")) return n;
    *m_Sites.row(row) = r;
    m_bEditing = 0;
    // 255 means no row is being edited; real rows end at 99.
    m_nEditRow = 255;
    m_bSheetButtons = true;
    FillLines();
    m_bEntryLocked = 1;
    return {};
}

// Frees the row in place. Other sites keep their row numbers and only the grid lines close up, so
// the same line may show a different site afterwards.
Notice SystemPageModel::Delete(int line) {
    if (!m_bSheetButtons) return {};
    const int row = line >= 0 && line < kLines ? m_Lines[size_t(line)].row : -1;
    SiteRecord* s = m_Sites.row(row);
    if (m_nSelectedRow < 0 || !s || s->type == kSiteFree) return {kStrNotSelect, {}};
    s->type = kSiteFree;
    std::memset(s->name, 0, sizeof s->name);
    std::memset(s->address, 0, sizeof s->address);
    s->port = 0;
    FillLines();
    ResetFields();
    m_bEntryLocked = 0;
    return {};
}

void SystemPageModel::Clear() {
    if (!m_bSheetButtons) return;
    ResetFields();
    m_bEntryLocked = 0;
}

void SystemPageModel::Back(int line) {
    if (!m_bEditing || line < 0 || line >= kLines) return;
    const int row = m_Lines[size_t(line)].row;
    if (row < 0) return;
    ShowRow(row);
    // A stored port of 0 is right only for a dial site; for the other types the default is offered
    // instead.
    if (m_Sites.row(row)->port == 0 && m_nSiteType != kSiteDial) m_Port = kNewSitePort;
}

// Choosing a type replaces the typed port: "0" with the edit disabled for dial, the default for
// the others. While the fields are locked the choice is ignored, so a site that is only shown
// keeps its type.
void SystemPageModel::ChooseType(uint8_t type) {
    if (m_bEntryLocked || type < kSiteLan || type > kSiteDynamic) return;
    m_nSiteType = type;
    m_bPortEnabled = type != kSiteDial;
    m_Port = type == kSiteDial ? "0" : kNewSitePort;
}

void SystemPageModel::GridClick(int line) {
    if (line < 0 || line >= kLines) return;
    const int row = m_Lines[size_t(line)].row;
    m_nSelectedRow = row;
    if (row < 0) {
        m_Server.clear();
        m_Address.clear();
        // The chosen type survives a click on an empty line, unlike in ResetFields, so several
        // sites of one type can be entered in a row.
        if (m_nSiteType == 0) m_nSiteType = kSiteLan;
        m_bPortEnabled = m_nSiteType != kSiteDial;
        m_Port = kNewSitePort;
        m_bEntryLocked = 0;
    } else {
        ShowRow(row);
        m_bEntryLocked = 1;
    }
    // Clicking any row but the edited one ends the edit without storing it and gives the buttons
    // back.
    if ((m_bEditing && row != m_nEditRow) || row < 0) {
        m_bSheetButtons = true;
        m_bEditing = 0;
        m_nEditRow = 255;
    } else if (m_bEditing) {
        // A click on the edited row keeps the edit open, but ShowRow above has already put the
        // stored values back over the typed ones. The lock it set has to be lifted again.
        m_bEntryLocked = 0;
    }
}

// ---- the multi-connection editor -------------------------------------------------------------------

MultiConnectPageModel::MultiConnectPageModel(MultiConnectBlock& entries) : m_Entries(entries) {}

void MultiConnectPageModel::Init() {
    m_nSiteType = 0;
    m_bEditing = 0;
    m_nCameraTotal = 0;
    ResetFields();
    FillLines();
    // Counts ticks in free entries too. That holds because Delete clears an entry's cameras when
    // it frees it.
    for (const auto& e : m_Entries.entries)
        for (uint8_t c : e.cameras) m_nCameraTotal += c ? 1 : 0;
    m_Port = kNewSitePort;
}

void MultiConnectPageModel::FillLines() {
    m_Lines.fill(EntryLine{});
    int line = 0;
    for (int i = 0; i < kMultiConnectEntries; ++i) {
        const auto& e = m_Entries.entries[i];
        if (e.type == 0) continue;
        m_Lines[size_t(line++)] = {i, Shown(e.serverName, sizeof e.serverName),
                                   Shown(e.address, sizeof e.address), e.type};
    }
}

// The password's bytes are overwritten before clear(), which alone would only set the length and
// could leave them in memory.
void MultiConnectPageModel::ResetFields() {
    m_nSiteType = kSiteLan;
    m_Server.clear();
    m_Id.clear();
    ::explicit_bzero(m_Password.data(), m_Password.size());
    m_Password.clear();
    m_Address.clear();
    m_Port = kNewSitePort;
    m_Cameras.fill(false);
}

// The entry must be 0 to 15; it indexes the table unchecked, so callers test for -1 first.
void MultiConnectPageModel::ShowEntry(int entry) {
    const auto& e = m_Entries.entries[entry];
    m_Server = Shown(e.serverName, sizeof e.serverName);
    m_Id = Shown(e.loginId, sizeof e.loginId);
    m_Password = Shown(e.password, sizeof e.password);
    m_nSiteType = e.type;
    m_Address = Shown(e.address, sizeof e.address);
    // An entry without a port shows the default, so storing it again writes 5823 rather than 0.
    m_Port = e.port ? std::to_string(e.port) : std::string(kNewSitePort);
    for (int c = 0; c < 16; ++c) m_Cameras[size_t(c)] = e.cameras[c] != 0;
}

int MultiConnectPageModel::TickedCameras() const {
    int n = 0;
    for (bool c : m_Cameras) n += c ? 1 : 0;
    return n;
}

// Only an edit insists on a server name and a password; Add accepts both empty.
Notice MultiConnectPageModel::CheckEntry(MultiConnectEntry& out, bool editing) const {
    if (editing && m_Server.empty()) return {0, "Please check Server Name!"};
    if (m_Id.empty()) return {kStrId, {}};
    if (editing && m_Password.empty()) return {0, "Please check PassWord "};
    if (m_Address == "0.0.0.0" || m_Address.empty()) return {kStrIpFail, {}};
    if (m_Port.empty()) return {kStrPortFail, {}};
    // Parsed over the full range first to tell two mistakes apart: "70000" or letters give
    // kStrPortFail, while a proper number below kLowestPort gives kStrPortRange.
    auto port = ParseNumber(m_Port, 0, 65535);
    if (!port) return {kStrPortFail, {}};
    if (*port < kLowestPort) return {kStrPortRange, {}};
    if (!Storable(m_Server, sizeof out.serverName) || !Storable(m_Id, sizeof out.loginId) ||
        !Storable(m_Address, sizeof out.address))
        return {0, kNotStorable};
    auto password = TypedPassword(m_Password);
    if (!password) return {0, kPasswordNotStorable};
    // All checks are done by now, so out is either filled completely or not touched at all.
    PutText(out.serverName, sizeof out.serverName, m_Server);
    PutText(out.loginId, sizeof out.loginId, m_Id);
    copyToField(out.password, sizeof out.password, *password);
    ::explicit_bzero(password->data(), password->size());
    PutText(out.address, sizeof out.address, m_Address);
    out.port = uint16_t(*port);
    return {};
}

Notice MultiConnectPageModel::Add() {
    if (!m_bSheetButtons) return {};
    int free = -1;
    for (int i = 0; i < kMultiConnectEntries && free < 0; ++i)
        if (m_Entries.entries[i].type == 0) free = i;
    if (free < 0) return {kStrNoMoreCameras, {}};
    if (m_nSiteType == 0) return {kStrRetry, {}};
    if (m_bEntryLocked) return {};
    MultiConnectEntry e = m_Entries.entries[free];
    Notice n = CheckEntry(e, false);
    const int count = TickedCameras();
    if (!n && count == 0) n = {kStrNotSelect, {}};
    // The limit of 16 is for all entries together: with 14 cameras in use, ticking 3 makes 17 and
    // is refused.
    if (!n && m_nCameraTotal + count > kMaxCameras) n = {kStrMaxCameras, {}};
    // The checks collect their result in n so that one exit can wipe the copy, which holds a
    // password, before returning.
    if (n) {
        ::explicit_bzero(&e, sizeof e);
        return n;
    }
    for (int c = 0; c < 16; ++c) e.cameras[c] = m_Cameras[size_t(c)] ? 1 : 0;
    e.type = m_nSiteType;
    m_Entries.entries[free] = e;
    ::explicit_bzero(&e, sizeof e);
    m_nCameraTotal += count;
    FillLines();
    m_bEntryLocked = 1;
    m_nSelectedEntry = free;
    return {};
}

Notice MultiConnectPageModel::Edit(int line) {
    if (m_nSelectedEntry < 0) return {kStrNotSelect, {}};
    if (line < 0 || line >= kLines) return {0, "Can't input over 16!"};
    if (m_bEditing && line != m_nLastGridRow) m_bEditing = 0;
    m_nLastGridRow = line;
    const int entry = m_Lines[size_t(line)].entry;
    if (entry < 0 || m_Entries.entries[entry].type == 0) {
        // The edit may just have been dropped by moving to an empty line, and no storing call will
        // follow to enable the buttons.
        m_bSheetButtons = true;
        return {kStrNotSelect, {}};
    }
    if (!m_bEditing) {
        ShowEntry(entry);
        // Taken right after ShowEntry, while the ticks still match the stored entry. The storing
        // call needs this number to take the old cameras out of the total.
        m_nEditCameras = TickedCameras();
        m_nEditEntry = uint8_t(entry);
        m_bEditing = 1;
        m_bSheetButtons = false;
        m_bEntryLocked = 0;
        return {};
    }
    MultiConnectEntry e = m_Entries.entries[entry];
    Notice n = CheckEntry(e, true);
    const int count = TickedCameras();
    if (!n && count == 0) n = {kStrNotSelect, {}};
    // The entry's old cameras are given back before the new ones count. With a total of 12, 4 of
    // them here, ticking 8 gives 12 + 8 - 4 = 16 and passes; ticking 9 gives 17 and is refused.
    if (!n && m_nCameraTotal + count - m_nEditCameras > kMaxCameras) n = {kStrMaxCameras, {}};
    if (n) {
        ::explicit_bzero(&e, sizeof e);
        return n;
    }
    for (int c = 0; c < 16; ++c) e.cameras[c] = m_Cameras[size_t(c)] ? 1 : 0;
    e.type = m_nSiteType;
    m_Entries.entries[entry] = e;
    ::explicit_bzero(&e, sizeof e);
    m_nCameraTotal += count - m_nEditCameras;
    FillLines();
    m_bEntryLocked = 1;
    m_bSheetButtons = true;
    m_bEditing = 0;
    m_nEditEntry = 255;
    return {};
}

Notice MultiConnectPageModel::Delete(int line) {
    if (!m_bSheetButtons) return {};
    if (m_nSelectedEntry < 0 || line < 0 || line >= kLines) return {0, "Can't input over 16!"};
    const int entry = m_Lines[size_t(line)].entry;
    if (entry < 0 || entry >= kMultiConnectEntries || m_Entries.entries[entry].type == 0)
        return {kStrNotSelect, {}};
    auto& e = m_Entries.entries[entry];
    // Each camera leaves the total as its tick is cleared, so m_nCameraTotal stays equal to the
    // ticks in the table.
    for (uint8_t& c : e.cameras) {
        m_nCameraTotal -= c ? 1 : 0;
        c = 0;
    }
    std::memset(e.serverName, 0, sizeof e.serverName);
    std::memset(e.loginId, 0, sizeof e.loginId);
    ::explicit_bzero(e.password, sizeof e.password);
    std::memset(e.address, 0, sizeof e.address);
    e.port = 0;
    e.type = 0;
    FillLines();
    ResetFields();
    m_bEntryLocked = 0;
    return {};
}

void MultiConnectPageModel::Clear() {
    if (!m_bSheetButtons) return;
    ResetFields();
    m_bEntryLocked = 0;
}

// Puts the stored entry back over the typed fields; the edit stays open and can still be stored.
void MultiConnectPageModel::Back(int line) {
    if (!m_bEditing || line < 0 || line >= kLines) return;
    if (const int entry = m_Lines[size_t(line)].entry; entry >= 0) ShowEntry(entry);
}

// Dial is not accepted here. The typed port stays as it is when the type changes.
void MultiConnectPageModel::ChooseType(uint8_t type) {
    if (m_bEntryLocked || (type != kSiteLan && type != kSiteDynamic)) return;
    m_nSiteType = type;
}

void MultiConnectPageModel::GridClick(int line) {
    if (line < 0) return;
    // A line past the 16 entries counts as an empty one.
    const int entry = line < kLines ? m_Lines[size_t(line)].entry : -1;
    m_nSelectedEntry = entry;
    if (entry < 0) {
        ResetFields();
        m_bEntryLocked = 0;
    } else {
        ShowEntry(entry);
        m_bEntryLocked = 1;
    }
    const bool inUse = entry >= 0;
    if (!m_bEditing && inUse) return;
    // Clicking the edited entry reloads its stored values but keeps the edit open, so the lock set
    // above is lifted. Any other click during an edit falls through and ends it unsaved.
    if (m_bEditing && entry == m_nEditEntry) {
        m_bEntryLocked = 0;
        return;
    }
    m_bSheetButtons = true;
    m_bEditing = 0;
    m_nEditEntry = 255;
}

}  // namespace oku::client::setup
