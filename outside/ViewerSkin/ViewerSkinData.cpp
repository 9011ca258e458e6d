// ViewerSkin's tables: texts, the items of the main window's hour and minute lists, dialog captions,
// version block. The captions of a dialog's controls are kept under their control numbers (1 and 2 for
// OK and Cancel), as a dialog template would carry them.
#include <cstdint>

#include "skins/SkinTables.h"

namespace oku::skin {
namespace {

// "\n" is a line break inside a message.
constexpr StringEntry kTexts[] = {
    // Controls of dialogs 150 (main window) and 151 (print size).
    {1, "OK"},
    {2, "Cancel"},
    {1508, "Open"},
    {1509, "Info"},
    {1511, "Backup"},
    {1512, "Exit"},
    {1524, "Print"},
    {1525, "Save"},
    {1526, "Camera"},
    {1527, "Title"},
    {1528, "Frame time"},
    {1529, "Written time"},
    {1530, "Site"},
    {1531, "Organization"},
    {1532, "Owner"},
    {1533, "Serial No."},
    {1534, "Small (294 x 220)"},
    {1535, "Large (588 x 440)"},
    {1600, "Date"},
    {1602, "Hour"},
    {1604, "Min"},
    {1606, "Go"},
    // About box (dialog 101).
    {101, "OkuViewer  Version 1.0"},
    {102, "Plays backed-up recordings and saved images."},
    {2901, "About OkuViewer..."},
    {3500, "This image carries no information."},
    {3501, "This image carries its information: press Info."},
    {3502, "Image"},
    {3503, "Oku Backup Viewer"},
    {3504, "Backup"},
    {3505, "Oku Image Viewer"},
    {3506, "Oku DVR Image"},
    {3507, "Only images of 16, 24 or 32 bits per pixel can be opened."},
    {3508, "Only BMP and JPG files can be opened or saved."},
    {3509, "The index file cannot be opened."},
    {3510, "The index file is damaged."},
    {3511, "This is the fastest speed."},
    {3512, "This is the slowest speed."},
    {3513, "No printer is available."},
    {3514, "This image is damaged or too large to be shown."},
    {3515, "The index file holds no frames, or its first record is no frame time."},
    {3516,
     "This folder holds no backup index (BackUpFile.idx): choose a minute folder inside a camera folder "
     "of the backup."},
    {3517, "Camera :"},
    {3518, "Time :"},
    {3519, "Size :"},
    {3520, "Organization :"},
    {3521, "Owner :"},
    {3522, "Choose a backup folder (the folder that holds BackUpFile.idx)"},
    {4069, "Minute.inx cannot be read: minute navigation is off."},
    {4070, "Nothing was recorded at that time."},
};

// kTexts is grouped by use, not by number: 101 comes after 1606. The table is put in order here,
// at compile time, and kData hands out this result, so a new text can stand beside those it
// belongs to.
constexpr auto kStrings = sortStrings(kTexts);

// An item's place in the list equals the hour it shows, 0 to 23, without leading zeros; an entry
// added or moved would break that match.
constexpr const char* kHours[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11",
                                  "12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23"};
// Built like the hours: item n shows minute n, 0 to 59.
constexpr const char* kMinutes[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11",
                                    "12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23",
                                    "24", "25", "26", "27", "28", "29", "30", "31", "32", "33", "34", "35",
                                    "36", "37", "38", "39", "40", "41", "42", "43", "44", "45", "46", "47",
                                    "48", "49", "50", "51", "52", "53", "54", "55", "56", "57", "58", "59"};

// Each row ties a list to a dialog and a control number. 1603 and 1605 stand next to the captions
// 1602 (Hour) and 1604 (Min) of dialog 150.
constexpr ComboEntry kCombos[] = {
    {150, 1603, kHours},
    {150, 1605, kMinutes},
};

// These titles are separate from the texts above: 101 is the About box's title here, but its first
// line in kTexts. The title of dialog 150 also stands there as text 3505, so a renaming touches
// both places.
constexpr DialogEntry kDialogs[] = {
    {101, "About OkuViewer", 3},
    {150, "Oku Image Viewer", 53},
    {151, "Print Size", 4},
};

// The values are matched by position, so their order must follow SkinData. The empty strings hold
// the places of version texts this skin does not give.
const SkinData kData = {
    "ViewerSkin",
    kStrings,
    kCombos,
    kDialogs,
    {},
    {{"", "ViewerSkin", "1.0.0", "ViewerSkin", "", "ViewerSkin.dll", "OkuViewer", "1.0.0", "", "", "", ""},
     0x0412,
     949},
    nullptr,
};

}  // namespace
}  // namespace oku::skin

// C linkage keeps the name unmangled, so the function can be found by name in a built library. The
// tables have internal linkage and are reached through this pointer; they are static data, and the
// caller does not free them.
extern "C" const oku::skin::SkinData* oku_ViewerSkin_data() {
    return &oku::skin::kData;
}
