// Message codes of the live protocol between the client and a recorder (the u16 after the kind byte).
#pragma once

#include <cstdint>

namespace oku::client {

inline constexpr uint16_t kCodeLiveFrame = 80;
inline constexpr uint16_t kCodeCameraStatus = 100;
inline constexpr uint16_t kCodeCameraRequest = 110;
inline constexpr uint16_t kCodeColorAdjust = 150;
inline constexpr uint16_t kCodeRelayRequest = 152;
inline constexpr uint16_t kCodeControlLock = 155;  // the request and its reply
inline constexpr uint16_t kCodeControlState = 156;
inline constexpr uint16_t kCodeIoState = 157;
inline constexpr uint16_t kCodeSpeedTcp = 160;
inline constexpr uint16_t kCodePtz = 190;
inline constexpr uint16_t kCodeConfigRestore = 210;
inline constexpr uint16_t kCodeAlarmNotice = 250;
inline constexpr uint16_t kCodeCallback = 270;
inline constexpr uint16_t kCodeSpeedModem = 290;
inline constexpr uint16_t kCodeAudioControl = 320;
inline constexpr uint16_t kCodeAudioBlock = 350;
inline constexpr uint16_t kCodeAudioStop = 360;
inline constexpr uint16_t kCodeSiteMapRequest = 370;
inline constexpr uint16_t kCodeSiteMapItems = 380;
inline constexpr uint16_t kCodeSiteMapImage = 400;

}  // namespace oku::client
