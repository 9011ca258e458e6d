// The lookup dialog and the exported functions on the offscreen platform, driven through their
// widgets as an operator drives them, against the test lookup server in-process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "widgets/lookup/CGetIpDialog.h"
#include "widgets/lookup/CUpdatingIpDialog.h"
#include "widgets/lookup/IpFinder.h"
#include "libs/lookup/LookupSettings.h"
#include "platform/KeyStore.h"
#include "platform/testing/TempRoot.h"
#include "tools/oku-lookupd/LookupDaemon.h"

namespace lk = oku::lookup;
namespace fs = std::filesystem;

namespace {

// Makes the one QApplication the tests share. Qt keeps using argc and argv as long as the
// application lives, so they are static and not locals of this call.
void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "lookup_widget_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole run
    // The look of the programs that load the library: grey windows, black text.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(156, 153, 148));
    palette.setColor(QPalette::WindowText, Qt::black);
    QApplication::setPalette(palette);
}

// Writes a picture of the widget into the lookup folder under OKU_BUILD_DIR. Without that variable
// the ASSERT fails the test but returns from this helper alone, so the calling test goes on.
void Save(QWidget& w, const char* name) {
    const char* build = std::getenv("OKU_BUILD_DIR");
    ASSERT_TRUE(build);
    const fs::path dir = fs::path(build) / "lookup";
    fs::create_directories(dir);
    EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / name).string())));
}

// Finds a control by its ID, which the dialogs store as a decimal object name. A missing control
// fails the test but still returns null, so a caller that goes on has to check.
template <typename T>
T* Child(QWidget& parent, int id) {
    T* w = parent.findChild<T*>(QString::number(id));
    EXPECT_TRUE(w) << id;
    return w;
}

// Finds a visible window of type T, or returns null. Hidden windows are passed over, so callers
// can poll it until a dialog has really opened.
template <typename T>
T* TopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
}

void ClickTab(QTabBar* tabs, int index) {
    // tabRect is in the tab bar's own coordinates, the same that mouseClick expects for its
    // position.
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(index).center());
}

void DoubleClickRow(QTreeWidget* list, int row) {
    // row counts top-level items from 0. The rectangle is relative to the viewport, which is why
    // the clicks go there and not to the list itself.
    const QRect r = list->visualItemRect(list->topLevelItem(row));
    // An item view takes a double-click only on the item the first click pressed.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

// A file that does not exist reads as an empty string, so a search for a logged box then fails as
// a plain mismatch.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test its own temporary root and message box log. Tests that need a server call
// StartDaemon first, which also points the machine's lookup setting at it.
class LookupWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        boxes = root.path() / "boxes.log";
        ::setenv("OKU_MESSAGEBOX_LOG", boxes.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("OKU_MESSAGEBOX_LOG"); }

    void StartDaemon(bool silent = false) {
        oku::lookupd::LookupDirectory table;
        std::string error;
        std::string text = "recsim01 127.0.0.1\ngone0001 0.0.0.0\nfull0001 255.255.255.255\n";
        for (int i = 0; i < 12; ++i)
            text += "site" + std::to_string(2000 + i) + " 192.168.10." + std::to_string(20 + i) + "\n";
        ASSERT_TRUE(table.Parse(text, error)) << error;
        // Port 0 lets the system choose a free port, so the real number is known only after Open
        // and is read back for the setting below.
        daemon = std::make_unique<oku::lookupd::LookupDaemon>(
            std::move(table), oku::lookupd::DaemonOptions{"127.0.0.1", 0, silent});
        ASSERT_TRUE(daemon->Open(error)) << error;
        ASSERT_TRUE(
            lk::setLookupServer(oku::KeyStore::machine(), "127.0.0.1:" + std::to_string(daemon->Port())));
    }

    // Declared first and so destroyed last: the daemon is gone before the temporary root is.
    oku::testing::TempRoot root;
    fs::path boxes;
    std::unique_ptr<oku::lookupd::LookupDaemon> daemon;
};

}  // namespace

