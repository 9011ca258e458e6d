/*
 * Lays the four configuration sections out as a flat file image, reads such an image back, and
 * builds the messages that carry a configuration to the recorder. Encoding and decoding take their
 * places from one offset function, so they stay in step. The advanced-dialog functions work on the
 * system section alone: settings are read out, stored back, then sent as a change request.
 */
#include "client/core/ConfigFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "client/core/ColorAdjust.h"
#include "client/core/ConfigChangeRequest.h"
#include "platform/Bytes.h"
#include "platform/File.h"

namespace oku::client {

namespace {
constexpr int kTags[] = {kTagSystem, kTagCameras, kTagSensors, kTagUsers};
}  // namespace

// Each section before this one adds its gap: tag 3 starts 2 * 10 = 20 bytes later than in the
// gapless image. An unknown tag gives 0, so the result alone does not reveal it.
size_t CnpSectionOffset(int tag) {
    return tag >= 1 && tag <= 4 ? RecorderConfig::imageOffset(tag) + size_t(tag - 1) * kCnpGap : 0;
}

std::vector<uint8_t> EncodeConfigFile(const RecorderConfig& config) {
    // The zero fill is what makes the gaps; the loop does not write them, and DecodeConfigFile
    // rejects a gap byte that is not zero.
    std::vector<uint8_t> file(kCnpSize, 0);
    for (int tag : kTags) {
        auto s = config.section(tag);
        std::copy(s.begin(), s.end(), file.begin() + long(CnpSectionOffset(tag)));
    }
    return file;
}

CnpError DecodeConfigFile(std::span<const uint8_t> file, RecorderConfig& out) {
    if (file.size() != kCnpSize) return CnpError::WrongSize;
    // Section 4 ends the file and has no gap behind it. The size check above keeps these subspans
    // inside the file.
    for (int tag : {kTagSystem, kTagCameras, kTagSensors}) {
        auto gap = file.subspan(CnpSectionOffset(tag) + configSectionSize(tag), kCnpGap);
        if (std::any_of(gap.begin(), gap.end(), [](uint8_t b) { return b != 0; }))
            return CnpError::GapNotZero;
    }
    // The failure returns all lie above, so `out` is replaced whole or not at all.
    RecorderConfig read;
    for (int tag : kTags) {
        auto from = file.subspan(CnpSectionOffset(tag), configSectionSize(tag));
        std::copy(from.begin(), from.end(), read.section(tag).begin());
    }
    out = read;
    return CnpError::None;
}

bool SaveConfigFile(const std::string& path, const RecorderConfig& config) {
    const auto bytes = EncodeConfigFile(config);
    return oku::writeFileAtomic(path, bytes, 0600);
}

CnpError LoadConfigFile(const std::string& path, RecorderConfig& out, bool* unreadable) {
    if (unreadable) *unreadable = false;
    // A longer file is not read at all.
    const auto bytes = oku::readWholeFile(path, kCnpSize);
    // The error is WrongSize both for a missing file and for one over the limit; the file type
    // tells them apart through `unreadable`.
    if (!bytes) {
        std::error_code ec;
        if (unreadable) *unreadable = !std::filesystem::is_regular_file(path, ec);
        return CnpError::WrongSize;
    }
    return DecodeConfigFile(*bytes, out);
}

std::string CnpTargetPath(const std::string& chosen) {
    const size_t slash = chosen.find_last_of('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = chosen.find_last_of('.');
    // A dot before the last slash belongs to a directory: in "/a.b/site" the dot is at 2 and the
    // name at 5, so the result is empty.
    if (dot == std::string::npos || dot < nameAt) return {};
    std::string suffix = chosen.substr(dot);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (suffix == ".cnp") return chosen;
    return chosen.substr(0, dot) + ".cnp";
}

std::vector<uint8_t> ConfigRestoreRequest(const RecorderConfig& config) {
    // 8 header bytes, four 2-byte tags and 57,053 section bytes make 57,069; the length field
    // leaves out its own four and holds 57,065.
    std::vector<uint8_t> m(8 + 4 * 2 + kRecorderConfigSize);
    oku::bytes::storeLe32(m.data(), uint32_t(m.size() - 4));
    m[4] = 1;
    oku::bytes::storeLe16(m.data() + 5, kCodeConfigRestore);
    m[7] = 1;
    size_t at = 8;
    for (int tag : kTags) {
        oku::bytes::storeLe16(m.data() + at, uint16_t(tag));
        auto s = config.section(tag);
        std::copy(s.begin(), s.end(), m.begin() + long(at + 2));
        at += 2 + s.size();
    }
    return m;
}

std::vector<uint8_t> ConfigDefaultRequest() {
    std::vector<uint8_t> m(8);
    oku::bytes::storeLe32(m.data(), 4);
    m[4] = 1;
    oku::bytes::storeLe16(m.data() + 5, kCodeConfigRestore);
    m[7] = 2;
    return m;
}

AdvancedSettings AdvancedSettingsOf(const RecorderConfig& config) {
    auto sys = config.systemConfig();
    AdvancedSettings s;
    s.tvOut = sys.u8(dvr_system::kTvOutMonitor);
    s.relayLayout = sys.u8(dvr_system::kUvvUse);
    s.compression = sys.u8(dvr_system::kCompression);
    s.standard = sys.u8(dvr_system::kVideoStandard);
    s.systemKey = sys.u8(dvr_system::kSystemKeyDisabled);
    s.combFilter = sys.u8(dvr_system::kCombFilter);
    return s;
}

AdvancedChange StoreAdvancedSettings(const AdvancedSettings& s, RecorderConfig& config) {
    auto sys = config.systemConfig();
    AdvancedChange c;
    // Writes a byte only when it differs and returns whether it did, so `any` gathers the changes
    // while compression and relay layout also keep their own answer.
    auto store = [&](size_t at, uint8_t v) {
        if (sys.u8(at) == v) return false;
        sys.setU8(at, v);
        c.any = true;
        return true;
    };
    store(dvr_system::kVideoStandard, s.standard);
    store(dvr_system::kCombFilter, s.combFilter);
    store(dvr_system::kSystemKeyDisabled, s.systemKey);
    c.compressionChanged = store(dvr_system::kCompression, s.compression);
    // The reboot wish has no byte in the configuration, so no store call can count it.
    if (s.reboot) c.any = true;
    c.relayLayoutChanged = store(dvr_system::kUvvUse, s.relayLayout);
    store(dvr_system::kTvOutMonitor, s.tvOut);
    return c;
}

void StoreAdvancedForSave(const AdvancedSettings& s, RecorderConfig& config) {
    auto sys = config.systemConfig();
    sys.setU8(dvr_system::kCompression, s.compression);
    sys.setU8(dvr_system::kVideoStandard, s.standard);
    sys.setU8(dvr_system::kCombFilter, s.combFilter);
    sys.setU8(dvr_system::kSystemKeyDisabled, s.systemKey);
    sys.setU8(dvr_system::kUvvUse, s.relayLayout);
}

std::vector<uint8_t> AdvancedChangeRequest(const RecorderConfig& config, bool reboot) {
    ConfigChangeFlags flags;
    flags.bytes[ConfigChangeFlags::kSystemPage] = 1;
    flags.bytes[ConfigChangeFlags::kAdvancedOption] = reboot ? 1 : 0;
    return BuildConfigChangeRequest(config, kSendSystem, flags);
}

AdvancedControls AdvancedControlsFor(uint32_t model) {
    AdvancedControls c;
    // These two models trade the comb filter for the TV-out control; those in the next branch show
    // neither.
    if (model == 0x60000400 || model == 0x60000500) {
        c.tvOut = true;
        c.combFilter = false;
    } else if (model == 0x40000000 || ModelInG5(model)) {
        c.combFilter = false;
    }
    return c;
}

}  // namespace oku::client
