// What the search program's window tests share: the skin as the program loads it, screenshots into
// the build folder, the days the calendar offers and the message boxes a run logged.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/DialogLook.h"
#include "platform/qt/testing/TestApp.h"
#include "search/CCalendarCtrl.h"
#include "search/CSearchApp.h"
#include "skins/Skin.h"

namespace oku::search::testing {

inline const oku::skin::Skin& searchSkin() {
    static const oku::skin::Skin* s = [] {
        oku::testing::testApp();
        std::string error;
        const oku::skin::Skin* loaded = oku::skin::Skin::load("SearchSkin", &error);
        if (!loaded) throw std::runtime_error(error);
        return loaded;
    }();
    // Another case may have ended a program that took the skin's texts with it.
    s->installAsStringSource();
    oku::ApplySkinLook(*s, CSearchApp::kSkinPanelBitmap);
    return *s;
}

inline void SaveShot(QWidget& w, const char* name) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const QString dir = QString::fromLocal8Bit(build) + "/search";
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + "/" + name));
}

inline std::vector<int> OfferedDays(const CCalendarCtrl& calendar) {
    std::vector<int> days;
    for (int d = 1; d <= 31; ++d)
        if (calendar.Model().IsRecorded(d)) days.push_back(d);
    return days;
}

// The lines of the OKU_MESSAGEBOX_LOG file.
inline std::vector<std::string> BoxesLogged(const std::filesystem::path& log) {
    std::vector<std::string> lines;
    QFile f(QString::fromStdString(log.string()));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return lines;
    while (!f.atEnd()) lines.push_back(f.readLine().trimmed().toStdString());
    return lines;
}

}  // namespace oku::search::testing
