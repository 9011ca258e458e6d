// Driving the set-up sheet as the operator does: the window connected to a test recorder and the sheet
// opened with the set-up button; a list item picked from its popup, a check box clicked on its box, an
// edit retyped, a day clicked on a month calendar.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QtTest/QTest>

#include "ClientWindowFixture.h"
#include "client/CSetupSheet.h"
#include "platform/qt/testing/EventLoop.h"

namespace clienttest {

class SetupSheetFixture : public ClientWindowFixture {
protected:
    // The window logged in to a test recorder with four cameras.
    void Connect() { ConnectFourCameras(); }
    bool SheetClosed() {
        return oku::testing::pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); });
    }
};

inline void Choose(QWidget* w, int index) {
    auto* combo = qobject_cast<QComboBox*>(w);
    ASSERT_NE(combo, nullptr);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(oku::testing::pumpUntil([&] { return view->isVisible(); }));
    const QModelIndex item = view->model()->index(index, 0);
    view->scrollTo(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(view->viewport()->width() / 2, view->visualRect(item).center().y()));
    EXPECT_TRUE(oku::testing::pumpUntil([&] { return !view->isVisible(); }));
    EXPECT_EQ(combo->currentIndex(), index);
}

// A check box clicked on its box (its text may be shorter than the control).
inline void Tick(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
}

inline void Retype(QWidget* w, const QString& text) {
    auto* e = qobject_cast<QLineEdit*>(w);
    ASSERT_NE(e, nullptr);
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
}

// Clicks `date` on the page the calendar shows (a day of the month before or after included).
inline void ClickDay(QCalendarWidget* calendar, QDate date, Qt::KeyboardModifiers modifiers = {}) {
    auto* view = calendar->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    const QDate first(calendar->yearShown(), calendar->monthShown(), 1);
    const QAbstractItemModel* m = view->model();
    int part = -1;  // -1 the month before, 0 the month shown, 1 the month after
    for (int r = 1; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c) {
            const QModelIndex i = m->index(r, c);
            const int day = m->data(i).toInt();
            if (day == 1) ++part;
            const QDate month = first.addMonths(part);
            if (QDate(month.year(), month.month(), day) != date) continue;
            QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(i).center());
            return;
        }
    ADD_FAILURE() << "no cell for " << date.toString().toStdString();
}

}  // namespace clienttest
