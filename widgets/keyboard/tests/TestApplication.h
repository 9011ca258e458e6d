// The widget application the keyboard tests run under (offscreen platform, set by the test runner).
#pragma once

#include <QApplication>

namespace oku::keyboard::testing {

inline void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "keyboard_widget_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole run
}

}  // namespace oku::keyboard::testing
