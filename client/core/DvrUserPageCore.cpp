/*
 * Keeps the recorder's user list and edits single users. The page works on the records in its
 * section copy, while the editor takes its own copy of them and changes one record there. A record
 * travels from the page to the editor, through Accept, and back through Commit, which checks it
 * against the page's current list once more. Deleting takes two calls, AskDelete for the check and
 * then Delete for the removal. Both classes find the users in use with UsersInUse and refuse
 * changes through CheckUserChange.
 */
#include "client/core/DvrUserPageCore.h"

#include <string.h>

#include <algorithm>

#include "platform/Cp949.h"

namespace oku::client::setup {

namespace usr = oku::user_record;

namespace {

constexpr size_t kRecordsSize = kUserRecordSize * kUserCount;
constexpr size_t kFieldText = 15;  // a field's bytes without its NUL
// The level byte is added to kFirstLevelText, so levels 0 to 2 give strings 103 to 105.
constexpr int kEnabledText = 106, kDisabledText = 107, kFirstLevelText = 103;
// String numbers for a Notice. A refusal without such a string carries 0 and its own text, as
// kLastAdministrator does.
constexpr int kIdFailed = 1, kPasswordFailed = 2, kPasswordWrong = 3, kIdExisted = 4, kNotSelected = 13,
              kLimited = 14;

// Gives an empty record for an index out of range. The span has to hold the full set of records,
// so a shorter one gives an empty record even for index 0.
ConstRecordRef UserAt(std::span<const uint8_t> users, int i) {
    if (i < 0 || size_t(i) >= kUserCount || users.size() < kRecordsSize) return {};
    return ConstRecordRef(users.subspan(size_t(i) * kUserRecordSize, kUserRecordSize));
}

std::string_view IdOf(ConstRecordRef r) {
    return r.text(usr::kId, usr::kIdSize);
}

// Administrators in use other than record `except`.
int OtherAdministrators(std::span<const uint8_t> users, int except) {
    int n = 0;
    const int count = UsersInUse(users);
    for (int j = 0; j < count; ++j)
        if (j != except && UserAt(users, j).u8(usr::kLevel) == kLevelAdministrator) ++n;
    return n;
}

// The upper bound is exclusive for a reason: the camera checks end at 3583 and 3584 is
// kIdcHideCameras, which SetCheck treats differently.
bool IsCamera(int control) {
    return control >= kIdcHideCameraFirst && control < kIdcHideCameraFirst + int(kCameraCount);
}

// Null means the control is not a rights check; SetCheck uses that to go on to the camera
// controls.
const RightCheck* RightOf(int control) {
    for (const RightCheck& r : kUserRights)
        if (r.control == control) return &r;
    return nullptr;
}

}  // namespace

// The one link between a rights check and its record byte. The editor's constructor, SetRights,
// SetLevel and SetCheck all go by it, so a right left out here would get no check state and no
// click would store it.
const std::array<RightCheck, 12> kUserRights = {{
    {kIdcRightPtz, usr::kPtz},
    {kIdcRightSearch, usr::kSearch},
    {kIdcRightBackup, usr::kBackup},
    {kIdcRightShutdown, usr::kShutdown},
    {kIdcRightConnection, usr::kConnection},
    {kIdcRightRemotePtz, usr::kRemotePtz},
    {kIdcRightRemoteSearch, usr::kRemoteSearch},
    {kIdcRightRemoteBackup, usr::kRemoteBackup},
    {kIdcRightEmap, usr::kEmap},
    {kIdcRightRemoteEmap, usr::kRemoteEmap},
    {kIdcRightFurther, usr::kFurtherRight},
    {kIdcRightManualOutput, usr::kManualOutput},
}};

// Counting stops at the first free record: in-use bytes 1, 1, 0, 1 give 2, and the last user is
// not seen. Commit and Delete therefore have to keep the run unbroken.
int UsersInUse(std::span<const uint8_t> users) {
    int n = 0;
    while (size_t(n) < kUserCount && UserAt(users, n).u8(usr::kInUse)) ++n;
    return n;
}

// The record at index is skipped in the ID comparison, so a user can keep their own ID; -1 matches
// no record and compares with every user in use. IDs are compared byte for byte, so case counts.
Notice CheckUserChange(std::span<const uint8_t> users, int index, const UserRecordBytes& record) {
    const ConstRecordRef r{std::span<const uint8_t>(record)};
    const int count = UsersInUse(users);
    for (int j = 0; j < count; ++j)
        if (j != index && IdOf(UserAt(users, j)) == IdOf(r)) return {kIdExisted, {}};
    // Refuses only a change that takes the Administrator level from the last one holding it. With
    // an Administrator in record 0 and a plain user in record 1, lowering record 0 is refused; a
    // list that has no Administrator is not blocked.
    if (index >= 0 && index < count && UserAt(users, index).u8(usr::kLevel) == kLevelAdministrator &&
        r.u8(usr::kLevel) != kLevelAdministrator && OtherAdministrators(users, index) == 0)
        return {0, kLastAdministrator};
    return {};
}

// ---- the page ------------------------------------------------------------------------------------

const Form& DvrUserPageCore::PageForm() const {
    // Static because a reference is returned, so the form has to outlive the call.
    static const Form form;  // the list is edited through the editor, not bound controls
    return form;
}

std::vector<ByteRange> DvrUserPageCore::Ranges() const {
    return {{BlockOfTag(kTagUsers), 0, kRecordsSize}};
}

std::span<const uint8_t> DvrUserPageCore::Users() const {
    return std::span<const uint8_t>(Copy().users).first(kRecordsSize);
}

// Writes through this span land directly in the page's working copy, and setting m_bModified is
// left to the callers.
std::span<uint8_t> DvrUserPageCore::MutableUsers() {
    return std::span<uint8_t>(Copy().users).first(kRecordsSize);
}

// An index out of range gives a zeroed record. The index is checked against the record count, not
// the users in use, so a free record can be read as well.
UserRecordBytes DvrUserPageCore::Record(int index) const {
    UserRecordBytes out{};
    const auto r = UserAt(Users(), index);
    if (!r.empty()) std::copy(r.bytes().begin(), r.bytes().end(), out.begin());
    return out;
}

std::vector<UserRow> DvrUserPageCore::Rows() const {
    std::vector<UserRow> rows;
    // Column order: PTZ, Search, Backup, Shutdown, Connection, R_PTZ, R_Search, R_Backup.
    static constexpr size_t kColumns[8] = {usr::kPtz,          usr::kSearch,      usr::kBackup,
                                           usr::kShutdown,     usr::kConnection,  usr::kRemotePtz,
                                           usr::kRemoteSearch, usr::kRemoteBackup};
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        const auto r = UserAt(Users(), i);
        const uint8_t level = r.u8(usr::kLevel);
        if (level > kLevelUser) continue;  // a level this client does not know: no line
        UserRow row;
        row.record = i;
        row.levelText = kFirstLevelText + level;
        row.id = std::string(IdOf(r));
        // An Administrator is shown with each right enabled whatever the bytes say; for other
        // levels a nonzero byte counts as enabled.
        for (size_t c = 0; c < 8; ++c)
            row.rights[c] = level == kLevelAdministrator || r.u8(kColumns[c]) ? kEnabledText : kDisabledText;
        rows.push_back(std::move(row));
    }
    return rows;
}

