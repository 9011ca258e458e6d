// The log-in and connect dialogs as the search program shows them (pictures in build/search/), and the
// backup program's log-in built from its own skin numbers (build/backup/).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/CConnectDlg.h"
#include "common/CLoginDlg.h"
#include "common/DialogLook.h"
#include "common/SkinButton.h"
#include "common/core/CRegSettings.h"
#include "common/tests/TestSites.h"
#include "widgets/keyboard/CKeyBoardWnd.h"
#include "platform/Endpoint.h"
#include "platform/KeyStore.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"
#include "skins/Skin.h"

namespace {

// Hands out the named skin for a test. The first call also sets the dialog colours, guarded by a
// static flag so that it happens once per run and before any dialog here is built. A skin that
// fails to load throws with the loader's text, which GoogleTest reports as a failure of the
// calling test.
const oku::skin::Skin& skin(const char* name) {
    static bool look = false;
    oku::testing::testApp();
    if (!look) {
        oku::SetDialogBkColor(RGB(156, 153, 148), RGB(0, 0, 0));
        look = true;
    }
    std::string error;
    const oku::skin::Skin* s = oku::skin::Skin::load(name, &error);
    if (!s) throw std::runtime_error(error);
    return *s;
}

// Renders the widget into a PNG under OKU_BUILD_DIR/program, making the directory first. ASSERT_NE
// returns from this helper only, so a test without the variable is marked as failed but carries on
// with its other checks.
void saveShot(QWidget& w, const char* program, const char* name) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const QString dir = QString::fromLocal8Bit(build) + "/" + program;
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + "/" + name));
}

// Message boxes go to a log file while a test runs.
struct BoxLog {
    std::string path;
    // Declare it after the TempRoot whose path it takes: locals are destroyed in reverse order, so
    // the variable is unset before the root object goes.
    explicit BoxLog(const std::filesystem::path& root) : path((root / "boxes.log").string()) {
        ::setenv("OKU_MESSAGEBOX_LOG", path.c_str(), 1);
    }
    ~BoxLog() { ::unsetenv("OKU_MESSAGEBOX_LOG"); }
    // Reads the log afresh on each call, so a test can look at it between steps. A log that was
    // never written gives an empty string.
    std::string text() const {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Checks that what the user can operate has a name for assistive tools. Only direct children
// count, so the inner parts of a table or an edit field are passed over, as are labels and hidden
// children. A button may use its caption instead of an accessible name.
void expectNamed(QWidget& dialog) {
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        // isVisibleTo asks whether the child would show along with the dialog, so the answer does
        // not depend on the dialog being on screen.
        if (qobject_cast<QLabel*>(w) || !w->isVisibleTo(&dialog) || w->parentWidget() != &dialog) continue;
        const bool named =
            !w->accessibleName().isEmpty() ||
            (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QAbstractButton*>(w)->text().isEmpty());
        EXPECT_TRUE(named) << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
}

}  // namespace

TEST(LoginDlg, TakesBothTextsAndRefusesALongOne) {
    oku::testing::TempRoot root;
    BoxLog boxes(root.path());
    const auto& search = skin("SearchSkin");
    QWidget owner;
    CLoginDlg dlg(&search, kSearchLoginIds, &owner);
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dlg.IdEdit()->objectName(), "1098");
    EXPECT_EQ(dlg.PasswordEdit()->objectName(), "1099");
    EXPECT_EQ(dlg.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.IdKey()->ControlId(), 1100);
    EXPECT_EQ(dlg.PasswordKey()->ControlId(), 1101);
    EXPECT_TRUE(dlg.IdEdit()->text().isEmpty() && dlg.PasswordEdit()->text().isEmpty());

    // 0 means that the dialog has not answered yet; the checks below rely on the callback staying
    // silent after a refusal.
    int result = 0;
    dlg.Open([&](int r) { result = r; });
    ASSERT_TRUE(dlg.isVisible());
    expectNamed(dlg);
    dlg.IdEdit()->setText("admin");
    dlg.PasswordEdit()->setText("1234");
    saveShot(dlg, "search", "login.png");

