// The test recorder's command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace oku::recsim {

struct SimOptions {
    int port = -1;    // the recorder's port; 0 picks a free one
    int cameras = 4;  // 1 to 16
    uint32_t model = 0x10001100;
    int fps = 2;                                 // live and recorded frames per camera and second
    int width = 352, height = 240;               // the cameras' pictures
    int quality = 75;                            // their JPEG quality, 1 to 100
    std::optional<std::filesystem::path> store;  // a drive root to record into
    std::optional<std::filesystem::path> users;  // "ID PASSWORD LEVEL" lines
    std::string alarmHost;                       // where alarms are pushed
    int alarmPort = 0;
    int alarmEverySeconds = 0;  // 0: only on command
    int control = -1;           // the control port on 127.0.0.1; -1 none, 0 a free one
    bool modem = false;         // a modem side on a pseudo-terminal
    std::string site;           // a site-table row of this name pointing at the recorder
    // The recorder's site maps: emap.cfg (the placement block) and a picture per map, "<name>.jpg"
    // or "<name>.bmp".
    std::optional<std::filesystem::path> siteMap;
    bool callbackAccount = true;  // the recorders' own account logs in (call-backs, alarm connections)
    // The pause before each next frame of the search programs' continuous play, in place of the speed
    // they ask for; -1 keeps their speed, 0 sends each frame as soon as the last one is acknowledged.
    int playPeriodMs = -1;
};

// False with the reason in `error` (usage problems only).
bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string& error);
const char* SimUsage();

}  // namespace oku::recsim