Notice DvrUserPageCore::CanAdd() const {
    return size_t(Count()) >= kUserCount ? Notice{kLimited, {}} : Notice{};
}

// The checks come before the first write, so a refusal leaves the list as it was.
Notice DvrUserPageCore::Commit(int index, const UserRecordBytes& record) {
    const int count = Count();
    if (index < 0) {
        if (Notice n = CanAdd()) return n;
    } else if (index >= count) {
        return {kNotSelected, {}};
    }
    if (Notice n = CheckUserChange(Users(), index, record)) return n;
    // A new user goes into the first free record, directly after the run; CanAdd has made sure
    // there is one.
    const int at = index < 0 ? count : index;
    auto to = MutableUsers().subspan(size_t(at) * kUserRecordSize, kUserRecordSize);
    std::copy(record.begin(), record.end(), to.begin());
    // Set whatever the caller's record holds. A zero here would end the run at this record and
    // hide the users after it.
    to[usr::kInUse] = 1;
    m_bModified = 1;
    return {};
}

// Removes nothing itself. Delete does not repeat the Administrator check, so this has to be called
// first and Delete only after it returns no notice.
Notice DvrUserPageCore::AskDelete(int index) {
    if (index < 0 || index >= Count()) return {kNotSelected, {}};
    if (UserAt(Users(), index).u8(usr::kLevel) == kLevelAdministrator &&
        OtherAdministrators(Users(), index) == 0)
        return {0, kLastAdministrator};
    m_bModified = 1;
    return {};
}

