/*
 * Builds the test recorder's configuration image in memory and judges log-ins by reading the same
 * image back. BuildSimConfig starts from a default RecorderConfig and writes system, camera,
 * sensor and user fields through record views, so the image itself holds the accounts. CheckLogin
 * gets no user list: it reads IDs, passwords and levels at the field positions BuildSimConfig
 * wrote. A change to a user field's place or meaning therefore has to be made on both sides.
 */
#include "tools/oku-recsim/SimConfig.h"

#include <cstdio>

namespace oku::recsim {

namespace sys = oku::dvr_system;
namespace cam = oku::camera_record;
namespace sen = oku::sensor_record;
namespace usr = oku::user_record;

constexpr size_t kAutoSwitchSeconds = 1660;  // of the system switches

oku::RecorderConfig BuildSimConfig(const SimIdentity& identity, const std::vector<SimUser>& users) {
    oku::RecorderConfig c;
    auto s = c.systemConfig();
    s.setU8(sys::kVideoStandard, 0);
    s.setU8(sys::kCompression, 0);  // MJPEG
    s.setText(sys::kSiteLocation, sys::kSiteLocationSize, identity.siteName);
    s.setText(sys::kAdminName, sys::kAdminNameSize, "oku-recsim");
    s.setText(sys::kAdminAddress, sys::kAdminAddressSize, "127.0.0.1");
    s.setU8(sys::kNetworkUse, 1);
    s.setU16(sys::kServerPort, identity.port);
    s.setU8(sys::kSoundUse, 1);
    s.setU16(sys::kSoundCamera, 0);
    s.setU8(kAutoSwitchSeconds, 5);

    // Every camera record gets a full set-up, and only the in-use flag depends on the identity:
    // with 4 cameras, records 0 to 3 are in use. Titles count from one, so record 0 is "CAM 01".
    for (int n = 0; n < static_cast<int>(oku::kCameraCount); ++n) {
        auto r = c.camera(n);
        char title[16];
        std::snprintf(title, sizeof title, "CAM %02d", n + 1);
        r.setText(cam::kTitle, cam::kTitleSize, title);
        r.setU8(cam::kInUse, n < identity.cameras ? 1 : 0);
        // Every value an item of the set-up lists (pre- and post-event: 1).
        const uint8_t recording[cam::kRecordingSize] = {1, 2, 30, 1, 1};
        for (size_t i = 0; i < cam::kRecordingSize; ++i) r.setU8(cam::kRecording + i, recording[i]);
        for (size_t h = 0; h < cam::kScheduleDays * cam::kScheduleHours; ++h) r.setU8(cam::kSchedule + h, 1);
        const uint8_t prePost[cam::kPrePostFramesSize] = {0, 1, 1};  // off, one frame before and after
        for (size_t i = 0; i < cam::kPrePostFramesSize; ++i) r.setU8(cam::kPrePostFrames + i, prePost[i]);
        // Brightness, contrast, sharpness, hue and saturation: 32-bit values at their middle.
        for (size_t at : {306u, 310u, 314u, 318u, 326u}) r.setU32(at, 128);
    }

    for (int n = 0; n < kSensorsInUse; ++n) {
        auto r = c.sensor(n);
        r.setU8(sen::kInUse, 1);
        char location[16];
        std::snprintf(location, sizeof location, "Sensor %d", n + 1);
        r.setText(sen::kLocation, sen::kLocationSize, location);
        // One bit per sensor, moved up by its number: sensors 0 to 3 get 1, 2, 4 and 8.
        r.setU16(sen::kCameras, static_cast<uint16_t>(1u << n));
        r.setU8(sen::kOutputUse, 1);
    }

    // The list order becomes the record order, which matters because the call-back log-in takes
    // the first Administrator record. Entries past kUserCount are left out.
    for (size_t i = 0; i < users.size() && i < oku::kUserCount; ++i) {
        const SimUser& u = users[i];
        auto r = c.user(static_cast<int>(i));
        r.setU8(usr::kInUse, 1);
        r.setText(usr::kId, usr::kIdSize, u.id);
        r.setText(usr::kPassword, usr::kPasswordSize, u.password);
        r.setU8(usr::kLevel, u.level);
        // A lower level number means more rights: level 0 sets both flags, level 1 only power,
        // level 2 neither.
        const bool admin = u.level == kAdministrator, power = u.level <= kPowerUser;
        r.setU8(usr::kPtz, 1);
        r.setU8(usr::kSearch, 1);
        r.setU8(usr::kBackup, power);
        r.setU8(usr::kShutdown, admin);
        r.setU8(usr::kConnection, 1);
        r.setU8(usr::kRemoteSearch, 1);
        r.setU8(usr::kRemoteBackup, power);
        r.setU8(usr::kRemotePtz, 1);
        r.setU8(usr::kEmap, power);
        r.setU8(usr::kRemoteEmap, power);
        r.setU8(usr::kFurtherRight, admin);
        r.setU8(usr::kManualOutput, power);
    }
    return c;
}

LoginCheck CheckLogin(const oku::RecorderConfig& config, std::string_view id, std::string_view password,
                      bool callbackAccount) {
    // Starts as kNoSuchId with no user record, so reaching the end without a match is already a
    // refusal.
    LoginCheck check;
    check.id = std::string(id);
    for (int i = 0; i < static_cast<int>(oku::kUserCount); ++i) {
        auto r = config.user(i);
        // A record not in use is passed over even if its text equals the ID.
        if (!r.u8(usr::kInUse) || r.text(usr::kId, usr::kIdSize) != id) continue;
        // Filled in before the password is compared, so a kWrongPassword answer still tells whose
        // record it was.
        check.userIndex = i;
        check.level = r.u8(usr::kLevel);
        if (r.text(usr::kPassword, usr::kPasswordSize) != password) {
            check.result = kWrongPassword;
        } else {
            // Level 0 gives 2 and level 1 gives 3; any other stored level gives 4, the plain
            // user's result.
            check.result = check.level == kAdministrator ? kAdministratorIn
                           : check.level == kPowerUser   ? kPowerUserIn
                                                         : kUserIn;
        }
        return check;
    }
    if (callbackAccount && id == kCallbackId) {
        if (password != kCallbackPassword) {
            check.result = kWrongPassword;
            return check;
        }
        // The account has no record of its own, so it borrows the index of the first Administrator
        // in use. If there is none, the result stays kNoSuchId although the password was right.
        for (int i = 0; i < static_cast<int>(oku::kUserCount); ++i) {
            auto r = config.user(i);
            if (!r.u8(usr::kInUse) || r.u8(usr::kLevel) != kAdministrator) continue;
            check.userIndex = i;
            check.level = kAdministrator;
            check.result = kAdministratorIn;
            break;
        }
    }
    return check;
}

}  // namespace oku::recsim
