/*
 * Keeps a recorder's four configuration sections in separate byte arrays and fills them from two
 * kinds of message that differ in their code and in where the sections begin. Both loaders go
 * through loadAt, which checks length and code before it copies, so a refused message leaves the
 * old image whole. The record accessors cut fixed-size pieces out of the same arrays.
 */
#include "client/core/RecorderConfig.h"

#include <cstring>

namespace oku {
namespace {
// Lets the const and the mutable accessors share one range check; record n is the `size` bytes
// that start at n * size.
template <typename Ref, typename Bytes>
Ref recordOf(Bytes& bytes, int n, size_t count, size_t size) {
    if (n < 0 || static_cast<size_t>(n) >= count) return Ref();
    return Ref(std::span(bytes).subspan(static_cast<size_t>(n) * size, size));
}
}  // namespace

// Adds up the sections before `tag`, so the first tag gives 0 and a tag past the users section
// gives the size of all four.
size_t RecorderConfig::imageOffset(int tag) {
    size_t at = 0;
    for (int t = kTagSystem; t < tag && t <= kTagUsers; ++t) at += configSectionSize(t);
    return at;
}

std::span<uint8_t> RecorderConfig::section(int tag) {
    switch (tag) {
        case kTagSystem:
            return system;
        case kTagCameras:
            return cameras;
        case kTagSensors:
            return sensors;
        case kTagUsers:
            return users;
        default:
            return {};
    }
}

std::span<const uint8_t> RecorderConfig::section(int tag) const {
    // The other overload only picks an array and writes nothing, and its result narrows to const
    // bytes, so the cast lets no caller change a const object.
    return const_cast<RecorderConfig*>(this)->section(tag);
}

RecordRef RecorderConfig::camera(int n) {
    return recordOf<RecordRef>(cameras, n, kCameraCount, kCameraRecordSize);
}
ConstRecordRef RecorderConfig::camera(int n) const {
    return recordOf<ConstRecordRef>(cameras, n, kCameraCount, kCameraRecordSize);
}
RecordRef RecorderConfig::sensor(int n) {
    return recordOf<RecordRef>(sensors, n, kSensorCount, kSensorRecordSize);
}
ConstRecordRef RecorderConfig::sensor(int n) const {
    return recordOf<ConstRecordRef>(sensors, n, kSensorCount, kSensorRecordSize);
}
RecordRef RecorderConfig::user(int n) {
    return recordOf<RecordRef>(users, n, kUserCount, kUserRecordSize);
}
ConstRecordRef RecorderConfig::user(int n) const {
    return recordOf<ConstRecordRef>(users, n, kUserCount, kUserRecordSize);
}

int RecorderConfig::LoadFromLoginReply(std::span<const uint8_t> reply) {
    return loadAt(reply, kLoginReplyCode, kLoginReplySectionsAt);
}

int RecorderConfig::LoadFromRefresh(std::span<const uint8_t> refresh) {
    return loadAt(refresh, kConfigRefreshCode, kConfigRefreshSectionsAt);
}

void RecorderConfig::Clear() {
    system.fill(0);
    cameras.fill(0);
    sensors.fill(0);
    users.fill(0);
}

int RecorderConfig::loadAt(std::span<const uint8_t> msg, uint16_t code, size_t sectionsAt) {
    // A short message would leave a mix of old and missing bytes that the set-up pages could send back.
    if (msg.size() < sectionsAt + kRecorderConfigSize) return 0;
    // The code follows the kind byte, low byte first: 230 arrives as 0xE6, 0x00.
    if (static_cast<uint16_t>(msg[1] | msg[2] << 8) != code) return 0;
    for (int tag = kTagSystem; tag <= kTagUsers; ++tag) {
        auto dst = section(tag);
        std::memcpy(dst.data(), msg.data() + sectionsAt + imageOffset(tag), dst.size());
    }
    return 1;
}

}  // namespace oku
