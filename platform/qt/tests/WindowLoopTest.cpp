#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>
#include <string>
#include <vector>

#include "platform/qt/WindowLoop.h"
#include "platform/qt/testing/TestApp.h"

namespace {

// A main window as the programs have it: done() ends its own loop.
class Window : public QDialog {
public:
    void done(int result) override {
        QDialog::done(result);
        loop.Quit();
    }
    oku::qt::WindowLoop loop;
};

}  // namespace

// The loop runs through hiding the window and ends with done(); a Quit outside the loop is no end.
TEST(WindowLoop, RunsUntilTheWindowIsDoneNotWhenItHides) {
    oku::testing::testApp();
    Window w;
    w.setResult(0);
    w.loop.Quit();  // before the loop: nothing to end
    EXPECT_FALSE(w.loop.Running());
    std::vector<std::string> seen;
    w.show();
    QTimer::singleShot(0, &w, [&] {
        EXPECT_TRUE(w.loop.Running());
        w.hide();  // into the tray: the loop goes on
        seen.push_back("hidden");
        QTimer::singleShot(0, &w, [&] {
            seen.push_back("after hide");
            w.done(7);
            QTimer::singleShot(0, &w, [&] { seen.push_back("after done"); });
        });
    });
    w.loop.Exec();
    EXPECT_FALSE(w.loop.Running());
    EXPECT_EQ(w.result(), 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"hidden", "after hide"}));
}