// Walks through one session: two searches by ID, the full dynamic list, then a pick by
// double-click. The steps build on each other, since the second search expects the first row to be
// still there.
TEST_F(LookupWidgetTest, DialogSearchesListsAndPicks) {
    StartDaemon();
    CGetIpDialog dialog(oku::KeyStore::machine());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* tabs = Child<QTabBar>(dialog, CGetIpDialog::kIdTabs);
    auto* combo = Child<QComboBox>(dialog, CGetIpDialog::kIdCombo);
    auto* search = Child<QPushButton>(dialog, CGetIpDialog::kIdSearch);
    auto* list = Child<QTreeWidget>(dialog, CGetIpDialog::kIdList);
    ASSERT_TRUE(tabs && combo && search && list);
    EXPECT_EQ(dialog.windowTitle(), "Get IP Dialog");
    EXPECT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->tabText(3), "Dynamic all");
    EXPECT_EQ(list->headerItem()->text(0), "I      D");
    // The fourth column exists but has no width, so the operator does not see it.
    EXPECT_EQ(list->columnWidth(3), 0);
    for (QWidget* w : dialog.findChildren<QWidget*>())
        if (w->parent() == &dialog) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
        }

    // Type an ID and press Search; then one by Enter.
    QTest::keyClicks(combo->lineEdit(), "recsim01");
    QTest::mouseClick(search, Qt::LeftButton);
    // Waits for the row and for Search to be enabled again, because the next step starts another
    // search.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return list->topLevelItemCount() == 1 && search->isEnabled(); }, 15000));
    EXPECT_EQ(list->topLevelItem(0)->text(0), "recsim01");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "127.0.0.1");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "dynamic");
    // Clears the edit field first, or the typed characters could join the previous ID.
    combo->setEditText(QString());
    QTest::keyClicks(combo->lineEdit(), "gone0001");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return list->topLevelItemCount() == 2 && search->isEnabled(); }, 15000));
    EXPECT_EQ(list->topLevelItem(1)->text(1), "DVR didn't work");
    EXPECT_TRUE(dialog.isVisible());  // Enter searched; it did not close the dialog
    // The combo remembers both IDs searched so far and keeps the latest as its text.
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "gone0001");
    Save(dialog, "lookup-dialog-private.png");

    // The dynamic list: one short page, the last.
    ClickTab(tabs, lk::kTabDynamicAll);
    // Changing the tab empties the list at once, before anything is asked, and a list tab takes no
    // ID.
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_FALSE(combo->isEnabled());
    QTest::mouseClick(search, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 15 && tabs->isEnabled(); }, 15000));
    // Search stays disabled after the last page, and the end of the list is also told in a message
    // box, found here through its log.
    EXPECT_FALSE(search->isEnabled());
    EXPECT_NE(ReadFile(boxes).find("Information\tEnd List"), std::string::npos);
    list->setCurrentItem(list->topLevelItem(4));
    Save(dialog, "lookup-dialog-dynamic-all.png");

    // Rows count from 0 and the three fixed entries come first, so row 3 is site2000 and row 4 is
    // site2001, at 20 + 1 = 21.
    DoubleClickRow(list, 4);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result(), "192.168.10.21");
}

// GetIP does not return until its dialog ends, so the operator's part is queued beforehand and
// runs inside the dialog's own event loop.
TEST_F(LookupWidgetTest, GetIpHandsThePickedAddressToTheCaller) {
    StartDaemon();
    // The operator looks up an ID whose address has 15 characters and double-clicks it.
    QTimer::singleShot(0, [] {
        CGetIpDialog* dialog = nullptr;
        // The timer can fire before the dialog is visible, so it polls until TopLevel finds one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = TopLevel<CGetIpDialog>()) != nullptr; }, 15000));
        auto* combo = Child<QComboBox>(*dialog, CGetIpDialog::kIdCombo);
        auto* list = Child<QTreeWidget>(*dialog, CGetIpDialog::kIdList);
        QTest::keyClicks(combo->lineEdit(), "full0001");
        // This is the Enter key of the keypad; the test above presses Return. Both have to search.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Enter);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, 15000));
        DoubleClickRow(list, 0);
    });
    // An exact fit: 15 characters and the NUL fill all 16 bytes.
    char address[16] = {};
    EXPECT_EQ(GetIP(address, sizeof address), 1);
    EXPECT_STREQ(address, "255.255.255.255");

    // Esc closes it with nothing picked, the buffer untouched.
    QTimer::singleShot(0, [] {
        CGetIpDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = TopLevel<CGetIpDialog>()) != nullptr; }, 15000));
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // The buffer starts with a marker, so a write on the cancelled path would show.
    char untouched[16] = "x";
    EXPECT_EQ(GetIP(untouched, sizeof untouched), 0);
    EXPECT_STREQ(untouched, "x");
    // A buffer that cannot hold every address opens nothing.
    EXPECT_EQ(GetIP(untouched, 15), 0);
}

