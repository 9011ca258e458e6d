// The recorder's user list without widgets: the "User" page (its copy of the 128 user records, the
// list it shows, add, change and delete) and the user editor (one record, its level and rights, the
// cameras hidden from it, the checks before OK).
//
// Rules that hold for every change: IDs stay unique among the users in use, at least one
// Administrator remains when there was one, and the in-use records stay an unbroken run from record 0.
// Passwords are kept as the recorder's record holds them (plain, in their 16-byte field); they are
// never logged, and copies the editor makes are wiped when it goes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/ClientPageModels.h"
#include "client/core/SetupDriver.h"

namespace oku::client::setup {

enum DvrUserControl : int {
    kIdcUserList = 3212,
    kIdcUserAdd = 3213,
    kIdcUserModify = 3214,
    kIdcUserDelete = 3215,
    kIdcUserCaution = 3525,
    kIdcUserTitle = 3587,
    kIdcUserGroup = 3589,
};

enum UserEditControl : int {
    kIdcUserId = 3075,
    kIdcUserPassword = 3076,
    kIdcUserConfirm = 3174,
    kIdcUserIdKey = 3220,
    kIdcUserPasswordKey = 3078,
    kIdcUserConfirmKey = 3221,
    kIdcUserLevel = 3222,
    kIdcRightPtz = 3227,
    kIdcRightSearch = 3135,
    kIdcRightBackup = 3136,
    kIdcRightShutdown = 3114,
    kIdcRightConnection = 3590,
    kIdcRightRemotePtz = 1020,
    kIdcRightRemoteSearch = 3564,
    kIdcRightRemoteBackup = 3565,
    kIdcRightEmap = 3095,
    kIdcRightRemoteEmap = 3096,
    kIdcRightFurther = 3097,
    kIdcRightManualOutput = 3100,
    kIdcHideCameras = 3584,
    kIdcHideCameraFirst = 3568,  // cameras 1-16: 3568-3583
};

enum UserLevel : uint8_t { kLevelAdministrator = 0, kLevelPowerUser = 1, kLevelUser = 2 };

// The twelve rights check boxes and the record byte each one stores.
struct RightCheck {
    int control;
    size_t offset;
};
extern const std::array<RightCheck, 12> kUserRights;

// The recorder whose editor offers only camera 1 for hiding.
inline constexpr uint32_t kSingleHideCameraModel = 0x10001200;

using UserRecordBytes = std::array<uint8_t, kUserRecordSize>;

// The records in use: the run from record 0 up to the first free one.
int UsersInUse(std::span<const uint8_t> users);
// Why `record` cannot take the place of record `index` (-1: added after the users in use) among
// `users` (the 128 records): a duplicate ID (string 4) or the last Administrator demoted.
Notice CheckUserChange(std::span<const uint8_t> users, int index, const UserRecordBytes& record);

inline constexpr char kLastAdministrator[] = "At least one Administrator must remain.";

// One line of the user list: the record it shows, its level text and ID, and the eight rights columns
// (PTZ, Search, Backup, Shutdown, Connection, R_PTZ, R_Search, R_Backup) as ClientSkin strings
// "Enabled" (106) or "Disabled" (107).
struct UserRow {
    int record = 0;
    int levelText = 0;  // ClientSkin 103-105
    std::string id;     // code page 949
    std::array<int, 8> rights{};
    bool operator==(const UserRow&) const = default;
};

class DvrUserPageCore : public RecorderPage {
public:
    const Form& PageForm() const override;
    ConfigChangeFlags::Index FlagIndex() const override { return ConfigChangeFlags::kUserPage; }
    unsigned Sections() const override { return kSendUsers; }
    // The 128 records; the section's tail is not the page's.
    std::vector<ByteRange> Ranges() const override;

    // The page's 128 records.
    std::span<const uint8_t> Users() const;
    UserRecordBytes Record(int index) const;
    int Count() const { return UsersInUse(Users()); }

    // The list: one line per user in use whose level is known.
    std::vector<UserRow> Rows() const;

    // Refused with string 14 when all 128 records are in use.
    Notice CanAdd() const;
    // An edited record into its place (-1: a new user after those in use). Checked again as the editor
    // checks it; nothing changes on a refusal.
    Notice Commit(int index, const UserRecordBytes& record);
    // Delete pressed for record `index`: refused when it is the last Administrator; otherwise the page
    // counts as changed from here on, whatever the answer to the question that follows.
    Notice AskDelete(int index);
    // The record goes; the users after it move up one record.
    void Delete(int index);

private:
    std::span<uint8_t> MutableUsers();
};

// A check box of the editor as it is shown.
struct CheckState {
    bool checked = false;
    bool enabled = true;
    bool operator==(const CheckState&) const = default;
};

// The user editor: one record being added (index -1) or changed.
class UserEditModel {
public:
    // `users`: the page's 128 records; `cameraUse`: the cameras in use (as the System page has them).
    UserEditModel(std::span<const uint8_t> users, int index, uint32_t model,
                  const std::array<uint8_t, kCameraCount>& cameraUse);
    ~UserEditModel();
    UserEditModel(const UserEditModel&) = delete;
    UserEditModel& operator=(const UserEditModel&) = delete;

    bool IsNew() const { return m_Index < 0; }
    int Index() const { return m_Index; }
    const UserRecordBytes& Record() const { return m_Record; }
    int Level() const { return m_Record[user_record::kLevel]; }
    // The ID can be typed only for a new user.
    bool IdEditable() const { return IsNew(); }
    // The text of the ID, password or confirmation edit (code page 949).
    std::string_view Text(int control) const;
    // A text typed into one of them: false (beep, the edit keeps its value) when it does not fit the
    // 15 bytes a field holds.
    bool SetText(int control, std::string_view cp949);

    CheckState Check(int control) const;
    // The level combo: the level's defaults applied.
    void SetLevel(int level);
    // A rights check, "Use" or a camera check clicked; a disabled check changes nothing.
    void SetCheck(int control, bool on);
    bool CamerasChanged() const { return m_bCamerasChanged; }

    // OK: empty ID (string 1), empty password (2), a confirmation that differs (3), or what
    // CheckUserChange refuses; otherwise the record is marked in use and nothing is returned.
    Notice Accept();

private:
    void ShowCameras();
    void ClearCameras(bool clearBytes);
    void SetRights(bool checked, bool enabled);

    std::vector<uint8_t> m_Users;
    int m_Index;
    uint32_t m_nModel;
    std::array<uint8_t, kCameraCount> m_CameraUse;
    UserRecordBytes m_Record{};
    std::array<char, user_record::kPasswordSize> m_szConfirm{};
    std::map<int, CheckState> m_Checks;
    bool m_bCamerasChanged = false;
};

}  // namespace oku::client::setup
