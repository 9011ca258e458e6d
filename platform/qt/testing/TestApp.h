// Test helper: the one QApplication of a GoogleTest program, made on first use and destroyed when the
// tests end, before the program's static objects go (Qt's input devices must not outlive it).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

namespace oku::testing {

inline QApplication& testApp() {
    static QApplication* app = nullptr;
    if (!app) {
        static int argc = 1;
        static char name[] = "oku_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        struct Teardown : ::testing::Environment {
            QApplication** app;
            explicit Teardown(QApplication** a) : app(a) {}
            void TearDown() override {
                delete *app;
                *app = nullptr;
            }
        };
        ::testing::AddGlobalTestEnvironment(new Teardown(&app));
    }
    return *app;
}

}  // namespace oku::testing
