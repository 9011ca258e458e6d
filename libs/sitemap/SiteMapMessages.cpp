/*
 * Builds the two map requests, takes the body out of the two replies and turns alarm and relay
 * reports into items to light. The readers test the message's size before they load its code or
 * length field.
 */
#include "libs/sitemap/SiteMapMessages.h"

#include "platform/Bytes.h"

namespace oku::sitemap {

namespace b = oku::bytes;

namespace {
constexpr size_t kBody = 3;  // form byte and code before every body
constexpr uint8_t kSensorAlarm = 0, kMotionAndSensorAlarm = 3;
}  // namespace

std::array<uint8_t, 7> BuildSiteMapRequest() {
    std::array<uint8_t, 7> m{};
    // The length counts what follows its own four bytes: the kind byte and the two-byte code make
    // 3, and the map index makes 4 in the picture request.
    b::storeLe32(&m[0], 3);
    m[4] = 1;
    b::storeLe16(&m[5], kSiteMapRequest);
    return m;
}

std::array<uint8_t, 8> BuildMapPictureRequest(uint8_t index) {
    std::array<uint8_t, 8> m{};
    b::storeLe32(&m[0], 4);
    m[4] = 1;
    b::storeLe16(&m[5], kMapPictureRequest);
    m[7] = index;
    return m;
}

std::optional<EMapItemSetting> ReadSiteMapSetting(std::span<const uint8_t> message) {
    if (message.size() < kBody + kSettingSize || b::loadLe16(&message[1]) != kSiteMapSetting)
        return std::nullopt;
    return DecodeItemSetting(message.subspan(kBody, kSettingSize));
}

std::optional<std::span<const uint8_t>> ReadMapPicture(std::span<const uint8_t> message) {
    if (message.size() < kBody + 4 || b::loadLe16(&message[1]) != kMapPicture) return std::nullopt;
    const uint32_t length = b::loadLe32(&message[kBody]);
    // The size test above keeps this from wrapping. A message of 107 bytes has room for 100, so a
    // length of 101 is refused.
    const size_t room = message.size() - kBody - 4;
    if (length == 0 || length > room) return std::nullopt;
    // The result points into `message` and is valid only as long as those bytes are.
    return message.subspan(kBody + 4, length);
}

std::vector<Activation> ActivationsForAlarm(uint8_t alarmNumber, uint8_t alarmKind, uint8_t sensorNumber) {
    std::vector<Activation> out;
    if (alarmNumber < kPerKind) out.push_back({kCamera, alarmNumber});
    if ((alarmKind == kSensorAlarm || alarmKind == kMotionAndSensorAlarm) && sensorNumber < kPerKind)
        out.push_back({kSensor, sensorNumber});
    return out;
}

std::optional<Activation> ActivationForRelay(uint8_t output, uint8_t state) {
    if (output >= kPerKind || state == 0) return std::nullopt;
    // Output 3 becomes mask 8, the form in which OnActiveItem expects relays.
    return Activation{kRelay, int64_t{1} << output};
}

}  // namespace oku::sitemap
