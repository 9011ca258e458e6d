// The client's window driven end to end, as the window tests share it: the real main window on this
// test's machine root, message boxes logged instead of shown, the test recorders it talks to, and the
// steps of connecting through the connect and login dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WindowTesting.h"
#include "client/CClientMainDlg.h"
#include "client/CConnectLoginDlg.h"
#include "client/CSetupSheet.h"
#include "client/CSiteConnectDlg.h"
#include "platform/Cp949.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/testing/TempRoot.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

namespace clienttest {

using oku::client::ClientProgramData;
using oku::recsim::testing::RecsimProcess;
using oku::testing::pumpUntil;

inline constexpr int kConnectButton = CClientMainDlg::IDC_CONNECT;
inline constexpr int kServerButton = CClientMainDlg::IDC_SERVER_FIRST;

class ClientWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        clientSkin();
        boxes = (root.path() / "boxes.log").string();
        ::setenv("OKU_MESSAGEBOX_LOG", boxes.c_str(), 1);
    }
    void TearDown() override {
        dlg.reset();
        ::unsetenv("OKU_MESSAGEBOX_LOG");
        for (auto* sim : {&sim, &sim2})
            if (sim->Running()) {
                EXPECT_EQ(sim->Stop(), 0);
            }
    }

    // The window started on this machine root; `before` runs before its start-up.
    CClientMainDlg& Open(const std::function<void(CClientMainDlg&)>& before = {}) {
        data = std::make_unique<ClientProgramData>();
        dlg = std::make_unique<CClientMainDlg>(&clientSkin(), *data);
        dlg->Model().m_LinkSettings.answerTimeoutMs = 15000;  // a loaded recorder still answers in time
        if (before) before(*dlg);
        dlg->OnInitDialog();
        return *dlg;
    }
    void StartSim(RecsimProcess& s, std::vector<std::string> args) {
        std::string error;
        ASSERT_TRUE(s.Start(args, &error)) << error;
    }
    void SetRow(int row, uint8_t type, const char* name, const std::string& address, int port) {
        oku::SiteRecord* r = dlg->Model().Blocks().sites.row(row);
        *r = oku::SiteRecord{};
        r->type = type;
        oku::copyToField(r->name, sizeof r->name, name);
        oku::copyToField(r->address, sizeof r->address, address);
        r->port = static_cast<uint16_t>(port);
    }

    std::vector<std::string> Boxes() {
        std::vector<std::string> lines;
        std::ifstream in(boxes);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    bool BoxShown(const std::string& text) {
        for (auto& l : Boxes())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    void ClearBoxes() { std::ofstream(boxes, std::ios::trunc); }

    void Click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void ClickServer(int slot) { Click(dlg->Control(kServerButton + slot)); }
    // The connect button, then the site dialog's line showing `server`, then OK.
    CSiteConnectDlg* ChooseSite(const QString& server, bool multi = false, const char* shot = nullptr) {
        Click(dlg->Control(kConnectButton));
        CSiteConnectDlg* site = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (site = dlg->SiteDialog()) && site->isVisible(); }));
        if (!site) return nullptr;
        if (multi) Click(site->findChild<QRadioButton*>("2052"));
        QTableWidget* grid = site->Grid();
        QTableWidgetItem* line = nullptr;
        for (int r = 0; r < grid->rowCount() && !line; ++r)
            if (grid->item(r, 0)->text() == server) line = grid->item(r, 0);
        EXPECT_NE(line, nullptr) << server.toStdString();
        if (!line) return site;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(line).center());
        if (shot) saveShot(*site, shot);
        Click(site->findChild<QPushButton*>("1"));
        return site;
    }
    CConnectLoginDlg* WaitLogin() {
        CConnectLoginDlg* login = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (login = dlg->LoginDialog()) && login->isVisible(); }));
        return login;
    }
    void Login(const char* id, const char* password, const char* shot = nullptr) {
        CConnectLoginDlg* login = WaitLogin();
        if (!login) return;
        QTest::keyClicks(login->IdEdit(), id);
        QTest::keyClicks(login->PasswordEdit(), password);
        if (shot) saveShot(*login, shot);
        Click(login->findChild<QPushButton*>("1"));
    }
    bool Settled() {
        return pumpUntil([&] { return !dlg->Connecting(); }, 60000);
    }
    // A test recorder started with `args` and named "oku-recsim", and the window logged in to it as
    // its administrator on slot 0.
    void ConnectSim(std::vector<std::string> args) {
        args.insert(args.end(), {"--site", "oku-recsim"});
        StartSim(sim, args);
        Open();
        ChooseSite("oku-recsim");
        Login("admin", "admin");
        ASSERT_TRUE(Settled());
        ASSERT_EQ(dlg->Model().Connected(0), 1);
    }
    // The set-up button, then the sheet once it shows.
    CSetupSheet* OpenSheet() {
        Click(dlg->Control(CClientMainDlg::IDC_SETUP));
        CSetupSheet* sheet = nullptr;
        EXPECT_TRUE(pumpUntil([&] { return (sheet = dlg->SetupSheet()) && sheet->isVisible(); }));
        return sheet;
    }
    // Replaces the text of edit `id` of `window` as typed keys.
    void Type(QWidget* window, int id, const QString& text) {
        auto* e = window->findChild<QLineEdit*>(QString::number(id));
        ASSERT_NE(e, nullptr) << id;
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    void ConnectFourCameras() { ConnectSim({"--cameras", "4"}); }

    oku::testing::TempRoot root;
    std::string boxes;
    RecsimProcess sim, sim2;
    std::unique_ptr<ClientProgramData> data;
    std::unique_ptr<CClientMainDlg> dlg;
};

// The requests the recorder received ("rx" lines of its log), in order.
inline std::vector<std::string> Received(RecsimProcess& s) {
    std::vector<std::string> out;
    for (auto& l : s.Log())
        if (l.rfind("rx ", 0) == 0) out.push_back(l);
    return out;
}

}  // namespace clienttest
