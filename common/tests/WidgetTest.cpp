/*
 * Checks a strip button, a clock and a date format dialog through what they paint, the state they
 * report and the signals or results they hand back. Strip pixels carry their own coordinates, so
 * the corner of a button reveals which cell of which strip it drew. The clock and the dialog take
 * their pictures from the client skin, whose loader first makes sure the application object
 * exists. The dialog is answered by clicks on its real controls while a loop watch confirms that
 * no nested event loop runs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "common/CClockCtrl.h"
#include "common/CDateFormatDlg.h"
#include "common/CStripButton.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "skins/Skin.h"

namespace {
QApplication& app() {
    return oku::testing::testApp();
}

const oku::skin::Skin& clientSkin() {
    app();
    std::string error;
    const oku::skin::Skin* s = oku::skin::Skin::load("ClientSkin", &error);
    // Throwing fails the calling test with the loader's own message; a function that returns a
    // reference has no null to hand back.
    if (!s) throw std::runtime_error(error);
    return *s;
}

// A strip whose every pixel tells where it lies: red = x, green = y, blue = which strip.
QPixmap strip(int which) {
    QImage img(280, 80, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x % 256, y, which));
    return QPixmap::fromImage(img);
}

QRgb topLeft(QWidget& w) {
    return w.grab().toImage().pixel(0, 0);
}
}  // namespace

TEST(StripButton, DrawsItsCellOfTheStripChosenByState) {
    app();
    QWidget window;
    QPixmap normal = strip(1), pressed = strip(2), disabled = strip(3);
    CStripButton b7(&window), b8(&window);
    b7.SetStrips(7, &normal, &pressed, &disabled);
    // With a step of 35 the 280 pixel strip holds 8 cells a row. Cell 7 is the last of the first
    // row, at x = 7 * 35 = 245, and cell 8 opens the second. SetCell returns the top of the cell's
    // row.
    EXPECT_EQ(b7.SetCell(35, 30, 36), 0);
    b8.SetStrips(8, &normal, &pressed, &disabled);
    EXPECT_EQ(b8.SetCell(35, 30, 36), 36);
    b7.setGeometry(0, 0, 30, 30);
    b8.setGeometry(40, 0, 30, 30);
    EXPECT_EQ(topLeft(b7), qRgb(245, 0, 1));
    EXPECT_EQ(topLeft(b8), qRgb(0, 36, 1));  // the second row starts at 36, not 30

    b8.setDown(true);
    EXPECT_EQ(topLeft(b8), qRgb(0, 36, 2));
    b8.setEnabled(false);  // disabled wins while pushed
    EXPECT_EQ(topLeft(b8), qRgb(0, 36, 3));

    // A null strip keeps the one attached before.
    QPixmap other = strip(9);
    b8.setEnabled(true);
    b8.setDown(true);
    // Only the normal strip is replaced: while pushed the button still draws strip 2, and strip 9
    // appears once it is let up.
    b8.SetStrips(8, &other, nullptr, nullptr);
    EXPECT_EQ(topLeft(b8), qRgb(0, 36, 2));
    b8.setDown(false);
    EXPECT_EQ(topLeft(b8), qRgb(0, 36, 9));
}

TEST(ClockCtrl, CreatesOnlyWithRoomAndShowsTheTimeInItsFormat) {
    const auto& skin = clientSkin();
    QWidget window;
    window.resize(300, 200);
    CClockCtrl tooSmall(&skin);
    EXPECT_FALSE(tooSmall.Create(RECT{0, 0, 19, 40}, &window, 1));
    // A refused Create leaves the control without a parent, so the window does not take it over.
    EXPECT_EQ(tooSmall.parent(), nullptr);

    CClockCtrl clock(&skin);
    ASSERT_TRUE(clock.Create(RECT{10, 10, 106, 42}, &window, 2));  // left, top, right, bottom
    EXPECT_EQ(clock.geometry(), QRect(10, 10, 96, 32));
    EXPECT_FALSE(clock.TimerRunning());  // no picture yet
    clock.SetBitmap(3131);
    EXPECT_TRUE(clock.TimerRunning());
    QSignalSpy clicks(&clock, &CClockCtrl::clicked);
    QTest::mouseClick(&clock, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    // Ends the window and its timer, while the clock object itself stays valid and can still be
    // asked.
    EXPECT_TRUE(clock.DestroyWindow());
    EXPECT_FALSE(clock.TimerRunning());
}

TEST(ClockCtrl, ModeTwoShowsOnlyATimeItWasGiven) {
    const auto& skin = clientSkin();
    CClockCtrl clock(&skin);
    ASSERT_TRUE(clock.Create(RECT{0, 0, 96, 33}, nullptr, 3));
    // The mode is set before the picture, because in the default mode setting a picture starts the
    // timer.
    clock.SetMode(2);
    clock.SetBitmap(3131);
    EXPECT_FALSE(clock.TimerRunning());
    const QImage background = skin.image(3131).convertToFormat(QImage::Format_RGB32);
    // Never given a time: a repaint draws nothing, not even the picture.
    QImage blank = clock.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(blank.pixel(1, 1), background.pixel(1, 1));

    // The third field is the day of the week: this is 5 March 2005, a Saturday (6), at 14:07:09.
    SYSTEMTIME t{2005, 3, 6, 5, 14, 7, 9, 0};
    clock.SetHourMode(1);
    clock.SetDateFormat(2);
    EXPECT_EQ(clock.DrawTime(&t), 0);
    // Hour mode 1 is the 12 hour display, yet the time is kept as given, with hour 14; the mode
    // affects only the drawing.
    EXPECT_EQ(clock.ShownTime().wHour, 14);
    QImage drawn = clock.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(drawn.pixel(1, 1), background.pixel(1, 1));
    int text = 0;  // black text pixels over the lcd plate
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) text += qGray(drawn.pixel(x, y)) < 40;
    EXPECT_GT(text, 50);
}

TEST(DateFormatDlg, StartsFromTheCurrentChoiceAndReportsTheNewOne) {
    const auto& skin = clientSkin();
    QWidget owner;
    owner.show();
    CDateFormatDlg dlg(2, 1, &skin, &owner);
    // The controls are found by object names that are their numeric ids; 1 is OK and 2 is Cancel.
    auto* combo = dlg.findChild<QComboBox*>("3082");
    auto* r24 = dlg.findChild<QRadioButton*>("3083");
    auto* r12 = dlg.findChild<QRadioButton*>("3084");
    ASSERT_TRUE(combo && r24 && r12);
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(1), "mm-dd-yy");
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_TRUE(r12->isChecked());
    EXPECT_EQ(r24->text(), "24 Hours");
    // Stays -1 until the operator picks an hour mode, so it does not mirror the mode passed in.
    EXPECT_EQ(dlg.m_nRadio, -1);

    // Open returns at once; the operator answers through the real controls while the loop runs on.
    oku::testing::LoopWatch watch;
    // Captured by reference and written when the dialog closes; 0 stands for no answer yet.
    int result = 0;
    dlg.Open([&](int r) { result = r; });
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(watch.keepsTicking());
    EXPECT_EQ(result, 0);
    combo->setCurrentIndex(1);
    QTest::mouseClick(r24, Qt::LeftButton);
    QTest::mouseClick(dlg.findChild<QPushButton*>("1"), Qt::LeftButton);
    EXPECT_EQ(result, CDateFormatDlg::kIdOk);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.m_DateOrder, 1);
    EXPECT_EQ(dlg.m_HourMode, 0);
    EXPECT_EQ(dlg.m_nRadio, 0);

    // An order it does not offer shows as the first; Cancel reports cancel.
    CDateFormatDlg odd(9, 0, &skin, &owner);
    EXPECT_EQ(odd.findChild<QComboBox*>("3082")->currentIndex(), 0);
    odd.Open([&](int r) { result = r; });
    QTest::mouseClick(odd.findChild<QPushButton*>("2"), Qt::LeftButton);
    EXPECT_EQ(result, CDateFormatDlg::kIdCancel);
    // Covers both dialogs, since the watch has been running from before the first was opened.
    EXPECT_EQ(watch.deepestLoop(), 0) << "a nested event loop ran";
}