    // 16 characters are one over the limit. The refusal must show a box, keep the dialog open and
    // leave the callback uncalled.
    dlg.IdEdit()->setText(QString(16, 'a'));
    QTest::mouseClick(dlg.findChild<QPushButton*>("1"), Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(result, 0);
    // Comparing the whole log also proves that this was the only box so far. An entry is the
    // program name, a tab, the text and a line end.
    EXPECT_EQ(boxes.text(), "oku_tests\tPlease enter no more than 15 characters.\n");

    // The ID now sits exactly at the limit of 15, so only the 16-character password can be the
    // reason for the next refusal.
    dlg.IdEdit()->setText(QString(15, 'a'));
    dlg.PasswordEdit()->setText(QString(16, 'p'));
    QTest::mouseClick(dlg.findChild<QPushButton*>("1"), Qt::LeftButton);
    EXPECT_EQ(result, 0);  // the password is held to the same length

    dlg.PasswordEdit()->setText("s3cret");
    QTest::mouseClick(dlg.findChild<QPushButton*>("1"), Qt::LeftButton);
    // No events are pumped between the click and this check, so the callback has to run within the
    // click itself.
    EXPECT_EQ(result, CLoginDlg::kIdOk);
    EXPECT_EQ(dlg.Id(), std::string(15, 'a'));
    EXPECT_EQ(dlg.Password(), "s3cret");
    EXPECT_FALSE(dlg.isVisible());

    // Only what code page 949 carries can be typed.
    dlg.IdEdit()->clear();
    // The pieces go in one at a time, as typing would: "a" stays, the Thai letter is turned away,
    // and "b" with the Hangul syllable follows, which leaves three characters.
    for (const char* piece : {"a", "\u0e01", "b\uac00"}) dlg.IdEdit()->insert(QString::fromUtf8(piece));
    EXPECT_EQ(dlg.IdEdit()->text(), QString::fromUtf8("ab\uac00"));
}

TEST(LoginDlg, TheKeyboardTypesIntoTheFieldAndOkStillChecksTheLength) {
    oku::testing::TempRoot root;
    BoxLog boxes(root.path());
    CLoginDlg dlg(&skin("SearchSkin"), kSearchLoginIds);
    int result = 0;
    dlg.Open([&](int r) { result = r; });
    // The KEY button opens the keyboard and returns; the keyboard is typed on while the dialog's event
    // loop runs on, and its Enter fills the field.
    oku::testing::LoopWatch watch;
    // Clicks a KEY button, finds the visible keyboard among the top-level windows, types the text
    // and presses Enter. It returns whether the keyboard masked its input. A missing keyboard also
    // returns false, but is recorded as a failure first, so it cannot pass for an unmasked one.
    auto typeOnKeyboard = [&](oku::SkinButton* key, const QString& text) {
        QTest::mouseClick(key, Qt::LeftButton);
        CKeyBoardWnd* kb = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* k = qobject_cast<CKeyBoardWnd*>(w); k && k->isVisible()) kb = k;
        if (!kb) {
            ADD_FAILURE() << "no keyboard";
            return false;
        }
        // Read before Enter is sent, because Enter ends the keyboard.
        const bool masked = kb->activeEdit()->echoMode() == QLineEdit::Password;
        // Checked while the keyboard is up: the event loop has to go on serving events during
        // typing.
        EXPECT_TRUE(watch.keepsTicking());
        QTest::keyClicks(kb->activeEdit(), text);
        QTest::keyClick(kb->activeEdit(), Qt::Key_Return);
        return masked;
    };
    // 20 letters, A to T, are typed; the T does not fit and is dropped. The ID keyboard must show
    // its text, while the password keyboard further down must mask it.
    EXPECT_FALSE(typeOnKeyboard(dlg.IdKey(), "ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(dlg.IdEdit()->text(), "ABCDEFGHIJKLMNOPQRS");  // the keyboard's 19 bytes
    // The first keyboard must be gone from the dialog's children before the second is opened, so
    // that the search cannot mix them up.
    EXPECT_TRUE(oku::testing::pumpUntil([&] { return dlg.findChildren<CKeyBoardWnd*>().isEmpty(); }));
    EXPECT_TRUE(typeOnKeyboard(dlg.PasswordKey(), "pw"));
    EXPECT_EQ(dlg.PasswordEdit()->text(), "pw");
    EXPECT_EQ(watch.deepestLoop(), 0) << "a nested event loop ran";

    // The keyboard let 19 characters into the ID, four more than the log-in takes, so OK has to
    // refuse them although no key was pressed in the field itself.
    QTest::mouseClick(dlg.findChild<QPushButton*>("1"), Qt::LeftButton);
    EXPECT_EQ(result, 0);
    EXPECT_NE(boxes.text().find("no more than 15"), std::string::npos);
    QTest::mouseClick(dlg.findChild<QPushButton*>("2"), Qt::LeftButton);
    EXPECT_EQ(result, CLoginDlg::kIdCancel);
}

TEST(LoginDlg, TheBackupProgramsNumbers) {
    // The same class serves both programs; the skin and the set of control numbers make the
    // difference. Object names are those numbers as text, which is how the tests find the
    // controls.
    CLoginDlg dlg(&skin("BackupSkin"), kBackupLoginIds);
    EXPECT_EQ(dlg.objectName(), "140");
    EXPECT_EQ(dlg.IdEdit()->objectName(), "1062");
    EXPECT_EQ(dlg.PasswordKey()->ControlId(), 1065);
    dlg.show();
    saveShot(dlg, "backup", "login.png");
}

TEST(ConnectDlg, ListsTheSitesAndRefusesADialSiteWhileTheModemIsHeld) {
    oku::testing::TempRoot root;
    BoxLog boxes(root.path());
    auto& store = oku::KeyStore::machine();
    // Value-initialised, so the slots not set below stay zero and must not turn up as rows in the
    // list.
    oku::ClientSystemSettings system{};
    oku::testing::setSite(system.sites[0], oku::kSiteLan, "Head office", "192.168.10.20", 5000);
    oku::testing::setSite(system.sites[1], oku::kSiteDial, "Warehouse", "0312345678", 0);
    ASSERT_TRUE(store.writeBlock("Software\\ZUR_Iduviv\\System", &system, sizeof system));
    oku::SiteListBlock list{};
    oku::testing::setSite(list.rows[0], oku::kSiteDynamic, "Shop 12", "shop12.example.net", 5001);
    ASSERT_TRUE(store.writeBlock("Software\\ZUR_Iduviv\\NetworkList", &list, sizeof list));
    oku::OtherSettings other{};
    // This flag alone does not block a dial site; a running program must hold the modem as well,
    // which the endpoint further down provides.
    other.dialUpInUse = 1;
    ASSERT_TRUE(store.writeBlock("Software\\ZUR_Iduviv\\Other", &other, sizeof other));

    // Built after the three blocks are in the store. When the list changes later in this test, a
    // new CRegSettings is made to read it.
    CRegSettings settings(store);
    const auto& search = skin("SearchSkin");
    QWidget owner;
    CConnectDlg dlg(&search, kSearchConnectIds, settings, &owner);
    int result = 0;
    dlg.Open([&](int r) { result = r; });
    EXPECT_EQ(dlg.windowTitle(), "Connect");
    QTableWidget* list1083 = dlg.List();
    EXPECT_EQ(list1083->objectName(), "1083");
    // Two sites come from the System block and one from NetworkList, in that order, so "Shop 12"
    // is table row 2.
    ASSERT_EQ(list1083->rowCount(), 3);
    EXPECT_EQ(list1083->horizontalHeaderItem(0)->text(), "Server");
    EXPECT_EQ(list1083->horizontalHeaderItem(1)->text(), "Address");
    EXPECT_EQ(list1083->horizontalHeaderItem(2)->text(), "Type");
    EXPECT_EQ(list1083->item(2, 0)->text(), "Shop 12");
    EXPECT_EQ(list1083->item(2, 2)->text(), "ADSL");
    // Each choice is known by its slot, not by its table row: the first NetworkList entry is slot
    // 20 although it is shown in row 2.
    EXPECT_EQ(list1083->item(2, 0)->data(Qt::UserRole).toInt(), 20);
    // With short texts the address column is twice as wide as the type column.
    EXPECT_EQ(list1083->columnWidth(1), 2 * list1083->columnWidth(2));
    expectNamed(dlg);

    // Nothing selected: OK does nothing.
    dlg.OnOK();
    EXPECT_TRUE(dlg.isVisible());
    list1083->selectRow(1);
    saveShot(dlg, "search", "connect.png");

    // The client holds the modem: refused, and the dialog stays for another choice.
    oku::Endpoint client;
    // Stands in for the running client. It stays open to the end of the test, so the LAN site
    // below is taken while the modem is still held.
    ASSERT_TRUE(client.open("OkuClient", [](const oku::WindowMessage&) { return 0; }));
    dlg.OnOK();
    EXPECT_TRUE(dlg.isVisible());
    // A refused site must not remain as the selection, or a caller could connect to it.
    EXPECT_EQ(dlg.m_nSelected, -1);
    // A line break inside a box's text is logged as a backslash and an n, so each box keeps to one
    // line of the log.
    EXPECT_EQ(
        boxes.text(),
        "oku_tests\tDial-up is being accessed by the other program.\\nYou must wait until other program "
        "finishes with Dial-up.\n");
    // A LAN site is never refused; a double click takes it.
    const QPoint lan = list1083->visualItemRect(list1083->item(0, 1)).center();
    // Qt's item views take a double click on a cell that was not pressed before as a plain press,
    // so the press has to come first.
    QTest::mousePress(list1083->viewport(), Qt::LeftButton, {}, lan);
    QTest::mouseDClick(list1083->viewport(), Qt::LeftButton, {}, lan);
    EXPECT_EQ(result, CConnectDlg::kIdOk);
    EXPECT_EQ(dlg.m_nSelected, 0);
    EXPECT_STREQ(dlg.SelectedSite()->address, "192.168.10.20");

    // A site name longer than its quarter takes room the addresses do not need; both show whole.
    oku::testing::setSite(list.rows[1], oku::kSiteLan, "Riverside warehouse", "10.1.2.3", 5000);
    // rows[0] still holds "Shop 12", so the new list has two entries and the dialog shows four
    // rows with the two from the System block.
    ASSERT_TRUE(store.writeBlock("Software\\ZUR_Iduviv\\NetworkList", &list, sizeof list));
    {
        CRegSettings longNames(store);
        CConnectDlg wide(&search, kSearchConnectIds, longNames, &owner);
        wide.Open([](int) {});
        QTableWidget* t = wide.List();
        ASSERT_EQ(t->rowCount(), 4);
        // Each name and address must fit its column with 8 pixels to spare, measured in the
        // table's own font.
        for (int row = 0; row < t->rowCount(); ++row)
            for (int column : {0, 1})
                EXPECT_GE(t->columnWidth(column),
                          t->fontMetrics().horizontalAdvance(t->item(row, column)->text()) + 8)
                    << t->item(row, column)->text().toStdString();
        saveShot(wide, "search", "connect-long-name.png");
        wide.reject();
    }
}

TEST(ConnectDlg, ADialSiteGoesWhenTheFlagIsClearOrNoProgramHoldsTheModem) {
    oku::testing::TempRoot root;
    auto& store = oku::KeyStore::machine();
    oku::ClientSystemSettings system{};
    // Slot 4 is filled and the ones before it are left empty, which makes the slot number differ
    // from the table row.
    oku::testing::setSite(system.sites[4], oku::kSiteDial, "Warehouse", "0312345678", 0);
    ASSERT_TRUE(store.writeBlock("Software\\ZUR_Iduviv\\System", &system, sizeof system));
    CRegSettings settings(store);
    oku::Endpoint backup;
    ASSERT_TRUE(backup.open("OkuBackup", [](const oku::WindowMessage&) { return 0; }));
    // Each pass has one half of the condition for a refusal: first the flag is 0 while the backup
    // endpoint is open, then the flag is 1 with that endpoint closed. Neither half is enough by
    // itself, so both passes must be accepted.
    for (uint8_t flag : {0, 1}) {
        oku::OtherSettings other{};
        other.dialUpInUse = flag;
        ASSERT_TRUE(store.writeBlock("Software\\ZUR_Iduviv\\Other", &other, sizeof other));
        if (flag) backup.close();  // a stale flag, nobody holds the modem
        CConnectDlg dlg(&skin("SearchSkin"), kSearchConnectIds, settings);
        int result = 0;
        dlg.Open([&](int r) { result = r; });
        dlg.List()->selectRow(0);
        dlg.OnOK();
        // The cast prints the flag as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(result, CConnectDlg::kIdOk) << int(flag);
        // The site was picked in table row 0, yet the dialog reports slot 4.
        EXPECT_EQ(dlg.m_nSelected, 4);
    }
}

namespace {

// A click on a window's body leaves the window where it is, whatever the mouse does after; a drag with
// the button held moves it with the mouse.
TEST(ClientAreaMover, AClickLeavesTheWindowAndADragMovesIt) {
    oku::testing::testApp();
    QWidget window;
    window.resize(200, 100);
    window.move(100, 100);
    window.show();
    new oku::ClientAreaMover(&window);
    // Builds a mouse event by hand and sends it straight to the window. The local position is
    // worked out from where the window is now: at (100,100), the global point (150,150) is local
    // (50,50). It therefore stays consistent after the window has moved.
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(global - window.pos()), QPointF(global), button, held, Qt::NoModifier);
        QApplication::sendEvent(&window, &e);
    };
    // Taken after show(), so a shift made by the window system while placing the window does not
    // upset the comparisons.
    const QPoint start = window.pos(), at = start + QPoint(50, 50);
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // No button is held in this move, so the earlier press must have been forgotten on release.
    send(QEvent::MouseMove, at + QPoint(40, 30), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window.pos(), start);

    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // A move that covers no distance must not shift the window, even with the button down.
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), start);
    // One pixel is enough; there is no minimum distance before a drag starts.
    send(QEvent::MouseMove, at + QPoint(1, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), start + QPoint(1, 0));
    // The distance counts from the point of the press, not from the last move: after the step of
    // (1,0), this one ends at start + (40,30), not at (41,30).
    send(QEvent::MouseMove, at + QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), start + QPoint(40, 30));
    send(QEvent::MouseButtonRelease, at + QPoint(40, 30), Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseMove, at + QPoint(90, 90), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window.pos(), start + QPoint(40, 30));
}

}  // namespace
