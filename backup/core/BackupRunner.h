// What the backup window hands to a backup once the selection has passed its checks, and the runner
// that writes it. The window validates on its worker thread and then calls the runner there; the
// runner reports through the host, which carries everything to the window's thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backup/core/DaySelection.h"
#include "backup/core/SelectionSize.h"
#include "platform/Win32Types.h"

class CSearch;

namespace oku::backup {

class DiscTarget;

// How a run ended (also what the window's finished handler shows).
enum BackupRunResult : int {
    kRunCompleted = 1,
    kRunStopped = 2,
    kRunFileOpenError = 3,
    kRunNoSpace = 4,
    kRunNoFrame = 11,
};

enum class SelectionMode : int { kTree = 0, kTime = 1 };

// The fixed fields of every leaf's trailer, taken when the store is opened and on Update: the
// recorder name and the PC's owner fields, cut as the trailer holds them.
struct TrailerFields {
    char recorderName[128] = {};
    char organization[20] = {};
    char owner[20] = {};
    char productId[30] = {};
};

struct BackupJob {
    SelectionMode mode = SelectionMode::kTree;
    // A folder target (ends in a separator), or a disc recorder.
    std::filesystem::path folder;
    std::shared_ptr<DiscTarget> disc;
    // Tree selection: the checked days, oldest first, each with the slots it takes.
    std::vector<DaySelection> days;
    // Time selection: whole-second times (start second 0, end second 59) and the cameras taken.
    SYSTEMTIME start{};
    SYSTEMTIME end{};
    std::array<uint8_t, 16> cameras{};
    // The size of the selection, computed when it was validated (24 + 32 + payload a frame).
    uint64_t estimate = 0;
    TrailerFields trailer;
};

// The window's side of a run, called on the run's thread.
class BackupRunHost {
public:
    virtual ~BackupRunHost() = default;
    // True once the user stopped the run (or the window closes): the run ends with kRunStopped.
    virtual bool StopRequested() const = 0;
    // Progress: bytes written so far (same measure as the estimate) and the time of the frame just
    // written. The host limits how often the window is told.
    virtual void Progress(uint64_t bytesDone, const SYSTEMTIME& frameTime) = 0;
    // A yes/no question to the user (an existing folder); waits for the answer on the run's thread.
    // No while a controlling program hides the window, and when the run is stopped meanwhile.
    virtual bool Ask(const std::string& text) = 0;
    // A failure text for the status box (suppressed while a controlling program is set).
    virtual void StatusMessage(const std::string& text) = 0;
};

class BackupRunner {
public:
    virtual ~BackupRunner() = default;
    // Writes `job` from the store `reader` (opened for this thread); returns a BackupRunResult.
    virtual int Run(const BackupJob& job, CSearch& reader, BackupRunHost& host) = 0;
    // While a disc is written: its sectors written and in all (2,048 bytes each). Asked from the
    // window's thread while Run goes on; false when no disc write runs.
    virtual bool DiscSectors(uint32_t& written, uint32_t& total) const {
        (void)written;
        (void)total;
        return false;
    }
};

}  // namespace oku::backup
