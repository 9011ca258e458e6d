// Rules of the search window's print and save commands and of its small dialogs (print size, clip
// options, go to), without widgets: what a chosen file name asks for, the default name, the printed
// page's geometry and texts, the clip caption, the clip qualities and the go-to window's day texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Win32Types.h"

namespace oku::search {

// Skin strings of the commands.
inline constexpr int kTextAviCreationFailed = 30;  // "AVI creation failed..."
inline constexpr int kTextImagePrint = 57;         // "Image Print", 58-62 the five line labels
inline constexpr int kTextPrintLabels = 58;
inline constexpr int kTextCannotApplyFormat = 64;  // "Can not apply this format."
inline constexpr int kTextAviRecordFailed = 83;    // "AVI record failed."
inline constexpr int kTextAviExporting = 84;       // "AVI\nExporting..."
inline constexpr int kTextAviCreated = 92;         // "AVI\nCreated..."

// What the save command does with a chosen path: only its last three characters count, in any case.
enum class SaveKind { kBmp, kJpg, kAvi, kRefused };
SaveKind SaveKindOf(const std::string& path);

// The save dialog's texts.
inline constexpr char kSaveDefaultExt[] = "BMP|JPG|AVI";
inline constexpr char kSaveFilter[] = "bmp file(*.BMP)|*.BMP|JPG file(*.JPG)|*.JPG|AVI file(*.AVI)|*.AVI|";

// The default file name: the frame's date in the display's order and " %02d %02d %02d" of its time.
std::string DefaultSaveName(uint8_t dateOrder, const SYSTEMTIME& frameTime);

// FOURCC of a decoded picture: 'YUY2' for YUY2 pictures (wavelet frames whose YUV type is not 1),
// else 'UYVY'.
uint32_t PictureFourcc(bool yuy2);

// The printed page, in printer pixels.
enum PrintSize : int { kPrintSmall = 0, kPrintLarge = 1 };
struct PrintPage {
    int titleX = 0, titleY = 0;
    int pictureX = 0, pictureY = 0, pictureWidth = 0, pictureHeight = 0;
    int lineHeight = 0;
    int firstLineY = 0;  // the first of the five lines; each next one lineHeight lower, at pictureX
};
// Small prints 352 x 240 and large ones 588 x 440 screen pixels, scaled from the screen's to the
// printer's pixels per inch; centred across the page, one inch from its top.
PrintPage LayoutPrintPage(int pageWidth, int printerDpiX, int printerDpiY, int screenDpiX, int screenDpiY,
                          int size);

// The five printed lines: camera number (0-15) and title, the frame's date and time, location,
// organisation and owner, each after its label (skin strings 58-62).
struct PrintTexts {
    std::string cameraTitle;
    std::string location;
    std::string organisation;
    std::string owner;
};
std::array<std::string, 5> PrintLines(const std::array<std::string, 5>& labels, int camera,
                                      const SYSTEMTIME& frameTime, const PrintTexts& texts);

// The caption of a clip frame: "%s %s" of the frame time text and the camera title.
std::string ClipCaption(const std::string& timeText, const std::string& title);

// The clip options dialog: qualities by list entry (high, medium, low) and the rate label.
inline constexpr int kQualityHigh = 10000;
inline constexpr int kQualityMedium = 8000;
inline constexpr int kQualityLow = 5500;
int ClipQuality(int selection);
std::string RateLabel(int rate);
inline constexpr int kMinClipRate = 1;
inline constexpr int kMaxClipRate = 30;

// The go-to window's days: packed as year x 4096 + month x 256 + day, listed "%04d-%02d-%02d".
std::string PackedDayText(uint32_t packed);
// The moment "Go" asks for: the day of a listed text (year from characters 0-3, month 5-6, day the last
// two) with the time picker's hour, minute and second; nothing when year, month or day is 0.
std::optional<SYSTEMTIME> GoToMoment(const std::string& dayText, int hour, int minute, int second);

}  // namespace oku::search
