/*
 * Works out the texts, names and numbers that saving, printing and clip export need, from values
 * handed in and without touching a file or a printer. The functions keep no state between calls.
 * Most texts are built with Format, and GoToMoment reads a day text back through Digits, in the
 * layout that PackedDayText writes.
 */
#include "search/core/ExportCommands.h"

#include <cctype>
#include <cstdio>

#include "common/core/ImageFile.h"
#include "search/core/SearchWindowModel.h"

namespace oku::search {

namespace {

// The first snprintf only measures, the second writes. The extra byte in the size is for the
// closing zero, which lands on the string's own terminator.
std::string Format(const char* format, auto... values) {
    const int n = std::snprintf(nullptr, 0, format, values...);
    std::string text(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

// One bad or lacking character makes the whole number 0, which GoToMoment takes as an unreadable
// field.
int Digits(const std::string& text, size_t at, size_t count) {
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

SaveKind SaveKindOf(const std::string& path) {
    if (path.size() < 3) return SaveKind::kRefused;
    std::string tail = path.substr(path.size() - 3);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (tail == "bmp") return SaveKind::kBmp;
    if (tail == "jpg") return SaveKind::kJpg;
    if (tail == "avi") return SaveKind::kAvi;
    return SaveKind::kRefused;
}

std::string DefaultSaveName(uint8_t dateOrder, const SYSTEMTIME& t) {
    return Format("%s %02d %02d %02d",
                  SearchWindowModel::FormatDate(dateOrder, t.wYear, t.wMonth, t.wDay).c_str(), t.wHour,
                  t.wMinute, t.wSecond);
}

uint32_t PictureFourcc(bool yuy2) {
    return yuy2 ? oku::image::kFourccYuy2 : oku::image::kFourccUyvy;
}

// Keeps the size in inches that the picture has on screen: 352 pixels at 96 dpi become 352 * 600 /
// 96 = 2200 dots on a 600 dpi printer. The picture starts one inch down, at 600; its 240 rows
// become 1500 dots, and a line height of 100 puts the first text line at 2200.
PrintPage LayoutPrintPage(int pageWidth, int printerDpiX, int printerDpiY, int screenDpiX, int screenDpiY,
                          int size) {
    PrintPage p;
    const int screenWidth = size == kPrintLarge ? 588 : 352;
    const int screenHeight = size == kPrintLarge ? 440 : 240;
    const int sx = screenDpiX > 0 ? screenDpiX : 96, sy = screenDpiY > 0 ? screenDpiY : 96;
    p.lineHeight = printerDpiY / 6;
    p.pictureWidth = int(int64_t(screenWidth) * printerDpiX / sx);
    p.pictureHeight = int(int64_t(screenHeight) * printerDpiY / sy);
    p.pictureX = (pageWidth - p.pictureWidth) / 2;
    p.pictureY = printerDpiY;
    p.titleX = p.pictureX;
    p.titleY = printerDpiY / 3;
    p.firstLineY = p.pictureY + p.pictureHeight + p.lineHeight;
    return p;
}

std::array<std::string, 5> PrintLines(const std::array<std::string, 5>& labels, int camera,
                                      const SYSTEMTIME& t, const PrintTexts& texts) {
    return {Format("%s : %0d, %s", labels[0].c_str(), camera + 1, texts.cameraTitle.c_str()),
            Format("%s : %04d-%02d-%02d %02d:%02d:%02d", labels[1].c_str(), t.wYear, t.wMonth, t.wDay,
                   t.wHour, t.wMinute, t.wSecond),
            Format("%s : %s", labels[2].c_str(), texts.location.c_str()),
            Format("%s : %s", labels[3].c_str(), texts.organisation.c_str()),
            Format("%s : %s", labels[4].c_str(), texts.owner.c_str())};
}

std::string ClipCaption(const std::string& timeText, const std::string& title) {
    return timeText + " " + title;
}

// A selection other than 0 or 2, negative ones included, gives medium.
int ClipQuality(int selection) {
    switch (selection) {
        case 0:
            return kQualityHigh;
        case 2:
            return kQualityLow;
        default:
            return kQualityMedium;
    }
}

std::string RateLabel(int rate) {
    return Format("%2d frame / sec", rate);
}

// The year sits from bit 12 up, the month in bits 8 to 11 and the day in the low 8 bits: 0x7E830F
// gives 2024-03-15.
std::string PackedDayText(uint32_t packed) {
    return Format("%04d-%02d-%02d", int(packed >> 12), int((packed >> 8) & 0xF), int(packed & 0xFF));
}

std::optional<SYSTEMTIME> GoToMoment(const std::string& dayText, int hour, int minute, int second) {
    // With shorter text, size() - 2 below would wrap round to a huge offset.
    if (dayText.size() < 2) return std::nullopt;
    SYSTEMTIME t{};
    t.wYear = uint16_t(Digits(dayText, 0, 4));
    t.wMonth = uint16_t(Digits(dayText, 5, 2));
    t.wDay = uint16_t(Digits(dayText, dayText.size() - 2, 2));
    if (t.wYear == 0 || t.wMonth == 0 || t.wDay == 0) return std::nullopt;
    t.wHour = uint16_t(hour);
    t.wMinute = uint16_t(minute);
    t.wSecond = uint16_t(second);
    return t;
}

}  // namespace oku::search
