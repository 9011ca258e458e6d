// The site map's window messages, the recorder messages that carry maps, and which items an alarm
// or a relay output lights. Plain C++, so that the client's receive path can use it off the GUI
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "libs/sitemap/EMapItemSetting.h"
#include "platform/Win32Types.h"

namespace oku::sitemap {

// From the add-item dialog to the site map: wParam kind, lParam number.
inline constexpr uint32_t WM_EMAP_ADDITEM = WM_USER + 401;
// To the host: the dialog is being closed.
inline constexpr uint32_t WM_EMAP_CLOSE = WM_USER + 402;
// From the host: wParam kind, lParam the number, or for relays a 16-bit mask of relay numbers.
inline constexpr uint32_t WM_EMAP_ACTIVEITEM = WM_USER + 403;
// To the host: lParam the camera (0-15) whose item was clicked.
inline constexpr uint32_t WM_EMAP_SELECTCAMERA = WM_USER + 404;
// To the host (recorder mode): wParam the index (0-9) of the map whose picture is wanted.
inline constexpr uint32_t WM_EMAP_REQUESTMAP = WM_USER + 406;
// To the host: wParam 1 after a map was registered, 0 when the placement was saved.
inline constexpr uint32_t WM_EMAP_UPDATED = WM_USER + 407;

// Recorder command codes of the map transfer.
inline constexpr uint16_t kSiteMapRequest = 370;     // to the recorder: its maps' placement block
inline constexpr uint16_t kSiteMapSetting = 380;     // from the recorder: the 401-byte block at offset 3
inline constexpr uint16_t kMapPictureRequest = 390;  // to the recorder: one map's picture by index
inline constexpr uint16_t kMapPicture = 400;         // from the recorder: u32 length at 3, the JPEG at 7

// Request 370: u32 3, kind 1, u16 370.
std::array<uint8_t, 7> BuildSiteMapRequest();
// Request 390: u32 4, kind 1, u16 390, the map index.
std::array<uint8_t, 8> BuildMapPictureRequest(uint8_t index);

// The block of a whole message 380 (form byte, code, body), made consistent; nothing when the
// message is not a 380 or is shorter than its block.
std::optional<EMapItemSetting> ReadSiteMapSetting(std::span<const uint8_t> message);
// The JPEG of a whole message 400; nothing when the length field passes the message's end or is 0.
std::optional<std::span<const uint8_t>> ReadMapPicture(std::span<const uint8_t> message);

// One WM_EMAP_ACTIVEITEM: wParam kind, lParam number or relay mask.
struct Activation {
    uint8_t kind;
    int64_t lParam;
    bool operator==(const Activation&) const = default;
};
// The items an alarm notice lights: its camera, and for a sensor alarm (kinds 0 and 3) its sensor.
std::vector<Activation> ActivationsForAlarm(uint8_t alarmNumber, uint8_t alarmKind, uint8_t sensorNumber);
// A relay output reported switched on lights its relay item; one switched off lights nothing.
std::optional<Activation> ActivationForRelay(uint8_t output, uint8_t state);

}  // namespace oku::sitemap
