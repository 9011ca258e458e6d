// Control numbers of the viewer's main window (dialog 150) and its print size dialog (151).
#pragma once

namespace oku::viewer {

enum ControlId : int {
    IDC_CAMERA = 1500,  // information boxes 1500 to 1507
    IDC_TITLE = 1501,
    IDC_FRAME_TIME = 1502,
    IDC_WRITTEN_TIME = 1503,
    IDC_SITE = 1504,
    IDC_ORGANISATION = 1505,
    IDC_OWNER = 1506,
    IDC_SERIAL = 1507,
    IDC_OPEN = 1508,
    IDC_INFORMATION = 1509,
    IDC_FRAME_VIEW = 1510,
    IDC_MODE = 1511,
    IDC_EXIT = 1512,
    IDC_LONGER = 1514,
    IDC_FIRST = 1515,
    IDC_BACK = 1516,
    IDC_PLAY_BACKWARD = 1517,
    IDC_STOP = 1518,
    IDC_PAUSE = 1519,
    IDC_PLAY_FORWARD = 1520,
    IDC_STEP = 1521,
    IDC_LAST = 1522,
    IDC_SHORTER = 1523,
    IDC_PRINT = 1524,
    IDC_SAVE = 1525,
    IDC_LABEL_FIRST = 1526,  // labels of the information boxes, 1526 to 1533
    IDC_LABEL_LAST = 1533,
    IDC_SMALL = 1534,
    IDC_LARGE = 1535,
    IDC_DATE_LABEL = 1600,
    IDC_DATE = 1601,
    IDC_HOUR_LABEL = 1602,
    IDC_HOUR = 1603,
    IDC_MINUTE_LABEL = 1604,
    IDC_MINUTE = 1605,
    IDC_GO = 1606,
    IDC_MESSAGE_LINE = 2506,
    IDC_KEY = 2507,
    IDC_POSITION = 2509,
    IDC_SPEED = 2510,
};

constexpr int kMainTemplate = 150;
constexpr int kPrintSizeTemplate = 151;
constexpr int kAboutTemplate = 101;
constexpr int kAboutCommand = 16;  // the about entry of the window's menu

// The eight information boxes in order.
constexpr int kInfoBoxes[8] = {IDC_CAMERA, IDC_TITLE,        IDC_FRAME_TIME, IDC_WRITTEN_TIME,
                               IDC_SITE,   IDC_ORGANISATION, IDC_OWNER,      IDC_SERIAL};
// The playback buttons shown in backup mode, left to right.
constexpr int kPlaybackButtons[8] = {IDC_FIRST, IDC_BACK,         IDC_PLAY_BACKWARD, IDC_STOP,
                                     IDC_PAUSE, IDC_PLAY_FORWARD, IDC_STEP,          IDC_LAST};

}  // namespace oku::viewer
