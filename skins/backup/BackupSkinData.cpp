// BackupSkin's tables: texts, combo-box items, dialog captions, the tray menu, version block.
#include <cstdint>

#include "skins/SkinTables.h"

// Gathers the constant tables below into one record, kData, and hands out its address through the
// exported function at the end. The texts pass through sortStrings first; the other tables go in
// as written. Coordinates are not stored in the record: it holds a pointer to the function
// declared here, which copies its ints into the caller's buffer when called. That function accepts
// a null buffer and returns the full count of 240 whatever the capacity, so a caller can ask for
// the size first.
extern "C" int32_t oku_BackupSkin_coordinates(int32_t* out, int32_t capacity);

namespace oku::skin {
namespace {

// "\n" is a line break inside a message.
constexpr StringEntry kTexts[] = {
    {1, "Access denied."},
    {2, "Server is busy."},
    {3, "You're not authorized."},
    {4, "Version invalid."},
    {5, "Network trouble."},
    {6, "Connection failed..."},
    {7, "Loading backup..."},
    {8, "Updating..."},
    {9, "Connecting..."},
    {10, "Disconnected..."},
    {11, "Server"},
    {12, "Address"},
    {13, "Type"},
    {14, "Can't run remote OkuBackup.exe."},
    {15, "A directory with the name you specified already exists.\n Do you want to create directory"},
    {16, "Time selection error."},
    {17, "Select camera."},
    {18, "Select backup directory..."},
    {19, "Select time..."},
    {20, "There is not enough space on the disk."},
    {21, "This device cannot write data on CD/DVD!"},
    {22, "This device or the Media(CD/DVD) is not Writable!"},
    {23, "CD/DVD Backup is aborted!"},
    {24, "CD/DVD Backup is done!"},
    {25, "Backup media is not ready"},
    {26, "Schedule backup program will run in the background."},
    {27, "Are you sure you want to terminate the schedule backup program?"},
    {28, "Drive is in use. Cancel the schedule."},
    {29, "Please make OkuBackup file."},
    {30, "File creation failed."},
    {31, "Creating files...Are you really quit?"},
    {32, "Ready (time)"},
    {33, "Ready (real time)"},
    {34, "Recording for backup..."},
    {35, "File error!"},
    {36, "Disk is full!"},
    {37, "None."},
    {38, "Backup completed."},
    {39, "Backup stopped."},
    {40, "File open error."},
    {41, "Controlling by Client..."},
    {42, "Choose a backup directory..."},
    {43, "Please wait! CD/DVD writing is aborted."},
    {44, "CD/DVD writing..."},
    {45, "dvr-backup"},
    {46, "All"},
    {47, "Cam"},
    {48, "None"},
    {49, "Multi"},
    {50, "Sun"},
    {51, "Mon"},
    {52, "Tue"},
    {53, "Wed"},
    {54, "Thu"},
    {55, "Fri"},
    {56, "Sat"},
    {57, "Initiating CD/DVD writing..."},
    {58, "Ready (drive full)"},
    {59, "Existing Oku Data is detected in the backup device.\nDo you want to replace the backup media?"},
    {60, "Backup is completed.\nPlease replace the backup media."},
    {61, "Insufficient space in the backup device!\nPlease replace with a new backup media."},
    {62, "Drive is in use."},
    {63,
     "Dial-up is being accessed by the other program.\nYou must wait until other program finishes with "
     "Dial-up."},
    {64, "Hour"},
    {65, "Minute"},
    {66, "Checking files..."},
    {67, "Invalid backup data!"},
    {68, "Backup process is running!"},
    {69, "Backup size of Time-Selection is limited under 4GB"},
    {70, "CD/DVD recorders"},
    {71,
     "With Overwrite on, the recorder deletes its earlier backups when its backup drive is full.\nDo you "
     "want to send this setting?"},
    {80, "Backup incomplete (frames not readable: %u)."},
    {81,
     "Frames of the selection that could not be read from the recordings: %u.\nThey are not in the "
     "backup. The recordings may be damaged: please check them (oku-store check repairs the store)."},
    {82, "The connection to the recorder was lost.\nThe backup stopped. Frames copied: %u."},
    {83,
     "An earlier backup in this directory was interrupted and left unfinished folders, such as\n '%s'\n"
     "Do you want to replace the unfinished folders?\n(Finished folders are kept.)"},
};

// kData takes this constexpr result and not kTexts itself. Numbers and positions differ: 71 is
// followed by 80, so a text cannot be indexed by its number. Texts 80 to 82 hold one %u each and
// 83 holds one %s; a reworded text has to keep its placeholder.
constexpr auto kStrings = sortStrings(kTexts);

// Order counts: the combo entry below takes the array as it stands, so item 0 is the hour, item 1
// the half hour and item 2 the ten minutes.
constexpr const char* kIntervals[] = {"Every 1 hour", "Every 30 minutes", "Every 10 minutes"};

constexpr ComboEntry kCombos[] = {
    {103, 1047, kIntervals},
};

// The leading numbers have gaps (103 is followed by 134), so a row's position says nothing about
// its number. 103 is also the number that starts the row in kCombos.
constexpr DialogEntry kDialogs[] = {
    {102, "", 24},
    {103, "", 39},
    {134, "Make OkuBackup", 7},
    {140, "", 8},
    {141, "OkuBackup - Version info", 2},
    {142, "", 1},
    {147, "Connect", 3},
    {148, "Browse For Folder", 4},
};

// The tray menu.
constexpr MenuItemEntry kMenus[] = {
    {135, "Tray", "Version info(&V)", 32771},
    {135, "Tray", "Activate(&A)", 32772},
    {135, "Tray", "Exit(&X)", 32773},
};

// Initialised by position, so the values must stay in the order in which SkinData declares its
// members. The tables have static storage, so what the record refers to outlives the call that
// returns it.
const SkinData kData = {
    "BackupSkin",
    kStrings,
    kCombos,
    kDialogs,
    kMenus,
    {{"", "BackupSkin", "1.0.0", "BackupSkin", "", "BackupSkin.dll", "BackupSkin", "1.0.0", "", "", "", ""},
     0x0412,
     949},
    oku_BackupSkin_coordinates,
};

}  // namespace
}  // namespace oku::skin

// Gives the same address at every call. The record is constant and static, so the caller must not
// free it, nor use it after the library is unloaded.
extern "C" const oku::skin::SkinData* oku_BackupSkin_data() {
    return &oku::skin::kData;
}
