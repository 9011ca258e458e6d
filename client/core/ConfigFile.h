// The recorder configuration file (.cnp): the four sections end to end, each followed by ten zero
// bytes but the last, 57,083 bytes with no header, exactly as other installations read and write it
// (the users' passwords as the recorder holds them, so the file is kept 0600). Also the code-210
// requests that
// restore a whole configuration on the recorder or return it to its defaults.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/core/LiveCodes.h"
#include "client/core/RecorderConfig.h"

namespace oku::client {

inline constexpr size_t kCnpGap = 10;
inline constexpr size_t kCnpSize = kRecorderConfigSize + 3 * kCnpGap;
static_assert(kCnpSize == 57083);
// Where section `tag` (1-4) starts in the file.
size_t CnpSectionOffset(int tag);

std::vector<uint8_t> EncodeConfigFile(const RecorderConfig& config);

enum class CnpError { None, WrongSize, GapNotZero };
// Reads a whole file; `out` is changed only when the file is sound.
CnpError DecodeConfigFile(std::span<const uint8_t> file, RecorderConfig& out);

// Writes the file beside its target and renames it over it, mode 0600 (it holds the accounts).
bool SaveConfigFile(const std::string& path, const RecorderConfig& config);
// `unreadable`: the file is missing or no regular file (else a wrong size is the file's).
CnpError LoadConfigFile(const std::string& path, RecorderConfig& out, bool* unreadable = nullptr);

// The path a Save writes for the chosen name: a name with the suffix ".cnp" (any case) as it is,
// another suffix replaced by ".cnp"; empty when the file name has no '.' at all.
std::string CnpTargetPath(const std::string& chosen);

// Code 210, sub-command 1 (57,069 bytes): the four sections, each behind its tag.
std::vector<uint8_t> ConfigRestoreRequest(const RecorderConfig& config);
// Code 210, sub-command 2 (8 bytes).
std::vector<uint8_t> ConfigDefaultRequest();

// The advanced dialog's settings as it edits them, taken from and stored into DvrSystemConfig.
struct AdvancedSettings {
    uint8_t tvOut = 0;        // 1825
    uint8_t relayLayout = 0;  // 1822
    uint8_t compression = 0;  // 1
    uint8_t standard = 0;     // 0
    uint8_t systemKey = 0;    // 2
    uint8_t reboot = 0;       // not stored: change flag 6
    uint8_t combFilter = 0;   // 3
};
AdvancedSettings AdvancedSettingsOf(const RecorderConfig& config);
struct AdvancedChange {
    bool any = false;
    bool compressionChanged = false;
    bool relayLayoutChanged = false;
};
// Stores what differs (a reboot request counts as a change).
AdvancedChange StoreAdvancedSettings(const AdvancedSettings& s, RecorderConfig& config);
// Save's own store: five bytes, the TV-out byte left alone.
void StoreAdvancedForSave(const AdvancedSettings& s, RecorderConfig& config);
// The code-170 request after OK: section 1, flags 1, 0, 0, 0, 0, 0, reboot.
std::vector<uint8_t> AdvancedChangeRequest(const RecorderConfig& config, bool reboot);

// Which of the advanced dialog's optional controls a model shows.
struct AdvancedControls {
    bool tvOut = false;
    bool combFilter = true;
};
AdvancedControls AdvancedControlsFor(uint32_t model);

}  // namespace oku::client
