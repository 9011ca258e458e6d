// Test helpers: a skin loaded by name (the test stops when it cannot be), and a GUI application for
// tests that paint or make pixmaps.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include "skins/Skin.h"

namespace oku::skin::testing {

inline const Skin& loadedSkin(const std::string& name) {
    std::string error;
    const Skin* s = Skin::load(name, &error);
    if (!s) {
        ADD_FAILURE() << name << ": " << error;
        std::abort();
    }
    return *s;
}

inline void ensureGuiApplication() {
    static int argc = 1;
    static char name[] = "skin_tests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
}

}  // namespace oku::skin::testing
