/*
 * Picks the cameras to ask a recorder for and builds the request messages. Camera i is bit i in
 * each mask, and the bodies are packed structs or byte pairs passed on as raw bytes, so their
 * field order and sizes are the message format.
 */
#include "client/core/RecorderRequests.h"

#include "client/core/MainWindowModel.h"
#include "client/core/SiteValue.h"
#include "libs/link/LinkMessage.h"

namespace oku::client {

uint32_t SplitCameraMask(uint8_t splitSetting) {
    switch (splitSetting) {
        case 0:
            return 0x0001;
        case 1:
            return 0x000F;
        case 2:
            return 0x003F;
        case 4:
            return 0x01FF;
        case 5:
            return 0x03FF;
        default:
            return 0xFFFF;
    }
}

uint16_t CameraMaskOf(const char cameras[16]) {
    // Any non-zero char counts, even the digit '0'; flags set at 0 and 3 give 0x0009.
    uint16_t mask = 0;
    for (int i = 0; i < 16; ++i)
        if (cameras[i]) mask = static_cast<uint16_t>(mask | (1u << i));
    return mask;
}

MainDataFields MainDataConnectFields(MainWindowModel& w, int slot) {
    // A slot outside the window gets a fallback that asks for every camera at speed 1.
    if (slot < 0 || slot >= kSlots) return {kMainDataModeSingle, 1, 0xFFFF};
    if (w.SlotKind(slot) == kLinkMulti) {
        uint32_t mask = 0;
        const int entry = w.m_MultiEntryStarting;
        // When no entry is being connected the mask stays 0, so the request names no camera rather
        // than falling back to all of them.
        if (entry >= 0 && entry < kMultiConnectEntries) {
            const auto& e = w.Blocks().multiConnect.entries[entry];
            for (int j = 0; j < kCameras; ++j)
                if (e.cameras[j]) mask |= 1u << j;
        }
        return {kMainDataModeMulti, 1, mask};
    }
    const auto speed =
        static_cast<uint8_t>(SiteValue(w.Blocks().sites, w.SiteRow(slot), 0, kSiteColumnSpeed).number);
    const int32_t single = w.SingleCamera(slot);
    // Single camera 3 gives 0x0008; a number outside the range, such as -1, means the split mode
    // decides.
    const uint32_t mask =
        single >= 0 && single < kCameras ? 1u << single : SplitCameraMask(w.Blocks().system.displayMode);
    return {kMainDataModeSingle, speed, mask};
}

std::vector<uint8_t> CameraRequestTcp(uint32_t localAddress, uint16_t mask) {
    const CameraRequestTcpBody body{localAddress, mask, 0};
    return oku::link::MakeRequest(oku::link::kKindRequest, kCodeCameraRequest, oku::link::RecordBytes(body));
}

std::vector<uint8_t> CameraRequestModem(uint32_t mask) {
    const CameraRequestModemBody body{mask};
    return oku::link::MakeRequest(oku::link::kKindRequest, kCodeCameraRequest, oku::link::RecordBytes(body));
}

std::vector<uint8_t> ControlStateRequest(uint8_t tool, uint8_t state) {
    const uint8_t body[2] = {tool, state};
    return oku::link::MakeRequest(oku::link::kKindRequest, kCodeControlState, body);
}

}  // namespace oku::client
