// The programs beside the client and the live display's hand-over. In this process: the hand-over
// messages with a stand-in search window and the help page. End to end: the window connected to a test
// recorder starts the built OkuSearch, which logs in to that recorder with the login handed over on a
// pipe, takes the display when asked and gives it back when it closes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDesktopServices>
#include <QImage>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ClientWindowFixture.h"
#include "common/core/DisplayMessages.h"
#include "platform/Endpoint.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/testing/WindowRecorder.h"

using namespace oku::client;
using clienttest::saveShot;
using oku::testing::pumpUntil;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWmClose = 0x0010;
constexpr char kPassword[] = "s3cret-pw";

fs::path BuildBin() {
    const char* build = std::getenv("OKU_BUILD_DIR");
    return fs::path(build ? build : ".") / "bin";
}

// A window titled "OkuSearch" that keeps what it is sent.
struct FakeSearch : oku::testing::WindowRecorder {
    FakeSearch() : WindowRecorder(kSearchWindowTitle) {}
};

// Takes the URLs the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

// The children of this process running `name`.
std::vector<pid_t> ChildrenNamed(const std::string& name) {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && line.substr(open + 1, close - open - 1) == name)
            out.push_back(std::stoi(pid));
    }
    return out;
}

std::vector<std::string> NulSeparated(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> out;
    for (std::string item; std::getline(in, item, '\0');) out.push_back(item);
    return out;
}

// Whether process `pid` holds the flock on `file` (/proc/locks: "n: FLOCK ADVISORY WRITE pid maj:min:inode
// ...").
bool HoldsLock(pid_t pid, const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream f(line);
        std::string n, kind, advisory, mode, device;
        pid_t holder = 0;
        f >> n >> kind >> advisory >> mode >> holder >> device;
        if (kind == "FLOCK" && holder == pid && device.size() > 1 &&
            device.substr(device.rfind(':') + 1) == std::to_string(st.st_ino))
            return true;
    }
    return false;
}

QImage PaneShot(CClientMainDlg& w, int pane) {
    return w.Overlay()->grab(w.Overlay()->PaneRect(pane)).toImage();
}

class ClientSiblings : public clienttest::ClientWindowFixture {};

}  // namespace

// The hand-over as the client runs it: the search window asks and gets the display, the client's own
// click reclaims it, a return reopens it, and once the search window is gone the reopen timer takes it
// back without any message.
TEST_F(ClientSiblings, TheDisplayGoesToTheSearchWindowAndComesBack) {
    CClientMainDlg& w = Open();
    COverlay* overlay = w.Overlay();
    ASSERT_TRUE(overlay->IsDDrawOpen());

    auto search = std::make_unique<FakeSearch>();
    w.Messages().post(WM_DISPLAY_WANTED);
    ASSERT_TRUE(pumpUntil([&] { return search->Received() == std::vector<uint32_t>{WM_DISPLAY_RELEASED}; }));
    EXPECT_FALSE(overlay->IsDDrawOpen());
    EXPECT_EQ(w.Model().ReopenTimer(), kReopenTimer);
    saveShot(w, "OkuClient-display-released.png");

    // The operator clicks the client's picture: the search window is asked to give it back.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(pumpUntil([&] { return search->Received().size() == 2; }));
    EXPECT_EQ(search->Received()[1], WM_DISPLAY_RECLAIM);
    w.Messages().post(WM_DISPLAY_RETURNED);
    ASSERT_TRUE(pumpUntil([&] { return overlay->IsDDrawOpen(); }));
    EXPECT_EQ(w.Model().ReopenTimer(), -1);

    // Given away again, and the search window ends without returning it.
    w.Messages().post(WM_DISPLAY_WANTED);
    ASSERT_TRUE(pumpUntil([&] { return !overlay->IsDDrawOpen(); }));
    search.reset();
    ASSERT_TRUE(pumpUntil([&] { return overlay->IsDDrawOpen(); }));
    EXPECT_EQ(w.Model().ReopenTimer(), -1);

    // The client's exit hands the display to the search window.
    search = std::make_unique<FakeSearch>();
    dlg.reset();
    EXPECT_TRUE(pumpUntil([&] { return search->Received() == std::vector<uint32_t>{WM_DISPLAY_RELEASED}; }));
}

// Help opens the installation's own page and nothing else; without it the warning says so.
TEST_F(ClientSiblings, HelpOpensOnlyTheInstalledPage) {
    CClientMainDlg& w = Open();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const fs::path install = root.path() / "install";
    w.Siblings().SetFolder(install);
    // A page in the current folder is not the installation's.
    fs::create_directories(root.path() / "Help");
    std::ofstream(root.path() / "Help" / "Welcome.htm") << "<html></html>";
    const fs::path before = fs::current_path();
    fs::current_path(root.path());
    w.OnHelp();
    fs::current_path(before);
    EXPECT_TRUE(catcher.urls.empty());
    ASSERT_TRUE(pumpUntil([&] { return BoxShown("Check Help File please"); }));

    fs::create_directories(install / "help");
    std::ofstream(install / "help" / "WELCOME.HTM") << "<html></html>";
    w.OnHelp();
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(fs::path(catcher.urls[0].toLocalFile().toStdString()), install / "help" / "WELCOME.HTM");
    QDesktopServices::unsetUrlHandler("file");
}

