// oku-disc backup: a day of a store written to a disc as a new session by the backup program's disc job,
// without its window.
#include <cstdio>
#include <string>
#include <vector>

#include "backup/core/DiscBackupJob.h"
#include "backup/core/SelectionSize.h"
#include "libs/backuptree/BackupRecords.h"
#include "platform/LocalTime.h"
#include "tools/oku-disc/Commands.h"
#include "tools/oku-store/StoreRoot.h"

namespace fs = std::filesystem;
using namespace oku::backup;

namespace oku::tools {
namespace {

// The job's texts on the terminal; the end texts are BackupSkin's.
class ToolOwner : public BackupRunOwner {
public:
    void OnBackupFileError(const std::string& text) override {
        std::fprintf(stderr, "oku-disc: %s\n", text.c_str());
    }
    // Other string numbers print nothing, and box makes no difference here: the texts go to
    // standard output either way.
    void OnStatusString(int stringId, bool box) override {
        if (stringId == CDiscBackupJob::kDoneString) std::printf("CD/DVD Backup is done!\n");
        if (stringId == CDiscBackupJob::kAbortedString) std::printf("CD/DVD Backup is aborted!\n");
        if (stringId == 25) std::printf("Backup media is not ready\n");
    }
};

}  // namespace

// Returns 2 for wrong arguments, 0 only when the job reports BACKUP_COMPLETED, and 1 for anything
// else.
int runBackup(const std::vector<std::string>& args) {
    std::string drive, day;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option in last place has no value and falls through to the positional arguments,
        // which then leads to the usage text.
        if (args[i] == "--drive" && i + 1 < args.size())
            drive = args[++i];
        else if (args[i] == "--day" && i + 1 < args.size())
            day = args[++i];
        else
            positional.push_back(args[i]);
    }
    DaySelection selected;
    // The length test admits only a bare date of 10 characters, so a day with a time behind it is
    // refused. The parse comes last because it also fills selected.day.
    if (drive.empty() || positional.size() != 1 || day.size() != 10 ||
        !oku::parseDateTime(day, selected.day)) {
        std::fprintf(stderr,
                     "usage: oku-disc backup ROOT --drive fake:FILE[:cdr|cdrw|dvdr|dvdplusr]|/dev/srN "
                     "--day YYYY-MM-DD\n");
        return 2;
    }
    std::string error;
    const auto storeDrive = oku::storetool::DriveForRoot(positional[0], error);
    if (!storeDrive) {
        std::fprintf(stderr, "oku-disc: %s\n", error.c_str());
        return 1;
    }
    CSearch reader;
    reader.SetBaseInfo(SEARCH_SET_FOLDER | SEARCH_SET_DRIVE | SEARCH_SET_SOUND, nullptr, "OkuDat",
                       *storeDrive, 0, 0);
    // Reads the store that SetBaseInfo has just named, so the two calls have to stay in this
    // order.
    if (reader.LoadOkuInformation() != SEARCH_OK) {
        std::fprintf(stderr, "oku-disc: no store in %s\n", (fs::path(positional[0]) / "OkuDat").c_str());
        return 1;
    }

    auto device = std::shared_ptr<ScsiDevice>(ScsiOpenDevices());
    const int index = addNamedDrive(*device, drive);
    // addNamedDrive has already printed the reason.
    if (index < 0) return 1;
    CDiscBurner burner(device);
    CDiscBackupJob job(burner, index);

    BackupRequest request;
    request.trailer = MakeTrailerTemplate("", "", "");
    // The day's slots that hold frames, as the window's day tree offers them.
    const auto sizes = SizeDaySlots(reader, PackDay(selected.day), {});
    if (!sizes) return 1;
    selected.map = SlotsWithFrames(*sizes);
    // A day without frames stops here, before the job is run on the disc.
    if (SumSelected(*sizes, selected.map) == 0) {
        std::fprintf(stderr, "oku-disc: the day has no frame in the store\n");
        return 1;
    }
    // The request takes a copy, so the slot map has to be filled in before this line.
    request.days.push_back(selected);
    ToolOwner owner;
    const int result = job.Run(request, reader, owner);
    // Results not named here end with status 1 and no further text than what the job sent to the
    // owner.
    if (result == BACKUP_COMPLETED) return 0;
    if (result == BACKUP_NO_SPACE) std::fprintf(stderr, "oku-disc: There is not enough space on the disk.\n");
    if (result == BACKUP_NO_FRAME) std::fprintf(stderr, "oku-disc: the day has no frame in the store\n");
    return 1;
}

}  // namespace oku::tools
