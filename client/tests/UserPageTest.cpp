// The recorder's user list end to end: the real main window logged in to a test recorder with a users
// file, the set-up sheet's User page and its editor driven through their widgets. Each change reaches
// the recorder alone in one configuration change (code 170) carrying the user section, which differs
// from the recorder's own only in the records changed. A login below Administrator gets no recorder
// pages. Pictures of the page and the editor under build/client/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <fstream>
#include <mutex>

#include "ClientWindowFixture.h"
#include "client/CDvrUserPage.h"
#include "client/CSetupSheet.h"
#include "client/CUserEditDlg.h"
#include "widgets/keyboard/CKeyBoardWnd.h"
#include "platform/Log.h"
#include "platform/qt/testing/EventLoop.h"

using namespace oku::client::setup;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

namespace usr = oku::user_record;

class UserPage : public clienttest::ClientWindowFixture {
protected:
    void Connect(const char* id, const char* password) {
        const auto users = root.path() / "users.txt";
        std::ofstream(users) << "admin admin 0\nwatch watch 2\n";
        StartSim(sim, {"--cameras", "4", "--site", "oku-recsim", "--users", users.string()});
        Open();
        ChooseSite("oku-recsim");
        Login(id, password);
        ASSERT_TRUE(Settled());
        ASSERT_EQ(dlg->Model().Connected(0), 1);
    }
    // The sheet opened on its User page.
    CDvrUserPage* OpenUserPage() {
        CSetupSheet* sheet = OpenSheet();
        if (!sheet) return nullptr;
        for (int i = 0; i < sheet->PageCount(); ++i)
            if (auto* page = qobject_cast<CDvrUserPage*>(sheet->Page(i))) {
                EXPECT_TRUE(sheet->SetActivePage(i));
                return page;
            }
        ADD_FAILURE() << "no User page";
        return nullptr;
    }
    void Select(CDvrUserPage* page, int row) {
        QTableWidget* list = page->List();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row, 1)).center());
    }
    CUserEditDlg* Press(CDvrUserPage* page, int button) {
        Click(page->Control(button));
        CUserEditDlg* editor = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (editor = page->Editor()) && editor->isVisible(); }));
        return editor;
    }
    // OK of the sheet; the change the recorder then logs: "section=4 bytes=..." and its flags.
    std::pair<std::string, std::string> SendAndRead(CDvrUserPage* page) {
        const size_t before = sim.LogLines("config flags=").size();
        Click(page->Sheet()->OkButton());
        EXPECT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
        EXPECT_TRUE(pumpUntil([&] { return sim.LogLines("config flags=").size() > before; }));
        const auto diffs = sim.LogLines("config diff"), flags = sim.LogLines("config flags=");
        if (diffs.size() <= before || flags.size() <= before) return {};
        const std::string& d = diffs.back();
        return {d.substr(d.find("section=")), flags.back().substr(flags.back().find("flags="))};
    }
    std::vector<QString> Column(CDvrUserPage* page, int column) {
        std::vector<QString> out;
        for (int r = 0; r < page->List()->rowCount(); ++r)
            out.push_back(page->List()->item(r, column)->text());
        return out;
    }
    // The recorder's user record `n` as the client holds it after the recorder's refresh.
    bool RecorderHasUser(int n, const std::string& id) {
        return pumpUntil([&] {
            oku::RecursiveLock g(dlg->Model().DispatchSection());
            const auto r = dlg->Model().Config(0).user(n);
            return id.empty() ? r.u8(usr::kInUse) == 0 : r.text(usr::kId, usr::kIdSize) == id;
        });
    }
};