// The search and backup buttons start the installation's programs with an argument vector: the search
// program for a slot that is not connected gets mode 0 and the port of the slot's row, and no login.
TEST_F(ClientSiblings, TheButtonsStartTheInstalledPrograms) {
    CClientMainDlg& w = Open();
    SetRow(0, oku::kSiteLan, "row 0", "10.1.2.3", 6001);
    const fs::path install = root.path() / "install";
    fs::create_directories(install);
    for (const char* name : {"OkuSearch", "OkuBackup"}) {
        const fs::path script = install / name;
        std::ofstream(script) << "#!/bin/sh\nenv > \"$0.env\"\nprintf '[%s]' \"$@\" > \"$0.args\"\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    w.Siblings().SetFolder(install);
    const auto read = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    Click(w.Control(CClientMainDlg::IDC_SEARCH));
    Click(w.Control(CClientMainDlg::IDC_BACKUP));
    ASSERT_TRUE(pumpUntil(
        [&] { return fs::exists(install / "OkuSearch.args") && fs::exists(install / "OkuBackup.args"); },
        30000));
    // Both have ended and the window collects them by itself: no zombie waits for the next start.
    ASSERT_TRUE(pumpUntil([&] { return w.Siblings().Running() == 0; }, 30000));
    EXPECT_EQ(read(install / "OkuSearch.args"),
              "[" + std::to_string(w.Messages().handle()) + "][0][6001][][][]");
    EXPECT_EQ(read(install / "OkuSearch.env").find("OKU_SECRET_FD"), std::string::npos);
    EXPECT_EQ(read(install / "OkuBackup.args"), "[]");
}

// End to end: the real OkuSearch, started by the search button for the connected recorder.
TEST_F(ClientSiblings, TheSearchProgramComesUpForTheRecorderAndHandsTheDisplayBack) {
    std::ofstream(root.path() / "users") << "admin " << kPassword << " 0\n";
    StartSim(sim, {"--cameras", "4", "--fps", "5", "--site", "oku-recsim", "--users",
                   (root.path() / "users").string()});
    CClientMainDlg& w = Open();
    w.Model().Blocks().system.displayMode = 1;  // four panes
    w.Siblings().SetFolder(BuildBin());
    ChooseSite("oku-recsim");
    Login("admin", kPassword);
    ASSERT_TRUE(Settled());
    ASSERT_EQ(w.Model().Connected(0), 1);
    ASSERT_TRUE(pumpUntil([&] { return !w.Overlay()->PanePicture(0).isNull(); }, 60000));
    ASSERT_TRUE(sim.Command("log clear"));

    oku::testing::LoopWatch watch;
    Click(w.Control(CClientMainDlg::IDC_SEARCH));
    std::vector<pid_t> started;
    ASSERT_TRUE(pumpUntil([&] { return (started = ChildrenNamed("OkuSearch")).size() == 1; }, 30000));
    const pid_t search = started[0];
    // Launch mode 1 for the slot's recorder; the login went over the pipe, not in the arguments or
    // the environment.
    const auto argv = NulSeparated(fs::path("/proc") / std::to_string(search) / "cmdline");
    EXPECT_EQ(argv, (std::vector<std::string>{(BuildBin() / "OkuSearch").string(),
                                              std::to_string(w.Messages().handle()), "1",
                                              std::to_string(sim.Port()), "", "", "127.0.0.1"}));
    for (const auto& item : NulSeparated(fs::path("/proc") / std::to_string(search) / "environ"))
        EXPECT_EQ(item.find(kPassword), std::string::npos) << item;
    EXPECT_TRUE(sim.WaitForLog("search login 19 id=admin result=0", 60000));
    ASSERT_TRUE(pumpUntil([] { return oku::Endpoint::find(kSearchWindowTitle).has_value(); }, 60000));
    // The client keeps the display while the search window comes up.
    EXPECT_TRUE(w.Overlay()->IsDDrawOpen());

    // A click into the search window's picture (the display posts WM_OVERLAY_SWITCH to its window):
    // the client closes its display and the search program opens its own.
    ASSERT_TRUE(oku::Endpoint::postTo(kSearchWindowTitle, WM_OVERLAY_SWITCH, 0, 0));
    ASSERT_TRUE(pumpUntil([&] { return !w.Overlay()->IsDDrawOpen(); }, 30000));
    const fs::path displayLock = oku::runtimeDir() / "display.lock";
    EXPECT_TRUE(pumpUntil([&] { return HoldsLock(search, displayLock); }, 30000));
    EXPECT_EQ(w.Model().ReopenTimer(), kReopenTimer);
    const QImage away = PaneShot(w, 0);
    saveShot(w, "OkuClient-display-with-search.png");
    pumpUntil([] { return false; }, 1500);
    EXPECT_EQ(PaneShot(w, 0), away);  // nothing of the live pictures while the display is away

    // Closing the search program gives the display back; the live pictures move again.
    ASSERT_TRUE(oku::Endpoint::postTo(kSearchWindowTitle, kWmClose, 0, 0));
    EXPECT_EQ(oku::waitProcess(search, 60000), 0);
    ASSERT_TRUE(pumpUntil([&] { return w.Overlay()->IsDDrawOpen(); }, 30000));
    EXPECT_EQ(w.Model().ReopenTimer(), -1);
    ASSERT_TRUE(pumpUntil([&] { return !w.Overlay()->PanePicture(0).isNull(); }, 30000));
    const QImage back = PaneShot(w, 0);
    EXPECT_NE(back, away);
    EXPECT_TRUE(pumpUntil([&] { return PaneShot(w, 0) != back; }, 30000));
    saveShot(w, "OkuClient-display-back.png");
    EXPECT_EQ(watch.deepestLoop(), 0);
}

#include "SiblingsTest.moc"
