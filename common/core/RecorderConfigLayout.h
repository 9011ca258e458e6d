// A recorder's configuration as it travels: four fixed-size sections laid end to end with no header
// (system, cameras, sensors and outputs, users), each tagged 1-4 when sent back. Bytes no field names
// are carried unchanged. The client holds all four; the search and backup programs hold the system,
// camera and user sections and fill titles, site texts and schedules from them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oku {

// Section tags of the configuration change request; tag 5 carries the change flags.
enum ConfigSectionTag : uint16_t {
    kTagSystem = 1,
    kTagCameras = 2,
    kTagSensors = 3,
    kTagUsers = 4,
    kTagChangeFlags = 5,
};

inline constexpr size_t kDvrSystemConfigSize = 2685;
inline constexpr size_t kCameraRecordSize = 1468;
inline constexpr size_t kCameraCount = 16;
inline constexpr size_t kDvrCameraConfigSize = kCameraRecordSize * kCameraCount;
inline constexpr size_t kSensorRecordSize = 530;
inline constexpr size_t kSensorCount = 16;
inline constexpr size_t kDvrSensorConfigSize = kSensorRecordSize * kSensorCount;
inline constexpr size_t kUserRecordSize = 167;
inline constexpr size_t kUserCount = 128;
inline constexpr size_t kUserTailSize = 1024;  // after the user records; goes back exactly as received
inline constexpr size_t kDvrUserConfigSize = kUserRecordSize * kUserCount + kUserTailSize;
inline constexpr size_t kRecorderConfigSize =
    kDvrSystemConfigSize + kDvrCameraConfigSize + kDvrSensorConfigSize + kDvrUserConfigSize;
inline constexpr size_t kConfigChangeFlagsSize = 7;

static_assert(kDvrCameraConfigSize == 23488 && kDvrSensorConfigSize == 8480 && kDvrUserConfigSize == 22400 &&
              kRecorderConfigSize == 57053);

// Size of a section by tag 1-4 (0 for any other tag).
constexpr size_t configSectionSize(int tag) {
    switch (tag) {
        case kTagSystem:
            return kDvrSystemConfigSize;
        case kTagCameras:
            return kDvrCameraConfigSize;
        case kTagSensors:
            return kDvrSensorConfigSize;
        case kTagUsers:
            return kDvrUserConfigSize;
        default:
            return 0;
    }
}

// Named offsets inside DvrSystemConfig.
namespace dvr_system {
inline constexpr size_t kVideoStandard = 0;  // 0 NTSC, 1 PAL sizes
inline constexpr size_t kCompression = 1;    // 0 MJPEG, 1 wavelet
inline constexpr size_t kSystemKeyDisabled = 2;
inline constexpr size_t kCombFilter = 3;
inline constexpr size_t kSiteLocation = 4, kSiteLocationSize = 16;  // the recorder name
inline constexpr size_t kAdminName = 20, kAdminNameSize = 32;
inline constexpr size_t kAdminAddress = 52, kAdminAddressSize = 64;
inline constexpr size_t kAdminTelephone = 116, kAdminTelephoneSize = 16;
inline constexpr size_t kSiteTexts = 4, kSiteTextsSize = 128;
inline constexpr size_t kNetworkUse = 132;
inline constexpr size_t kServerPort = 133;  // u16
inline constexpr size_t kSoundUse = 135;
inline constexpr size_t kSoundCamera = 136;  // u16
inline constexpr size_t kAlarmSettings = 147, kAlarmSettingsSize = 1501;
inline constexpr size_t kSystemSwitches = 1648, kSystemSwitchesSize = 14;
inline constexpr size_t kHolidays = 1662, kHolidayCount = 40, kHolidaySize = 4;
inline constexpr size_t kUvvUse = 1822;
inline constexpr size_t kTimeLimitUse = 1823;
inline constexpr size_t kTimeLimitDays = 1824;
inline constexpr size_t kTvOutMonitor = 1825;
inline constexpr size_t kSearchWithoutLogin = 1826;
}  // namespace dvr_system

// Named offsets inside one CameraRecord.
namespace camera_record {
inline constexpr size_t kSameForAll = 0;  // camera 1's record only
inline constexpr size_t kTitle = 2, kTitleSize = 128;
inline constexpr size_t kInUse = 130;
inline constexpr size_t kSpotMonitor = 131;
inline constexpr size_t kHidden = 132;                         // not shown in the live view
inline constexpr size_t kRecording = 133, kRecordingSize = 5;  // resolution, quality, speed, pre, post
inline constexpr size_t kSchedule = 138, kScheduleDays = 7, kScheduleHours = 24;  // [day from Sunday][hour]
inline constexpr size_t kColourBlock = 306, kColourBlockSize = 152;
inline constexpr size_t kPtz = 458, kPtzSize = 38;
inline constexpr size_t kPtzLockBytes[4] = {465, 467, 468, 472};  // as the pan/tilt lock reply carries them
inline constexpr size_t kMotionBlock = 497, kMotionBlockSize = 328;
inline constexpr size_t kAlarmBlockA = 825, kAlarmBlockASize = 131;
inline constexpr size_t kAlarmBlockB = 956, kAlarmBlockBSize = 168;
inline constexpr size_t kPrePostFrames = 1124, kPrePostFramesSize = 3;
inline constexpr size_t kPosUse = 1127, kPosReceiveType = 1131, kPosSize = 135;
inline constexpr size_t kOutputBits = 1262;  // u16
inline constexpr size_t kOutputByte = 1264;
}  // namespace camera_record

// Named offsets inside one SensorRecord (record n serves sensor input n and digital output n).
namespace sensor_record {
inline constexpr size_t kInUse = 0;
inline constexpr size_t kLocation = 1, kLocationSize = 128;
inline constexpr size_t kContactType = 129;
inline constexpr size_t kCameras = 130;  // u16
inline constexpr size_t kOutputs = 132;  // u16
inline constexpr size_t kAlarmKind = 138;
inline constexpr size_t kOutputBlock = 266, kOutputBlockSize = 136;
inline constexpr size_t kOutputUse = 266;  // bit 0: output switched by hand
inline constexpr size_t kOutputState = 267;
inline constexpr size_t kPtzPreset = 402, kPtzPresetSize = 4;
}  // namespace sensor_record

// Named offsets inside one UserRecord.
namespace user_record {
inline constexpr size_t kInUse = 0;
inline constexpr size_t kId = 1, kIdSize = 16;
inline constexpr size_t kPassword = 17, kPasswordSize = 16;
inline constexpr size_t kLevel = 33;  // 0 Administrator, 1 Power User, 2 User
inline constexpr size_t kPtz = 34, kSearch = 35, kBackup = 36, kShutdown = 37, kConnection = 38;
inline constexpr size_t kRemoteSearch = 39, kRemoteBackup = 40, kRemotePtz = 41;
inline constexpr size_t kHideCameras = 42;
inline constexpr size_t kHiddenCamera = 43;  // 16 bytes, 1 = hidden from this user
inline constexpr size_t kEmap = 59, kRemoteEmap = 60, kFurtherRight = 61;
inline constexpr size_t kManualOutput = 62;
}  // namespace user_record

}  // namespace oku
