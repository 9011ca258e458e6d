// The programs OkuClient starts beside itself: the search program for the current recorder slot, the
// backup program, and the help page. Programs come from one folder (the installation), started with an
// argument vector and never waited for; the search program's login goes over its secret pipe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oku::client {

class RecorderLinkState;
struct CallbackAccount;

inline constexpr char kSearchProgram[] = "OkuSearch";
inline constexpr char kBackupProgram[] = "OkuBackup";
inline constexpr char kHelpPage[] = "Help/Welcome.htm";

// What the current slot is doing, as the search program's start needs it.
struct SlotForSearch {
    bool connected = false;
    uint8_t linkKind = 0;
    uint16_t port = 0;                        // the port of the slot's site row
    std::string address;                      // the address the slot is connected at
    const RecorderLinkState* link = nullptr;  // the slot's TCP link: its login is handed over
};

struct SearchStart {
    uint8_t mode = 0;
    std::vector<std::string> args;
    std::optional<std::string> login;  // for the secret pipe; wiped with the object
    SearchStart() = default;
    SearchStart(const SearchStart&) = delete;
    SearchStart& operator=(const SearchStart&) = delete;
    ~SearchStart();
};

// The launch mode: 0 not connected, 1 TCP or Dynamic site, 2 modem, 3 multi-connection, 99 any other.
uint8_t SearchModeFor(bool connected, uint8_t linkKind);
// The search program's arguments and, for a network launch, the login to hand over (marked when it is
// the client's own service account).
void PlanSearchStart(uint32_t clientWindow, const SlotForSearch& slot, const CallbackAccount& service,
                     SearchStart& out);

// The help page of the installation in `folder`, when it is there.
std::optional<std::filesystem::path> InstalledHelpPage(const std::filesystem::path& folder);

class SiblingPrograms {
public:
    SiblingPrograms();
    ~SiblingPrograms();
    SiblingPrograms(const SiblingPrograms&) = delete;
    SiblingPrograms& operator=(const SiblingPrograms&) = delete;

    // The folder programs and the help page are taken from: the installation (tests point it elsewhere).
    const std::filesystem::path& Folder() const { return m_Folder; }
    void SetFolder(std::filesystem::path folder) { m_Folder = std::move(folder); }

    // Starts `program` of the folder; its pid, or -1. Children that ended meanwhile are collected.
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::optional<std::string>& secret = std::nullopt);
    // Collects the children that have ended; running ones are left alone.
    void Reap();
    size_t Running() const { return m_Started.size(); }

private:
    std::filesystem::path m_Folder;
    std::vector<pid_t> m_Started;
};

}  // namespace oku::client