void DvrUserPageCore::Delete(int index) {
    const int count = Count();
    if (index < 0 || index >= count) return;
    auto users = MutableUsers();
    // With five users and index 1, records 2 to 4 move to places 1 to 3 and record 4 is cleared.
    // For the last user, from equals end and nothing moves.
    const size_t from = size_t(index + 1) * kUserRecordSize, end = size_t(count) * kUserRecordSize;
    // The ranges overlap, which std::copy allows here because the destination starts before the
    // source.
    std::copy(users.begin() + long(from), users.begin() + long(end),
              users.begin() + long(from - kUserRecordSize));
    // Clears the freed last record, or its user would still count as in use and appear twice. It
    // also removes the leftover ID and password.
    std::fill(users.begin() + long(end - kUserRecordSize), users.begin() + long(end), uint8_t(0));
}

// ---- the editor ----------------------------------------------------------------------------------

UserEditModel::UserEditModel(std::span<const uint8_t> users, int index, uint32_t model,
                             const std::array<uint8_t, kCameraCount>& cameraUse)
    : m_Users(users.begin(), users.end()), m_Index(index), m_nModel(model), m_CameraUse(cameraUse) {
    // UserAt gives empty records for a short span, so the copy is brought to full size; added
    // bytes are zero and read as free records.
    m_Users.resize(kRecordsSize);
    // An index past the users in use turns the editor into one for a new user.
    if (m_Index >= UsersInUse(m_Users)) m_Index = -1;
    // Each control needs an entry from the start, since SetCheck ignores a control that is not in
    // the map.
    for (const RightCheck& r : kUserRights) m_Checks[r.control] = {};
    m_Checks[kIdcHideCameras] = {};
    for (size_t c = 0; c < kCameraCount; ++c) m_Checks[kIdcHideCameraFirst + int(c)] = {false, false};

    // Writes through rec go straight into m_Record.
    const RecordRef rec{std::span<uint8_t>(m_Record)};
    if (IsNew()) {
        // Only watching, with the connection and the outputs by hand.
        rec.setU8(usr::kLevel, kLevelUser);
        rec.setU8(usr::kConnection, 1);
        rec.setU8(usr::kManualOutput, 1);
        // Taken from the bytes just set, so it has to follow them. The rights are closed to
        // change, but "Use" keeps its open state from above, so cameras can still be hidden from a
        // new user.
        for (const RightCheck& r : kUserRights) m_Checks[r.control] = {m_Record[r.offset] != 0, false};
        return;
    }
    const auto from = UserAt(m_Users, m_Index).bytes();
    std::copy(from.begin(), from.end(), m_Record.begin());
    // Fills the confirmation with the stored password, so that Accept passes when the operator
    // leaves both edits alone.
    std::copy_n(m_Record.begin() + usr::kPassword, m_szConfirm.size(), m_szConfirm.begin());
    // Stored rights are shown as they are. Calling SetLevel here would replace them with the
    // level's defaults just by opening the editor.
    switch (Level()) {
        case kLevelAdministrator:
            SetRights(true, false);
            // Nothing is hidden from an Administrator, so hiding is switched off in the record
            // too, and the camera checks stay closed.
            rec.setU8(usr::kHideCameras, 0);
            m_Checks[kIdcHideCameras] = {false, false};
            return;
        case kLevelPowerUser:
            for (const RightCheck& r : kUserRights) m_Checks[r.control] = {m_Record[r.offset] != 0, true};
            break;
        default:
            // Shown as stored, not open to change.
            for (const RightCheck& r : kUserRights) m_Checks[r.control] = {m_Record[r.offset] != 0, false};
            break;
    }
    m_Checks[kIdcHideCameras] = {m_Record[usr::kHideCameras] != 0, true};
    ShowCameras();
}

