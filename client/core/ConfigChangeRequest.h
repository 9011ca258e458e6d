// The configuration change request (code 170): the changed sections of a recorder's configuration,
// each behind its tag, in the order 1-4, then tag 5 and the seven page flags.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "client/core/RecorderConfig.h"

namespace oku {

inline constexpr uint16_t kConfigChangeCode = 170;

// Which sections a request carries: bit (tag - 1) for tags 1-4.
enum ConfigSectionMask : unsigned {
    kSendSystem = 1u << 0,
    kSendCameras = 1u << 1,
    kSendSensors = 1u << 2,
    kSendUsers = 1u << 3,
    kSendAll = 0xF,
};

// One byte per page, non-zero when that page changed something.
struct ConfigChangeFlags {
    enum Index : size_t {
        kSystemPage = 0,  // the advanced dialog always sends 1 here
        kCameraPage = 1,
        kMotionPage = 2,
        kSensorPage = 3,  // the digital-output page's flag when that page changed
        kUserPage = 4,
        kAlarmPage = 5,
        kAdvancedOption = 6,  // 0 from the set-up sheet
    };
    std::array<uint8_t, kConfigChangeFlagsSize> bytes{};
    bool operator==(const ConfigChangeFlags&) const = default;
};

// The u32 length field of a request carrying `sections`: 3 + the tagged sections + 9.
uint32_t ConfigChangeRequestLength(unsigned sections);

// The request as handed to the link: the length field, kind 1, code 170, the tagged sections of
// `config` named by `sections`, tag 5 and the flags (the length field + 4 bytes in all).
std::vector<uint8_t> BuildConfigChangeRequest(const RecorderConfig& config, unsigned sections,
                                              const ConfigChangeFlags& flags);

// What a recorder reads from a request: the sections it carries (the others left as they were in
// `config`) and the flags.
struct ConfigChange {
    unsigned sections = 0;
    RecorderConfig config;
    ConfigChangeFlags flags;
};

// Reads a request as a recorder receives it, from the kind byte on (the length prefix removed).
// 1 when it is well formed: kind 1, code 170, sections in increasing tag order each at most once,
// then tag 5 with exactly seven flag bytes ending the message. 0 otherwise.
int ParseConfigChangeRequest(std::span<const uint8_t> payload, ConfigChange& out);

}  // namespace oku