TEST_F(LookupWidgetTest, QGetIpAnswersWithoutTheDialog) {
    StartDaemon();
    // Covers both question kinds, an ID without an address, an unknown ID, and IDs of 3 and 13
    // bytes, one below and one above the allowed 4 to 12. On failure the buffer must stay empty.
    const struct {
        const char* id;
        int kind;
        char result;
        const char* address;
    } cases[] = {{"recsim01", 0, 10, "127.0.0.1"},
                 {"recsim01", 1, 10, "127.0.0.1"},
                 {"gone0001", 0, 10, "0.0.0.0"},
                 {"nobody99", 0, 2, ""},
                 {"abc", 0, 1, ""},
                 {"ABCDEFGHIJKLM", 0, 1, ""}};
    for (const auto& c : cases) {
        char address[16] = {};
        EXPECT_EQ(QGetIP(address, sizeof address, c.id, c.kind), c.result) << c.id;
        EXPECT_STREQ(address, c.address) << c.id;
    }
    // Six calls but four questions: the two IDs of wrong length are turned down before the server
    // is asked.
    EXPECT_EQ(daemon->Questions().size(), 4u);
    // The second call had kind 1, so its question starts with 10.
    EXPECT_EQ(daemon->Questions()[1][0], 10);
    EXPECT_NE(ReadFile(boxes).find("Error\tInvalid ID"), std::string::npos);
    // One byte short of the required 16, so the call returns 0 without asking; a null buffer does
    // the same.
    char small[15] = {};
    EXPECT_EQ(QGetIP(small, sizeof small, "recsim01", 0), 0);
    EXPECT_EQ(QGetIP(nullptr, 16, "recsim01", 0), 0);
}

// A server that accepts questions but never answers leaves the wait dialog's own timer as the way
// out.
TEST_F(LookupWidgetTest, QGetIpGivesUpOnASilentServer) {
    StartDaemon(/*silent=*/true);
    bool shown = false;
    // Looks 300 ms into the 4000 ms wait, while the dialog should be up. The flag proves that this
    // check really ran.
    QTimer::singleShot(300, [&] {
        if (CUpdatingIpDialog* wait = TopLevel<CUpdatingIpDialog>()) {
            shown = true;
            EXPECT_EQ(wait->windowTitle(), "Updating IP...");
            Save(*wait, "lookup-wait.png");
        }
    });
    const auto start = std::chrono::steady_clock::now();
    char address[16] = {};
    EXPECT_EQ(QGetIP(address, sizeof address, "recsim01", 0), 2);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(shown);
    // The wait is 4000 ms, but Qt's coarse timers may fire up to 5 percent early, at 3800 ms, so
    // the limit lies lower. The upper limit leaves room for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(3500));
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_STREQ(address, "");

    // Cancel ends the wait at once.
    QTimer::singleShot(200, [] {
        if (CUpdatingIpDialog* wait = TopLevel<CUpdatingIpDialog>())
            QTest::mouseClick(Child<QPushButton>(*wait, CUpdatingIpDialog::kIdCancel), Qt::LeftButton);
    });
    // Cancel gives the same result as a timeout, so the caller cannot tell the two apart.
    EXPECT_EQ(QGetIP(address, sizeof address, "recsim01", 0), 2);
}
