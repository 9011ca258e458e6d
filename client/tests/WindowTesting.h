// What the client's window tests share: the program's skin and dialog colours as the program sets them
// up at start, and the pictures of the windows for review under build/client/.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QWidget>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "client/CClientApp.h"
#include "common/DialogLook.h"
#include "platform/qt/testing/TestApp.h"
#include "skins/Skin.h"

namespace clienttest {

inline const oku::skin::Skin& clientSkin() {
    oku::testing::testApp();
    static const oku::skin::Skin* skin = [] {
        std::string error;
        const oku::skin::Skin* s = oku::skin::Skin::load("ClientSkin", &error);
        if (!s) throw std::runtime_error(error);
        s->installAsStringSource();
        // Every dialog of the program in the colours of its panels, as the program sets them.
        oku::ApplySkinLook(*s, CClientApp::kSkinPanelBitmap);
        return s;
    }();
    return *skin;
}

inline void saveShot(QWidget& w, const char* name) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const QString dir = QString::fromLocal8Bit(build) + "/client";
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + "/" + name));
}

}  // namespace clienttest