// These buffers hold passwords, m_Users those of the whole list. explicit_bzero is used because an
// ordinary memset just before the memory is released may be optimized away.
UserEditModel::~UserEditModel() {
    ::explicit_bzero(m_Users.data(), m_Users.size());
    ::explicit_bzero(m_Record.data(), m_Record.size());
    ::explicit_bzero(m_szConfirm.data(), m_szConfirm.size());
}

std::string_view UserEditModel::Text(int control) const {
    switch (control) {
        case kIdcUserId:
            return fieldText(reinterpret_cast<const char*>(m_Record.data() + usr::kId), usr::kIdSize);
        case kIdcUserPassword:
            return fieldText(reinterpret_cast<const char*>(m_Record.data() + usr::kPassword),
                             usr::kPasswordSize);
        case kIdcUserConfirm:
            return fieldText(m_szConfirm.data(), m_szConfirm.size());
        default:
            return {};
    }
}

bool UserEditModel::SetText(int control, std::string_view cp949) {
    // Counts bytes, not characters, and leaves one byte of the field for the NUL. Korean
    // characters take two bytes in code page 949, so seven of them fit.
    if (cp949.size() > kFieldText) return false;
    char* field = nullptr;
    switch (control) {
        case kIdcUserId:
            if (!IdEditable()) return false;
            field = reinterpret_cast<char*>(m_Record.data() + usr::kId);
            break;
        case kIdcUserPassword:
            field = reinterpret_cast<char*>(m_Record.data() + usr::kPassword);
            break;
        case kIdcUserConfirm:
            field = m_szConfirm.data();
            break;
        default:
            return false;
    }
    return copyToField(field, kFieldText + 1, cp949);
}

// A control the editor does not know reads as unchecked and closed.
CheckState UserEditModel::Check(int control) const {
    auto it = m_Checks.find(control);
    return it == m_Checks.end() ? CheckState{false, false} : it->second;
}

// Changes only what is shown; the record bytes have to be set separately.
void UserEditModel::SetRights(bool checked, bool enabled) {
    for (const RightCheck& r : kUserRights) m_Checks[r.control] = {checked, enabled};
}

// For an existing user with hiding off this returns at once, so SetCheck has to store the "Use"
// byte before it calls here.
void UserEditModel::ShowCameras() {
    if (!IsNew() && !m_Record[usr::kHideCameras]) return;
    for (size_t c = 0; c < kCameraCount; ++c) {
        // On the single-camera model the first camera is open even if it is not in use; elsewhere
        // only cameras in use are open. A closed check still shows its stored byte.
        const bool enabled = m_nModel == kSingleHideCameraModel ? c == 0 : m_CameraUse[c] != 0;
        m_Checks[kIdcHideCameraFirst + int(c)] = {m_Record[usr::kHiddenCamera + c] != 0, enabled};
    }
}

// With clearBytes false only the checks go blank and the hidden-camera bytes stay in the record.
void UserEditModel::ClearCameras(bool clearBytes) {
    for (size_t c = 0; c < kCameraCount; ++c) {
        m_Checks[kIdcHideCameraFirst + int(c)] = {false, false};
        if (clearBytes) m_Record[usr::kHiddenCamera + c] = 0;
    }
}

