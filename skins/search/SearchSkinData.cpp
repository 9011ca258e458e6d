// SearchSkin's tables: texts, combo-box items, dialog captions, version block.
#include <cstdint>

#include "skins/SkinTables.h"

// Repeats by hand the signature defined in CCoordinates.cpp. C linkage carries no parameter types,
// so the linker would not notice a mismatch: change both together. It stands outside the
// namespace, like the definition, and its address goes into kData below.
extern "C" int32_t oku_SearchSkin_coordinates(int32_t* out, int32_t capacity);

namespace oku::skin {
namespace {

// "\n" is a line break inside a message.
constexpr StringEntry kTexts[] = {
    {1, "Run over 1024X768."},
    {2, "Add failed."},
    {3, "This index exist."},
    {4, "Motion Detection"},
    {5, "Event"},
    {6, "Server"},
    {7, "Address"},
    {8, "Type"},
    {9, "Access denied."},
    {10, "Server is busy."},
    {11, "You're not authorized."},
    {12, "Version invalid."},
    {13, "Network trouble."},
    {14, "Loading search..."},
    {15, "Updating..."},
    {16, "Connecting..."},
    {17, "Disconnected..."},
    {18, "Loading Backup Data..."},
    {19, "Loading Normal Data..."},
    {20, "Loading Remote Advance Search..."},
    {21, "Connection failed..."},
    {22, "MJPEG Codec open failed."},
    {23, "List DataNum is over Max."},
    {24, "MotionDetection Area can not find!"},
    {25, "List DataNum is over Max.\n\nUse Time-Select for loading Event-Data over Max!"},
    {26, "There is no Image-Data!"},
    {27, "Search failed."},
    {28, "Could not find KeyFrame."},
    {29, "Invalid data."},
    {30, "AVI creation failed..."},
    {31, "Advanced search cannot run in Sec-Search Mode."},
    {32, "Select drive..."},
    {33, "Single channel"},
    {34, "Multi channel"},
    {35, "Panorama"},
    {36, "Connect reomte search"},
    {37, "Disconnect"},
    {38, "Update recorded data"},
    {39, "Adjust Color"},
    {40, "Setup"},
    {41, "Print current image"},
    {42, "Index"},
    {43, "Save current image"},
    {44, "Previous"},
    {45, "Next"},
    {46, "Back play"},
    {47, "Play"},
    {48, "Pause"},
    {49, "Stop"},
    {50, "First"},
    {51, "Last"},
    {52, "Advanced..."},
    {53, "Goto"},
    {54, "Search for second"},
    {55, "Search for minute"},
    {56, "Cam"},
    {57, "Image Print"},
    {58, "Camera's No. & Name"},
    {59, "Time"},
    {60, "Location"},
    {61, "Organization"},
    {62, "Owner"},
    {63, "Serial No."},
    {64, "Can not apply this format."},
    {65, "Motion Detection"},
    {66, "Event"},
    {67, "Brightness"},
    {68, "Contrast"},
    {69, "Sharpness"},
    {70, "GREEN"},
    {71, "RED"},
    {72, "YELLOW"},
    {73, "Motion Detect"},
    {74, "Detect-Term"},
    {75, "Detect Area"},
    {76, "Multi Area"},
    {77, "Method"},
    {78, "Time-Select"},
    {79, "Use"},
    {80, "Cam & Time"},
    {81, "Recorded Time"},
    {82, "Detect Area"},
    {83, "AVI record failed."},
    {84, "AVI\nExporting..."},
    {85,
     "Dial-up is being accessed by the other program.\nYou must wait until other program finishes with "
     "Dial-up."},
    {86, "Auto-Connection impossible! Client Program is connected by Dial-up!"},
    {87, "Auto-Connection impossible! Client Program is connecting on several servers!"},
    {88, "Cam"},
    {89, "Sound device open fail!"},
    {90, "Hue"},
    {91, "Saturation"},
    {92, "AVI\nCreated..."},
    {93, "Motion"},
    {94, "Sensor"},
    {95, "UVV"},
    {96, "Alarm"},
    {97, "Suspicion"},
    {98, "Connect first to DVR with ID and Password"},
};

// Being constexpr, the sort runs during compilation and costs nothing at load time. kData takes
// this sorted table and not kTexts, so a text added above reaches the skin through here.
constexpr auto kStrings = sortStrings(kTexts);

// Counts from 1, so the item at index 0 reads "1" and the one at index 15 reads "16". The hour and
// minute lists below start at 0 instead.
constexpr const char* kCameras[] = {"1", "2",  "3",  "4",  "5",  "6",  "7",  "8",
                                    "9", "10", "11", "12", "13", "14", "15", "16"};
// Index and text agree here: item 13 reads "13". Inserting or dropping an item would break that
// for all items after it.
constexpr const char* kHours[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11",
                                  "12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23"};
// Index equals minute, as with the hours, from 0 to 59.
constexpr const char* kMinutes[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11",
                                    "12", "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23",
                                    "24", "25", "26", "27", "28", "29", "30", "31", "32", "33", "34", "35",
                                    "36", "37", "38", "39", "40", "41", "42", "43", "44", "45", "46", "47",
                                    "48", "49", "50", "51", "52", "53", "54", "55", "56", "57", "58", "59"};
// Runs from the most to the least sensitive, with "Standard" in the middle at index 2.
constexpr const char* kSensitivity[] = {"Highest", "High", "Standard", "Low", "Lowest"};
// Runs from best to worst, so index 0 is the high quality.
constexpr const char* kQuality[] = {"High Quality", "Medium Quality", "Low Quality"};

// The first number of each row matches a row of kDialogs: 173, 237 or 241. The second tells apart
// the lists that belong to the same dialog, as with the five rows for 237. Rows can share an
// array: 1116 and 1118 both use kHours, 1117 and 1119 both use kMinutes, so an edit to either
// array changes two lists at once.
constexpr ComboEntry kCombos[] = {
    {173, 1043, kCameras}, {237, 1116, kHours},       {237, 1118, kHours},   {237, 1117, kMinutes},
    {237, 1119, kMinutes}, {237, 1109, kSensitivity}, {241, 1094, kQuality},
};

// Rows ascend by number, with gaps. An empty caption is a valid entry, and the row stays in the
// table all the same, as 186 does with "" and 0. The rectangle list of the same name in
// CCoordinates.cpp is a separate object, since both sit in unnamed namespaces.
constexpr DialogEntry kDialogs[] = {
    {101, "", 38},
    {172, "Setup", 14},
    {173, "GoTo", 7},
    {174, "", 5},
    {178, "", 5},
    {183, "Connect", 3},
    {184, "Color", 8},
    {185, "", 8},
    {186, "", 0},
    {187, "", 2},
    {205, "Advanced Search", 4},
    {237, "", 48},
    {241, "Save", 4},
    {242, "OkuSearch - Version Info", 2},
};

// Filled by position, so the order here must follow the members of SkinData, and the empty braces
// hold the place of a member this skin has nothing for. The last item is a function and not a
// table: the coordinates are built when someone calls it. The tables above have static storage, so
// they live as long as kData does.
const SkinData kData = {
    "SearchSkin",
    kStrings,
    kCombos,
    kDialogs,
    {},
    {{"", "SearchSkin", "1.0.0", "SearchSkin", "", "SearchSkin.dll", "SearchSkin", "1.0.0", "", "", "", ""},
     0x0412,
     949},
    oku_SearchSkin_coordinates,
};

}  // namespace
}  // namespace oku::skin

// The C name is unmangled, so it can be looked up as plain text. The pointer leads to one static
// constant: every call returns the same address, and the caller must not free it.
extern "C" const oku::skin::SkinData* oku_SearchSkin_data() {
    return &oku::skin::kData;
}
