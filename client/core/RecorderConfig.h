// The configuration image of one recorder as the client receives, keeps, edits and sends it back: the
// four sections as raw bytes, with named-offset access to their records. Bytes nothing names (the
// user section's 1,024-byte tail among them) pass through untouched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/core/RecordRef.h"
#include "common/core/RecorderConfigLayout.h"

namespace oku {

// Where the sections lie in the recorder's messages, counted from the message's kind byte.
inline constexpr uint16_t kLoginReplyCode = 20;
inline constexpr uint16_t kConfigRefreshCode = 230;
inline constexpr size_t kLoginReplySectionsAt = 19;
inline constexpr size_t kLoginReplyLocksAt =
    kLoginReplySectionsAt + kRecorderConfigSize;  // set-up, colour, PTZ
inline constexpr size_t kLoginReplySize = kLoginReplyLocksAt + 3;
inline constexpr size_t kConfigRefreshSectionsAt = 7;
inline constexpr size_t kConfigRefreshSize = kConfigRefreshSectionsAt + kRecorderConfigSize;
static_assert(kLoginReplyLocksAt == 57072 && kLoginReplySize == 57075 && kConfigRefreshSize == 57060);

#pragma pack(push, 1)
// The head of a login reply after its kind byte and code; an accepted login's sections follow it.
struct LoginReplyHead {
    uint16_t result;
    uint32_t userIndex;
    uint32_t model;
    uint32_t cameraMask;  // bit n: camera n has a signal
    uint8_t capabilityA;
    uint8_t capabilityB;  // the recorder's camera count
};
#pragma pack(pop)
static_assert(sizeof(LoginReplyHead) == 16 && 3 + sizeof(LoginReplyHead) == kLoginReplySectionsAt);

class RecorderConfig {
public:
    // Offset of a section (tag 1-4) from the start of the image, of a log-in reply or of a refresh.
    static size_t imageOffset(int tag);
    static size_t loginReplyOffset(int tag) { return kLoginReplySectionsAt + imageOffset(tag); }
    static size_t refreshOffset(int tag) { return kConfigRefreshSectionsAt + imageOffset(tag); }

    // A section by tag 1-4; empty for any other tag.
    std::span<uint8_t> section(int tag);
    std::span<const uint8_t> section(int tag) const;

    RecordRef systemConfig() { return RecordRef(system); }
    ConstRecordRef systemConfig() const { return ConstRecordRef(system); }
    // Camera, sensor/output and user records by index; an empty record outside the range.
    RecordRef camera(int n);
    ConstRecordRef camera(int n) const;
    RecordRef sensor(int n);
    ConstRecordRef sensor(int n) const;
    RecordRef user(int n);
    ConstRecordRef user(int n) const;
    std::span<uint8_t> userTail() { return std::span(users).subspan(kUserRecordSize * kUserCount); }

    // Replaces all four sections from a log-in reply (code 20) or a configuration refresh (code 230),
    // given from its kind byte. 1 on success; 0 when the message is not that code or too short to
    // hold the sections, and then nothing changes.
    int LoadFromLoginReply(std::span<const uint8_t> reply);
    int LoadFromRefresh(std::span<const uint8_t> refresh);
    // All four sections zero: no configuration.
    void Clear();

    bool operator==(const RecorderConfig&) const = default;

    std::array<uint8_t, kDvrSystemConfigSize> system{};
    std::array<uint8_t, kDvrCameraConfigSize> cameras{};
    std::array<uint8_t, kDvrSensorConfigSize> sensors{};
    std::array<uint8_t, kDvrUserConfigSize> users{};

private:
    int loadAt(std::span<const uint8_t> msg, uint16_t code, size_t sectionsAt);
};

}  // namespace oku