// Overwrites rights set by hand with the level's defaults, bytes first and checks after. A level
// out of range is clamped, so 7 becomes kLevelUser.
void UserEditModel::SetLevel(int level) {
    level = std::clamp(level, int(kLevelAdministrator), int(kLevelUser));
    m_Record[usr::kLevel] = uint8_t(level);
    auto set = [this](std::initializer_list<size_t> offsets, uint8_t v) {
        for (size_t o : offsets) m_Record[o] = v;
    };
    switch (level) {
        case kLevelAdministrator:
            set({usr::kPtz, usr::kSearch, usr::kBackup, usr::kShutdown, usr::kConnection, usr::kRemoteSearch,
                 usr::kRemoteBackup, usr::kRemotePtz, usr::kEmap, usr::kRemoteEmap, usr::kFurtherRight},
                1);
            m_Record[usr::kHideCameras] = 0;
            SetRights(true, false);
            m_Checks[kIdcHideCameras] = {false, false};
            ClearCameras(false);  // inert while hiding is off
            break;
        case kLevelPowerUser:
            set({usr::kPtz, usr::kSearch, usr::kConnection, usr::kRemoteSearch, usr::kRemotePtz, usr::kEmap,
                 usr::kRemoteEmap, usr::kFurtherRight, usr::kManualOutput},
                1);
            set({usr::kBackup, usr::kShutdown, usr::kRemoteBackup, usr::kHideCameras}, 0);
            // Reads back the bytes written above, so it has to come after both set calls. Backup,
            // shutdown and remote backup start unticked but can be switched on.
            for (const RightCheck& r : kUserRights) m_Checks[r.control] = {m_Record[r.offset] != 0, true};
            m_Checks[kIdcHideCameras] = {false, true};
            ClearCameras(true);
            break;
        default:
            set({usr::kPtz, usr::kSearch, usr::kBackup, usr::kShutdown, usr::kRemoteSearch,
                 usr::kRemoteBackup, usr::kRemotePtz, usr::kEmap, usr::kRemoteEmap, usr::kFurtherRight,
                 usr::kHideCameras},
                0);
            m_Record[usr::kConnection] = 1;
            SetRights(false, false);
            // Has to follow SetRights, which has just unticked this check along with the others.
            m_Checks[kIdcRightConnection] = {true, false};
            m_Checks[kIdcHideCameras] = {false, true};
            ClearCameras(true);
            break;
    }
}

// A click on a closed or unknown check is dropped before anything is stored, which keeps the
// rights of levels with closed checks fixed.
void UserEditModel::SetCheck(int control, bool on) {
    auto it = m_Checks.find(control);
    if (it == m_Checks.end() || !it->second.enabled) return;
    it->second.checked = on;
    if (const RightCheck* r = RightOf(control)) {
        m_Record[r->offset] = on ? 1 : 0;
    } else if (control == kIdcHideCameras) {
        // Stored before ShowCameras, which reads it. Switching "Use" off also clears the camera
        // bytes, so switching it on again starts with no camera hidden.
        m_Record[usr::kHideCameras] = on ? 1 : 0;
        m_bCamerasChanged = true;
        if (on)
            ShowCameras();
        else
            ClearCameras(true);
    } else if (IsCamera(control)) {
        // The distance from the first camera control is the camera index: control 3570 stores
        // camera index 2.
        m_Record[usr::kHiddenCamera + size_t(control - kIdcHideCameraFirst)] = on ? 1 : 0;
        m_bCamerasChanged = true;
    }
}

// The first failed check decides the message, and the in-use byte is set only after the last one
// passes. The page is not changed here; the caller hands Record() to Commit.
Notice UserEditModel::Accept() {
    if (Text(kIdcUserId).empty()) return {kIdFailed, {}};
    if (Text(kIdcUserPassword).empty()) return {kPasswordFailed, {}};
    if (Text(kIdcUserConfirm) != Text(kIdcUserPassword)) return {kPasswordWrong, {}};
    if (Notice n = CheckUserChange(m_Users, m_Index, m_Record)) return n;
    m_Record[usr::kInUse] = 1;
    return {};
}

}  // namespace oku::client::setup
