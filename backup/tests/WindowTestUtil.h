// What the backup program's window tests share: the skin with the program's look, pictures into
// build/backup/, and message boxes logged and answered instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/BackupLook.h"
#include "platform/qt/testing/TestApp.h"
#include "skins/Skin.h"

namespace backupwindowtest {

inline const oku::skin::Skin& backupSkin() {
    static const oku::skin::Skin* s = [] {
        oku::testing::testApp();
        oku::backup::ApplyBackupLook();
        std::string error;
        const oku::skin::Skin* loaded = oku::skin::Skin::load("BackupSkin", &error);
        if (!loaded) throw std::runtime_error(error);
        loaded->installAsStringSource();
        return loaded;
    }();
    return *s;
}

inline void saveShot(QWidget& w, const char* name) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const QString dir = QString::fromLocal8Bit(build) + "/backup";
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + "/" + name));
}

// Message boxes are logged and answered (the first of OK, Yes) instead of shown.
struct BoxLog {
    std::filesystem::path path;
    explicit BoxLog(const std::filesystem::path& p) : path(p) {
        ::setenv("OKU_MESSAGEBOX_LOG", path.c_str(), 1);
    }
    ~BoxLog() { ::unsetenv("OKU_MESSAGEBOX_LOG"); }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::string Last() const {
        auto l = Lines();
        return l.empty() ? std::string() : l.back();
    }
    bool Has(const std::string& line) const {
        const auto l = Lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    void Clear() const { std::ofstream(path, std::ios::trunc); }
};

}  // namespace backupwindowtest