TEST_F(UserPage, EachUserOperationArrivesAloneInTheUserSection) {
    ASSERT_NO_FATAL_FAILURE(Connect("admin", "admin"));
    const std::string flags = "flags=0,0,0,0,1,0,0";

    // Change a level: the User "watch" (record 1, from byte 167) becomes a Power User.
    CDvrUserPage* page = OpenUserPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Sheet()->Tabs()->tabText(page->Sheet()->Tabs()->indexOf(page)), "User");
    EXPECT_EQ(Column(page, 1), (std::vector<QString>{"admin", "watch"}));
    EXPECT_EQ(Column(page, 0), (std::vector<QString>{"Administrator", "User"}));
    EXPECT_FALSE(page->Control(kIdcUserModify)->isEnabled());
    saveShot(*page->Sheet(), "OkuClient-setup-user.png");
    Select(page, 1);
    ASSERT_TRUE(page->Control(kIdcUserModify)->isEnabled());
    CUserEditDlg* editor = Press(page, kIdcUserModify);
    ASSERT_NE(editor, nullptr);
    auto* password = editor->findChild<QLineEdit*>(QString::number(kIdcUserPassword));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(editor->Control(kIdcUserId)->isEnabled());
    auto* level = editor->findChild<QComboBox*>(QString::number(kIdcUserLevel));
    EXPECT_EQ(level->currentText(), "User(Only Watch)");
    QTest::keyClick(level, Qt::Key_Up);
    EXPECT_EQ(editor->Model().Level(), kLevelPowerUser);
    EXPECT_TRUE(editor->Control(kIdcRightBackup)->isEnabled());
    saveShot(*editor, "OkuClient-setup-user-editor.png");
    Click(editor->findChild<QPushButton*>("1"));
    ASSERT_TRUE(pumpUntil([&] { return page->Editor() == nullptr; }));
    EXPECT_EQ(Column(page, 0), (std::vector<QString>{"Administrator", "Power User"}));
    // Level (byte 33) and the Power User's e-map, further and manual output rights (59-62).
    EXPECT_EQ(SendAndRead(page), std::make_pair(std::string("section=4 bytes=200,226-229"), flags));
    EXPECT_EQ(sim.LogLines("rx 17 170 22414").size(), 1u);

    // Add: an ID in use is refused and the editor stays; a new one goes to record 2 (from byte 334).
    // Every module logging all it has meanwhile, none of it shows the password.
    std::mutex logLock;
    std::vector<std::string> logged;
    oku::log::configure("*:debug");
    const auto previousSink = oku::log::setSink([&](oku::log::Level, std::string_view, std::string_view m) {
        std::lock_guard<std::mutex> g(logLock);
        logged.emplace_back(m);
    });
    page = OpenUserPage();
    ASSERT_NE(page, nullptr);
    editor = Press(page, kIdcUserAdd);
    ASSERT_NE(editor, nullptr);
    Type(editor, kIdcUserId, "watch");
    Type(editor, kIdcUserPassword, "pw1");
    // The confirmation on the on-screen keyboard: masked, typed while the window's loop runs on.
    oku::testing::LoopWatch watch;
    Click(editor->Control(kIdcUserConfirmKey));
    CKeyBoardWnd* keyboard = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* k = qobject_cast<CKeyBoardWnd*>(w); k && k->isVisible()) keyboard = k;
        return keyboard != nullptr;
    }));
    EXPECT_EQ(keyboard->activeEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(watch.keepsTicking());
    QTest::keyClicks(keyboard->activeEdit(), "pw1");
    QTest::keyClick(keyboard->activeEdit(), Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return editor->Model().Text(kIdcUserConfirm) == "pw1"; }));
    EXPECT_EQ(watch.deepestLoop(), 0) << "a nested event loop ran";
    saveShot(*editor, "OkuClient-setup-user-editor-new.png");
    Click(editor->findChild<QPushButton*>("1"));
    EXPECT_TRUE(pumpUntil([&] { return BoxShown("Id existed"); }));
    EXPECT_TRUE(editor->isVisible());
    Type(editor, kIdcUserId, "clerk");
    Click(editor->findChild<QPushButton*>("1"));
    ASSERT_TRUE(pumpUntil([&] { return page->Editor() == nullptr; }));
    EXPECT_EQ(Column(page, 1), (std::vector<QString>{"admin", "watch", "clerk"}));
    // In use, "clerk", "pw1", level User, Connection and Manual DO.
    EXPECT_EQ(SendAndRead(page),
              std::make_pair(std::string("section=4 bytes=334-339,351-353,367,372,396"), flags));
    ASSERT_TRUE(RecorderHasUser(2, "clerk"));
    oku::log::setSink(previousSink);
    oku::log::configure("");
    {
        std::lock_guard<std::mutex> g(logLock);
        for (const auto& line : logged) EXPECT_EQ(line.find("pw1"), std::string::npos) << line;
    }
    for (const auto& line : Boxes()) EXPECT_EQ(line.find("pw1"), std::string::npos) << line;

    // Delete: the last Administrator stays; "watch" goes and "clerk" moves up to record 1.
    page = OpenUserPage();
    ASSERT_NE(page, nullptr);
    ClearBoxes();
    Select(page, 0);
    Click(page->Control(kIdcUserDelete));
    EXPECT_TRUE(pumpUntil([&] { return BoxShown(kLastAdministrator); }));
    EXPECT_FALSE(BoxShown("Do you want to delete this, really?"));
    EXPECT_EQ(page->List()->rowCount(), 3);
    Select(page, 1);
    Click(page->Control(kIdcUserDelete));  // answered Yes when unattended
    EXPECT_TRUE(pumpUntil([&] { return page->List()->rowCount() == 2; }));
    EXPECT_TRUE(BoxShown("Do you want to delete this, really?"));
    EXPECT_EQ(Column(page, 1), (std::vector<QString>{"admin", "clerk"}));
    const auto [deleted, deleteFlags] = SendAndRead(page);
    EXPECT_EQ(deleteFlags, flags);
    // Only records 1 and 2 (bytes 167-500) differ.
    ASSERT_TRUE(deleted.starts_with("section=4 bytes=")) << deleted;
    for (const auto& range : QString::fromStdString(deleted.substr(16)).split(',')) {
        const auto ends = range.split('-');
        EXPECT_GE(ends.front().toInt(), 167) << deleted;
        EXPECT_LE(ends.back().toInt(), 500) << deleted;
    }
    EXPECT_TRUE(RecorderHasUser(1, "clerk"));
    EXPECT_TRUE(RecorderHasUser(2, ""));
    EXPECT_EQ(sim.LogLines("rx 17 170").size(), 3u);
}

TEST_F(UserPage, UserLevelLoginGetsOnlyTheClientPages) {
    ASSERT_NO_FATAL_FAILURE(Connect("watch", "watch"));
    EXPECT_TRUE(sim.WaitForLog("id=watch result=4"));
    CSetupSheet* sheet = OpenSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->PageCount(), 2);  // Client, Multi Connect: no recorder page, no user list
    for (int i = 0; i < sheet->PageCount(); ++i)
        EXPECT_EQ(qobject_cast<CDvrUserPage*>(sheet->Page(i)), nullptr);
    Click(sheet->OkButton());
    ASSERT_TRUE(pumpUntil([&] { return dlg->SetupSheet() == nullptr && !dlg->Model().SetupOpen(); }));
    // The recorder's set-up control was never asked for, and nothing was sent to change.
    EXPECT_TRUE(sim.LogLines("rx 17 155").empty());
    EXPECT_TRUE(sim.LogLines("rx 17 170").empty());
}

}  // namespace
