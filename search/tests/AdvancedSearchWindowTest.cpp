// The advanced search window over a store that oku-store made: camera 2 shows a block stepping right
// each minute and the minutes carry varied reasons. Through its real widgets on the offscreen platform:
// a dragged area and Find All list the minutes the block crosses it, a row shows its frame, Save writes
// a JPG and refuses another format, the event tab lists the motion periods, and Cancel gives the main
// window back its controls.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/CVKeyFileDialog.h"
#include "common/core/SearchLaunch.h"
#include "platform/Bytes.h"
#include "platform/Executor.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitFor.h"
#include "search/CAdvSearchDlg.h"
#include "search/CAdvSearchPage.h"
#include "search/CAreaImageView.h"
#include "search/CItemListCtrl.h"
#include "search/CLoadingDlg.h"
#include "search/CSaveDlg.h"
#include "search/CSearchDlg.h"
#include "search/CTimeTable.h"
#include "search/core/SearchCommandLine.h"
#include "search/core/tests/MadeStore.h"
#include "search/tests/SearchTestSupport.h"
#include "tools/oku-recsim/testing/RecsimProcess.h"

namespace fs = std::filesystem;
using namespace oku::search;
using namespace oku::search::testing;
using oku::testing::pumpUntil;

namespace {

std::vector<std::string> Rows(CAdvSearchPage& page) {
    std::vector<std::string> out;
    const FoundItemList& items = page.List()->Items();
    for (int i = 0; i < items.Count(); ++i)
        out.push_back(items.At(i)->text + (items.At(i)->detail.empty() ? "" : " | " + items.At(i)->detail));
    return out;
}

constexpr char kPassword[] = "s3cret-pw";

// Ten minutes of two cameras from 10:00, a block moving through the picture and varied reasons.
bool MakeMovingBlockStore(oku::testing::TempRoot& root) {
    return oku::testing::MakeStore(root, 'D', "OkuDat", 2,
                                   {{"2024-05-16 10:00:00",
                                     600,
                                     2,
                                     2,
                                     "mjpeg",
                                     {"--moving-block", "1", "--reasons", "4,4,2,0x30,4,0x40,2,2,4,4"}}});
}

// An area over the block's place 8, dragged with the mouse.
void DragPlace8(CAreaImageView* view) {
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(258, 110));
    QMouseEvent move(QEvent::MouseMove, QPointF(270, 120), view->mapToGlobal(QPointF(270, 120)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(270, 120));
}

// The day's node lists that many cameras; a day not opened yet (the local motion kind lists its
// cameras when opened) is opened, as a click on its button does.
bool TreeHas(CAdvSearchPage& page, const QString& day, int cameras) {
    for (int i = 0; i < page.Tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* d = page.Tree()->topLevelItem(i);
        if (d->text(0) != day) continue;
        if (!d->isExpanded()) page.Tree()->expandItem(d);
        return d->childCount() == cameras && !d->child(0)->text(0).isEmpty();
    }
    return false;
}

// The search window started for the recorder as the client starts it, logged in and idle.
bool ConnectToRecorder(CSearchDlg& dlg, oku::recsim::testing::RecsimProcess& sim) {
    dlg.SetCommandLine(ParseSearchCommandLine(
        oku::BuildSearchArguments(9, oku::kLaunchNetwork, uint16_t(sim.Port()), "127.0.0.1"),
        oku::EncodeHandedLogin("admin", kPassword)));
    return dlg.OnInitDialog() &&
           pumpUntil([&] { return dlg.m_nRemote && !dlg.Busy() && !dlg.LoadingWindow()->isVisible(); },
                     60000);
}

// The page's player on a clock the test steps: play never waits for the wall clock.
struct SteppedPlayer {
    oku::ManualClock& clock;
    CAdvSearchPage& page;
    // Pumps events until `done`, stepping the clock a play period each time round.
    template <class Pred>
    bool Until(Pred done, int ms = 30000) const {
        return pumpUntil(
            [&] {
                clock.Advance(std::chrono::milliseconds(page.PlayPeriod()));
                page.WakeWorker();
                return done();
            },
            ms);
    }
};

// Each frame the page shows: its time with the milliseconds field and a checksum of its pixels.
std::string FrameRecord(CAdvSearchPage& page) {
    const SYSTEMTIME& t = page.ShownTime();
    const QImage& p = page.Picture();
    uint64_t sum = 1469598103934665603ull;
    for (int y = 0; y < p.height(); ++y) {
        const uchar* line = p.constScanLine(y);
        for (qsizetype i = 0; i < qsizetype(p.width()) * p.depth() / 8; ++i)
            sum = (sum ^ line[i]) * 1099511628211ull;
    }
    return QString::asprintf("%02d:%02d:%02d.%03d %016llx", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                             static_cast<unsigned long long>(sum))
        .toStdString();
}

// The frame chunks of an AVI's movie list, in order.
std::vector<std::string> AviFrames(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string avi((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> frames;
    const size_t movi = avi.find("movi");
    if (movi == std::string::npos || movi < 8) return frames;
    const size_t end = std::min(avi.size(), movi + oku::bytes::loadLe32(avi.data() + movi - 4));
    for (size_t at = movi + 4; at + 8 <= end;) {
        const std::string id = avi.substr(at, 4);
        const size_t size = oku::bytes::loadLe32(avi.data() + at + 4);
        if (size > end - at - 8) break;
        if (id == "00dc" || id == "00db") frames.push_back(avi.substr(at + 8, size));
        at += 8 + size + (size & 1);
    }
    return frames;
}

// The page's player through its buttons on camera 1 of a made store at 2 frames a second (10:00 to
// 10:02:59), locally or over a recorder: next, next, previous, go to 10:02, play to the window's end,
// reverse to its start, then an AVI clip of the same window from the clip options the page proposes.
// Every frame shown is recorded.
struct PlayerRun {
    std::vector<std::string> frames;
    int proposedRate = 0;
    bool clipCreated = false;
};
PlayerRun RunPlayer(CAdvSearchDlg& adv, oku::ManualClock& clock, const fs::path& clip, const char* shot) {
    PlayerRun run;
    CAdvSearchPage& page = *adv.Page();
    const SteppedPlayer player{clock, page};
    auto button = [&](int id) { return static_cast<QAbstractButton*>(page.Control(id)); };
    QObject::connect(&page, &CAdvSearchPage::frameShown, [&] { run.frames.push_back(FrameRecord(page)); });
    bool ended = false;
    QObject::connect(&page, &CAdvSearchPage::searchEnded, [&] { ended = true; });
    auto shown = [&](size_t n) {
        return pumpUntil([&] { return run.frames.size() >= n && page.Idle(); }, 30000);
    };
    EXPECT_TRUE(pumpUntil([&] { return TreeHas(page, "2024-05-16", 1) && page.Idle(); }, 30000));
    EXPECT_TRUE(page.SelectCamera(2024, 5, 16, 0));
    if (!shown(1)) return run;
    for (int id : {CAdvSearchPage::IDC_NEXT, CAdvSearchPage::IDC_NEXT, CAdvSearchPage::IDC_PREVIOUS}) {
        const size_t before = run.frames.size();
        QTest::mouseClick(button(id), Qt::LeftButton);
        if (!shown(before + 1)) return run;
    }
    static_cast<QComboBox*>(page.Control(CAdvSearchPage::IDC_START_MINUTE))->setCurrentIndex(2);
    const size_t before = run.frames.size();
    QTest::mouseClick(button(CAdvSearchPage::IDC_GOTO), Qt::LeftButton);
    if (!shown(before + 1)) return run;

    auto* speed = static_cast<QSlider*>(page.Control(CAdvSearchPage::IDC_SPEED));
    speed->setValue(10);
    emit speed->sliderReleased();
    for (int id : {CAdvSearchPage::IDC_PLAY, CAdvSearchPage::IDC_REVERSE}) {
        ended = false;
        QTest::mouseClick(button(id), Qt::LeftButton);
        EXPECT_TRUE(page.IsBusy());
        if (id == CAdvSearchPage::IDC_PLAY && shot) {
            EXPECT_TRUE(player.Until([&] { return run.frames.size() >= before + 20; }));
            SaveShot(adv, shot);
        }
        if (!player.Until([&] { return ended && page.Idle(); }, 60000)) return run;
    }

    adv.OnSave(QString::fromStdString(clip.string()));
    auto* options = oku::testing::findShownWindow<CSaveDlg>();
    if (!options) return run;
    run.proposedRate = options->RateSlider()->value();
    int clips = 0;
    QObject::connect(&page, &CAdvSearchPage::aviEnded, [&](bool ok) {
        ++clips;
        run.clipCreated = ok;
    });
    QTest::mouseClick(options->findChild<QPushButton*>(QString::number(CSaveDlg::kIdOk)), Qt::LeftButton);
    EXPECT_TRUE(player.Until([&] { return clips == 1 && page.Idle(); }, 120000));
    QObject::disconnect(&page, nullptr, nullptr, nullptr);
    return run;
}

}  // namespace

TEST(OkuSearchAdvanced, MotionAndEventSearchesThroughTheWindow) {
    const auto& skin = searchSkin();
    oku::testing::TempRoot machine;
    const fs::path boxes = machine.path() / "boxes.log";
    ::setenv("OKU_MESSAGEBOX_LOG", boxes.c_str(), 1);
    ASSERT_TRUE(MakeMovingBlockStore(machine));
    CSearchDlg dlg(&skin);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(
        pumpUntil([&] { return dlg.Session() && !dlg.Busy() && !dlg.LoadingWindow()->isVisible(); }, 60000));

    QTest::mouseClick(dlg.Control(IDC_ADVANCED), Qt::LeftButton);
    CAdvSearchDlg* adv = dlg.AdvancedDialog();
    ASSERT_TRUE(adv && adv->isVisible());
    EXPECT_FALSE(dlg.Control(IDC_ADVANCED)->isEnabled());
    EXPECT_FALSE(dlg.Control(IDC_UPDATE)->isEnabled());
    CAdvSearchPage& page = *adv->Page();
    ASSERT_TRUE(pumpUntil([&] { return TreeHas(page, "2024-05-16", 2) && page.Idle(); }));

    // Camera 2: its range in the time boxes, its first frame in the picture.
    ASSERT_TRUE(page.SelectCamera(2024, 5, 16, 1));
    ASSERT_TRUE(pumpUntil([&] { return page.Idle() && page.View()->Drawn(); }));
    EXPECT_EQ(static_cast<QComboBox*>(page.Control(CAdvSearchPage::IDC_START_HOUR))->currentText(), "10");
    EXPECT_EQ(static_cast<QComboBox*>(page.Control(CAdvSearchPage::IDC_END_MINUTE))->currentText(), "9");
    EXPECT_EQ(static_cast<QLabel*>(page.Control(CAdvSearchPage::IDC_CAPTION))->text(),
              "Cam 02   10 : 00 : 00");

    // Find All without an area is refused; then an area over the block's place 8.
    QTest::mouseClick(page.Control(CAdvSearchPage::IDC_FIND_ALL), Qt::LeftButton);
    EXPECT_EQ(BoxesLogged(boxes).size(), 1u);
    CAreaImageView* view = page.View();
    DragPlace8(view);
    ASSERT_EQ(view->Editor().Count(), 1);
    // Find Next from the frame on show, twice: the block stepping in, then out; Find All goes on from
    // there and finds nothing more.
    bool ended = false;
    QObject::connect(&page, &CAdvSearchPage::searchEnded, [&] { ended = true; });
    const std::vector<std::string> both{"Cam 02   10 : 02 : 00 | GREEN", "Cam 02   10 : 03 : 00 | GREEN"};
    for (int id :
         {CAdvSearchPage::IDC_FIND_NEXT, CAdvSearchPage::IDC_FIND_NEXT, CAdvSearchPage::IDC_FIND_ALL}) {
        ended = false;
        QTest::mouseClick(page.Control(id), Qt::LeftButton);
        EXPECT_TRUE(page.IsBusy());
        ASSERT_TRUE(pumpUntil([&] { return ended && page.Idle(); }, 60000));
        if (id == CAdvSearchPage::IDC_FIND_NEXT) {
            EXPECT_EQ(Rows(page).back(), both[size_t(page.List()->Items().Count() - 1)]);
        }
    }
    EXPECT_EQ(Rows(page), both);
    EXPECT_EQ(static_cast<QLabel*>(page.Control(CAdvSearchPage::IDC_COUNT))->text(), "2");
    SaveShot(*adv, "advanced-motion.png");

    // The second row's frame, from the row's own place and times.
    QTreeWidgetItem* second = page.List()->topLevelItem(1);
    // In the first column: the time.
    const QPoint at(page.List()->columnWidth(0) / 2, page.List()->visualItemRect(second).center().y());
    QTest::mouseClick(page.List()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(page.List()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(pumpUntil([&] {
        return page.Idle() && static_cast<QLabel*>(page.Control(CAdvSearchPage::IDC_CAPTION))->text() ==
                                  "Cam 02   10 : 03 : 00";
    }));

    // Save through the keyboard file dialog: a JPG, named by the frame's time by default; then a format
    // it does not write.
    const fs::path jpg = machine.path() / "hit.Jpg";
    QTest::mouseClick(adv->Button(CAdvSearchDlg::IDC_SAVE), Qt::LeftButton);
    auto* chooser = oku::testing::findShownWindow<CVKeyFileDialog>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->FileNameEdit()->text().endsWith("10 03 00"))
        << chooser->FileNameEdit()->text().toStdString();
    chooser->setDirectory(QString::fromStdString(machine.path().string()));
    chooser->FileNameEdit()->setText("hit.Jpg");
    QMetaObject::invokeMethod(chooser, "accept");
    ASSERT_TRUE(
        pumpUntil([&] { return fs::exists(jpg) && adv->Button(CAdvSearchDlg::IDC_SAVE)->isEnabled(); }));
    EXPECT_GT(fs::file_size(jpg), 1000u);
    adv->OnSave(QString::fromStdString((machine.path() / "hit.tif").string()));
    ASSERT_EQ(BoxesLogged(boxes).size(), 2u);
    EXPECT_NE(BoxesLogged(boxes).back().find("Can not apply this format."), std::string::npos);

    // The event tab: motion (4) periods of camera 1, then one row a second.
    adv->Tabs()->setCurrentIndex(1);
    ASSERT_TRUE(pumpUntil([&] { return TreeHas(page, "2024-05-16", 2) && page.Idle(); }));
    ended = false;
    ASSERT_TRUE(page.SelectCamera(2024, 5, 16, 0));
    ASSERT_TRUE(pumpUntil([&] { return ended && page.Idle(); }, 60000));
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"Cam 01   10 : 00 : 00  -  10 : 01 : 59",
                                                    "Cam 01   10 : 04 : 00  -  10 : 04 : 59",
                                                    "Cam 01   10 : 08 : 00  -  10 : 09 : 59"}));
    SaveShot(*adv, "advanced-event.png");
    // Every caption of the tab shows whole ("minute" included).
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
    }
    ended = false;
    QTest::mouseClick(page.Control(CAdvSearchPage::IDC_INDIVIDUAL), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return ended && page.Idle(); }, 60000));
    EXPECT_EQ(page.List()->Items().Count(), 300);

    // Cancel: the window goes and the main window's controls return.
    QTest::mouseClick(adv->Button(CAdvSearchDlg::IDC_CANCEL), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.AdvancedDialog(); }));
    ASSERT_TRUE(pumpUntil([&] { return dlg.Control(IDC_ADVANCED)->isEnabled(); }, 30000));
    EXPECT_TRUE(dlg.Control(IDC_UPDATE)->isEnabled());
    ::unsetenv("OKU_MESSAGEBOX_LOG");
}

// The same searches over the test recorder, which holds the made store: the window's requests go over
// the link and the recorder's hits and rows are the local ones; Cancel tells the recorder (1055).
TEST(OkuSearchAdvanced, TheSameSearchesOverARecorder) {
    const auto& skin = searchSkin();
    oku::testing::TempRoot recorderRoot;
    std::ofstream(recorderRoot.path() / "users") << "admin " << kPassword << " 0\n";
    ASSERT_TRUE(MakeMovingBlockStore(recorderRoot));
    oku::recsim::testing::RecsimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start({"--store", (recorderRoot.path() / "drives" / "D").string(), "--users",
                           (recorderRoot.path() / "users").string()},
                          &error))
        << error;
    oku::testing::TempRoot machine;
    machine.makeDrive('D');

    CSearchDlg dlg(&skin);
    ASSERT_TRUE(ConnectToRecorder(dlg, sim));

    QTest::mouseClick(dlg.Control(IDC_ADVANCED), Qt::LeftButton);
    CAdvSearchDlg* adv = dlg.AdvancedDialog();
    ASSERT_TRUE(adv);
    CAdvSearchPage& page = *adv->Page();
    EXPECT_TRUE(page.IsRemote());
    ASSERT_TRUE(sim.WaitForLog("rx 19 1039"));
    ASSERT_TRUE(pumpUntil([&] { return TreeHas(page, "2024-05-16", 2); }));

    ASSERT_TRUE(page.SelectCamera(2024, 5, 16, 1));
    ASSERT_TRUE(pumpUntil([&] { return page.View()->Drawn() && page.Idle(); }));
    EXPECT_EQ(static_cast<QLabel*>(page.Control(CAdvSearchPage::IDC_CAPTION))->text(),
              "Cam 02   10 : 00 : 00");
    DragPlace8(page.View());
    bool ended = false;
    QObject::connect(&page, &CAdvSearchPage::searchEnded, [&] { ended = true; });
    QTest::mouseClick(page.Control(CAdvSearchPage::IDC_FIND_ALL), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return ended && page.Idle(); }, 60000));
    EXPECT_EQ(Rows(page),
              (std::vector<std::string>{"Cam 02   10 : 02 : 00 | GREEN", "Cam 02   10 : 03 : 00 | GREEN"}));
    EXPECT_TRUE(sim.WaitForLog("advanced motion search: 2 hits"));
    // The first frame and the two hits were acknowledged.
    EXPECT_TRUE(oku::testing::waitFor([&] { return sim.LogLines("rx 19 1046").size() == 3; }));
    SaveShot(*adv, "advanced-remote.png");

    adv->Tabs()->setCurrentIndex(1);
    ASSERT_TRUE(pumpUntil([&] { return TreeHas(page, "2024-05-16", 2); }));
    ended = false;
    ASSERT_TRUE(page.SelectCamera(2024, 5, 16, 0));
    ASSERT_TRUE(pumpUntil([&] { return ended && page.Idle(); }, 60000));
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"Cam 01   10 : 00 : 00  -  10 : 01 : 59",
                                                    "Cam 01   10 : 04 : 00  -  10 : 04 : 59",
                                                    "Cam 01   10 : 08 : 00  -  10 : 09 : 59"}));
    // A day map cut short is refused: the rows stay and the page stays idle.
    page.OnResponse({0, uint8_t(kRaDayMap & 0xFF), uint8_t(kRaDayMap >> 8), 1});
    EXPECT_EQ(Rows(page).size(), 3u);
    EXPECT_FALSE(page.IsBusy());
    // Once another reason is chosen no camera is: a row still on its way is not listed.
    QTest::mouseClick(page.Control(CAdvSearchPage::IDC_REASON2), Qt::LeftButton);
    std::vector<uint8_t> row(3 + 21, 0);
    oku::bytes::storeLe16(row.data() + 1, kRaRow);
    oku::bytes::storeLe16(row.data() + 3 + 9, 10);
    page.OnResponse(row);
    EXPECT_TRUE(Rows(page).empty());
    QTest::mouseClick(adv->Button(CAdvSearchDlg::IDC_CANCEL), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.AdvancedDialog(); }));
    EXPECT_TRUE(sim.WaitForLog("rx 19 1055"));
    EXPECT_EQ(sim.Stop(), 0);
}

// Over a recorder each time-table click and found-row click asks for one frame and waits for the
// answer: a click while one is on its way is not sent, and every click after the answer is.
TEST(OkuSearchAdvanced, EveryTableAndRowClickReachesTheRecorder) {
    const auto& skin = searchSkin();
    oku::testing::TempRoot recorderRoot;
    std::ofstream(recorderRoot.path() / "users") << "admin " << kPassword << " 0\n";
    ASSERT_TRUE(MakeMovingBlockStore(recorderRoot));
    oku::recsim::testing::RecsimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start({"--store", (recorderRoot.path() / "drives" / "D").string(), "--users",
                           (recorderRoot.path() / "users").string()},
                          &error))
        << error;
    oku::testing::TempRoot machine;
    machine.makeDrive('D');
    CSearchDlg dlg(&skin);
    ASSERT_TRUE(ConnectToRecorder(dlg, sim));
    QTest::mouseClick(dlg.Control(IDC_ADVANCED), Qt::LeftButton);
    CAdvSearchDlg* adv = dlg.AdvancedDialog();
    ASSERT_TRUE(adv);
    CAdvSearchPage& page = *adv->Page();
    ASSERT_TRUE(pumpUntil([&] { return TreeHas(page, "2024-05-16", 2); }));
    ASSERT_TRUE(page.SelectCamera(2024, 5, 16, 0));
    ASSERT_TRUE(pumpUntil([&] { return page.View()->Drawn() && page.Idle(); }));
    auto caption = [&] { return static_cast<QLabel*>(page.Control(CAdvSearchPage::IDC_CAPTION))->text(); };
    auto sent = [&](const char* code) { return sim.LogLines(std::string("rx 19 ") + code).size(); };
    auto shows = [&](const char* code, size_t count, const char* time) {
        return pumpUntil([&] { return sent(code) == count && caption() == QString("Cam 01   %1").arg(time); },
                         30000);
    };

    // Minutes 10:03 and 10:06 of the motion kind's table; the second click, before the first answer
    // is in, is not sent.
    CTimeTable* table = adv->Table();
    auto click = [&](int minuteOfDay) {
        QTest::mouseClick(table, Qt::LeftButton, {},
                          QPoint(table->Model().GridLeft() + minuteOfDay / 3, table->height() - 3));
    };
    click(10 * 60 + 3);
    click(10 * 60 + 6);
    ASSERT_TRUE(shows("1059", 1, "10 : 03 : 00"));
    EXPECT_TRUE(pumpUntil([&] { return table->Model().RequestFlag() == 0; }));
    click(10 * 60 + 6);
    ASSERT_TRUE(shows("1059", 2, "10 : 06 : 00"));
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(sent("1059"), 2u);

    // The event kind's rows: a right click shows a row's first frame; the same holds for them.
    adv->Tabs()->setCurrentIndex(1);
    ASSERT_TRUE(pumpUntil([&] { return TreeHas(page, "2024-05-16", 2); }));
    bool ended = false;
    QObject::connect(&page, &CAdvSearchPage::searchEnded, [&] { ended = true; });
    ASSERT_TRUE(page.SelectCamera(2024, 5, 16, 0));
    ASSERT_TRUE(pumpUntil([&] { return ended && page.Idle(); }, 60000));
    ASSERT_EQ(Rows(page).size(), 3u);
    CItemListCtrl* list = page.List();
    auto rightClick = [&](int row) {
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(r.left() + 10, r.center().y()));
    };
    rightClick(1);
    rightClick(2);
    ASSERT_TRUE(shows("1057", 1, "10 : 04 : 00"));
    EXPECT_TRUE(pumpUntil([&] { return table->Model().RequestFlag() == 0; }));
    rightClick(2);
    ASSERT_TRUE(shows("1057", 2, "10 : 08 : 00"));
    // And the table again after the rows.
    EXPECT_TRUE(pumpUntil([&] { return table->Model().RequestFlag() == 0; }));
    click(10 * 60);
    ASSERT_TRUE(shows("1059", 3, "10 : 00 : 00"));
    ASSERT_TRUE(pumpUntil([&] { return page.Idle() && page.ShownTime().wMinute == 0; }));
    SaveShot(*adv, "advanced-remote-clicks.png");
    QTest::mouseClick(adv->Button(CAdvSearchDlg::IDC_CANCEL), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.AdvancedDialog(); }));
    EXPECT_EQ(sim.Stop(), 0);
}

// The page's player over a made store of one camera at one frame a second: next and previous step a
// frame, Go to and a time-table click move to a recorded minute, Go to an empty minute is refused and
// the start boxes return, play runs to the window's end and reverse to its start (both stopping by
// themselves), Stop ends play at once, and Reset returns the boxes and the picture to the camera's range.
TEST(OkuSearchAdvanced, ThePlayerStepsPlaysAndGoesTo) {
    const auto& skin = searchSkin();
    oku::testing::TempRoot machine;
    const fs::path boxes = machine.path() / "boxes.log";
    ::setenv("OKU_MESSAGEBOX_LOG", boxes.c_str(), 1);
    ASSERT_TRUE(
        oku::testing::MakeStore(machine, 'D', "OkuDat", 2, {{"2024-05-16 10:00:00", 180, 1, 1, "mjpeg"}}));
    oku::ManualClock clock;
    CSearchDlg dlg(&skin);
    dlg.m_AdvancedClock = clock.Fn();
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(
        pumpUntil([&] { return dlg.Session() && !dlg.Busy() && !dlg.LoadingWindow()->isVisible(); }, 60000));
    QTest::mouseClick(dlg.Control(IDC_ADVANCED), Qt::LeftButton);
    CAdvSearchDlg* adv = dlg.AdvancedDialog();
    ASSERT_TRUE(adv);
    CAdvSearchPage& page = *adv->Page();
    const SteppedPlayer player{clock, page};
    // The motion kind lists a day's cameras when the day is opened.
    ASSERT_TRUE(pumpUntil([&] { return page.Tree()->topLevelItemCount() == 1 && page.Idle(); }));
    QTreeWidgetItem* day = page.Tree()->topLevelItem(0);
    EXPECT_FALSE(day->isExpanded());
    ASSERT_EQ(day->childCount(), 1);
    EXPECT_TRUE(day->child(0)->text(0).isEmpty());
    ASSERT_TRUE(pumpUntil([&] { return TreeHas(page, "2024-05-16", 1) && page.Idle(); }));
    EXPECT_EQ(day->child(0)->text(0), "Cam 01");
    auto button = [&](int id) { return static_cast<QAbstractButton*>(page.Control(id)); };
    EXPECT_FALSE(button(CAdvSearchPage::IDC_PLAY)->isEnabled());  // no picture yet
    ASSERT_TRUE(page.SelectCamera(2024, 5, 16, 0));
    ASSERT_TRUE(pumpUntil([&] { return page.Idle() && page.View()->Drawn(); }));
    auto caption = [&] { return static_cast<QLabel*>(page.Control(CAdvSearchPage::IDC_CAPTION))->text(); };
    auto shows = [&](const char* time) {
        return pumpUntil([&] { return page.Idle() && caption() == QString("Cam 01   %1").arg(time); }, 30000);
    };
    ASSERT_TRUE(shows("10 : 00 : 00"));
    EXPECT_TRUE(button(CAdvSearchPage::IDC_PLAY)->isEnabled());

    const struct {
        int id;
        const char* time;
    } steps[] = {{CAdvSearchPage::IDC_NEXT, "10 : 00 : 01"},
                 {CAdvSearchPage::IDC_NEXT, "10 : 00 : 02"},
                 {CAdvSearchPage::IDC_PREVIOUS, "10 : 00 : 01"}};
    for (const auto& s : steps) {
        QTest::mouseClick(button(s.id), Qt::LeftButton);
        EXPECT_TRUE(shows(s.time)) << s.time;
    }

    auto* startMinute = static_cast<QComboBox*>(page.Control(CAdvSearchPage::IDC_START_MINUTE));
    auto* startHour = static_cast<QComboBox*>(page.Control(CAdvSearchPage::IDC_START_HOUR));
    startMinute->setCurrentIndex(2);
    QTest::mouseClick(button(CAdvSearchPage::IDC_GOTO), Qt::LeftButton);
    ASSERT_TRUE(shows("10 : 02 : 00"));
    startHour->setCurrentIndex(11);
    QTest::mouseClick(button(CAdvSearchPage::IDC_GOTO), Qt::LeftButton);
    ASSERT_EQ(BoxesLogged(boxes).size(), 1u);
    EXPECT_NE(BoxesLogged(boxes).back().find("There is no Image-Data!"), std::string::npos);
    EXPECT_EQ(startHour->currentIndex(), 10);
    EXPECT_EQ(startMinute->currentIndex(), 2);

    // Play from 10:02:00 runs to the end of the window (10:02 - 10:02:59) and stops there.
    static_cast<QSlider*>(page.Control(CAdvSearchPage::IDC_SPEED))->setValue(10);
    bool ended = false;
    QObject::connect(&page, &CAdvSearchPage::searchEnded, [&] { ended = true; });
    QTest::mouseClick(button(CAdvSearchPage::IDC_PLAY), Qt::LeftButton);
    EXPECT_TRUE(page.IsBusy());
    EXPECT_TRUE(button(CAdvSearchPage::IDC_PLAY)->isChecked());
    EXPECT_FALSE(button(CAdvSearchPage::IDC_NEXT)->isEnabled());
    EXPECT_TRUE(button(CAdvSearchPage::IDC_STOP_PLAY)->isEnabled());
    ASSERT_TRUE(player.Until([&] { return ended && page.Idle(); }, 60000));
    EXPECT_EQ(caption(), "Cam 01   10 : 02 : 59");
    EXPECT_FALSE(page.IsBusy());
    EXPECT_FALSE(button(CAdvSearchPage::IDC_PLAY)->isChecked());
    // Reverse runs back to the window's start.
    ended = false;
    QTest::mouseClick(button(CAdvSearchPage::IDC_REVERSE), Qt::LeftButton);
    ASSERT_TRUE(player.Until([&] { return ended && page.Idle(); }, 60000));
    EXPECT_EQ(caption(), "Cam 01   10 : 02 : 00");

    // Stop during play: no frame follows.
    page.Control(CAdvSearchPage::IDC_SPEED)->setProperty("value", 200);
    int shown = 0;
    QObject::connect(&page, &CAdvSearchPage::frameShown, [&] { ++shown; });
    QTest::mouseClick(button(CAdvSearchPage::IDC_PLAY), Qt::LeftButton);
    ASSERT_TRUE(player.Until([&] { return shown >= 1; }));
    QTest::mouseClick(button(CAdvSearchPage::IDC_STOP_PLAY), Qt::LeftButton);
    EXPECT_FALSE(page.IsBusy());
    ASSERT_TRUE(pumpUntil([&] { return page.Idle(); }));
    const QString stoppedAt = caption();
    const int stoppedShown = shown;
    // Three periods pass and whatever the worker had due has answered.
    clock.Advance(std::chrono::milliseconds(3 * page.PlayPeriod()));
    bool settled = false;
    page.AfterWorker([&] { settled = true; });
    ASSERT_TRUE(pumpUntil([&] { return settled && page.Idle(); }));
    EXPECT_EQ(shown, stoppedShown);
    EXPECT_EQ(caption(), stoppedAt);

    // A time-table click on the first pixel column of hour 10 shows 10:00.
    CTimeTable* table = adv->Table();
    const QPoint cell(table->Model().GridLeft() + 200, table->height() - 3);
    QTest::mousePress(table, Qt::LeftButton, {}, cell);
    QTest::mouseRelease(table, Qt::LeftButton, {}, cell);
    ASSERT_TRUE(shows("10 : 00 : 00"));

    // Reset: the boxes return to the camera's range and the picture to its first frame.
    startMinute->setCurrentIndex(1);
    QTest::mouseClick(button(CAdvSearchPage::IDC_NEXT), Qt::LeftButton);
    ASSERT_TRUE(shows("10 : 00 : 01"));
    QTest::mouseClick(button(CAdvSearchPage::IDC_RESET), Qt::LeftButton);
    ASSERT_TRUE(shows("10 : 00 : 00"));
    EXPECT_EQ(startMinute->currentIndex(), 0);
    EXPECT_EQ(static_cast<QComboBox*>(page.Control(CAdvSearchPage::IDC_END_MINUTE))->currentIndex(), 2);
    SaveShot(*adv, "advanced-player.png");

    // An AVI from the frame on show: play runs to the window's end (10:02:59), every frame goes into the
    // clip and the clip is completed when play stops.
    const fs::path clip = machine.path() / "clip.avi";
    int clips = 0;
    bool created = false;
    QObject::connect(&page, &CAdvSearchPage::aviEnded, [&](bool ok) {
        ++clips;
        created = ok;
    });
    adv->OnSave(QString::fromStdString(clip.string()));
    auto* options = oku::testing::findShownWindow<CSaveDlg>();
    ASSERT_NE(options, nullptr);
    QTest::mouseClick(options->findChild<QPushButton*>(QString::number(CSaveDlg::kIdOk)), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return page.AviExporting(); }));
    EXPECT_TRUE(page.IsBusy());
    ASSERT_TRUE(player.Until([&] { return clips == 1 && page.Idle(); }, 120000));
    EXPECT_TRUE(created);
    EXPECT_EQ(caption(), "Cam 01   10 : 02 : 59");
    std::string head(12, '\0');
    std::ifstream(clip, std::ios::binary).read(head.data(), 12);
    EXPECT_EQ(head.substr(0, 4), "RIFF");
    EXPECT_EQ(head.substr(8, 4), "AVI ");
    EXPECT_GT(fs::file_size(clip), 180u * 1000u);  // 180 frames
    QTest::mouseClick(adv->Button(CAdvSearchDlg::IDC_CANCEL), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.AdvancedDialog(); }));
    ::unsetenv("OKU_MESSAGEBOX_LOG");
}

// The player over the test recorder shows the frames the local player shows on the same store: the
// recorder steps, plays and reverses within the page's window at the page's speed, goes to a minute,
// and a clip of a recorder's play holds the local clip's frames. Inter-frame codecs need the key frames
// the recorder sends first.
class AdvancedPlayerOverARecorder : public ::testing::TestWithParam<const char*> {};

TEST_P(AdvancedPlayerOverARecorder, ShowsTheLocalFrames) {
    const auto& skin = searchSkin();
    oku::testing::TempRoot machine;
    std::ofstream(machine.path() / "users") << "admin " << kPassword << " 0\n";
    ASSERT_TRUE(
        oku::testing::MakeStore(machine, 'D', "OkuDat", 2, {{"2024-05-16 10:00:00", 180, 1, 2, GetParam()}}));

    oku::ManualClock clock;
    PlayerRun local;
    {
        CSearchDlg dlg(&skin);
        dlg.m_AdvancedClock = clock.Fn();
        ASSERT_TRUE(dlg.OnInitDialog());
        ASSERT_TRUE(pumpUntil(
            [&] { return dlg.Session() && !dlg.Busy() && !dlg.LoadingWindow()->isVisible(); }, 60000));
        QTest::mouseClick(dlg.Control(IDC_ADVANCED), Qt::LeftButton);
        ASSERT_TRUE(dlg.AdvancedDialog());
        local = RunPlayer(*dlg.AdvancedDialog(), clock, machine.path() / "local.avi", nullptr);
        QTest::mouseClick(dlg.AdvancedDialog()->Button(CAdvSearchDlg::IDC_CANCEL), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return !dlg.AdvancedDialog(); }));
    }
    // The first frame, next, next, previous, go to, play to 10:02:59.500, reverse to 10:02:00 and the
    // clip's play to the end again; with an inter-frame codec previous and reverse go from key frame to
    // key frame.
    ASSERT_GT(local.frames.size(), 5u + 119u);
    EXPECT_EQ(local.frames[1].substr(0, 12), "10:00:00.500");
    EXPECT_EQ(local.frames[4].substr(0, 12), "10:02:00.002");
    EXPECT_EQ(local.frames[5 + 118].substr(0, 12), "10:02:59.500");
    EXPECT_EQ(local.frames.back(), local.frames[5 + 118]);
    if (std::string(GetParam()) == "mjpeg") {
        EXPECT_EQ(local.frames[3], local.frames[1]);
        ASSERT_EQ(local.frames.size(), 5u + 3u * 119u);
        EXPECT_EQ(local.frames[5 + 2 * 119 - 1], local.frames[4]);
    }
    // The first frame of a second holds the second's frame count: the clip options propose it.
    EXPECT_EQ(local.proposedRate, 2);
    EXPECT_TRUE(local.clipCreated);
    // The clip: the frame on show after reverse play and every frame played from there.
    const auto localClip = AviFrames(machine.path() / "local.avi");
    if (std::string(GetParam()) == "mjpeg") {
        EXPECT_EQ(localClip.size(), 120u);
    }
    EXPECT_GT(localClip.size(), 1u);

    oku::recsim::testing::RecsimProcess sim;
    std::string error;
    // The recorder sends each frame of play as soon as the page acknowledges the last one.
    ASSERT_TRUE(sim.Start({"--store", (machine.path() / "drives" / "D").string(), "--users",
                           (machine.path() / "users").string(), "--play-period", "0"},
                          &error))
        << error;
    CSearchDlg dlg(&skin);
    dlg.m_AdvancedClock = clock.Fn();
    ASSERT_TRUE(ConnectToRecorder(dlg, sim));
    QTest::mouseClick(dlg.Control(IDC_ADVANCED), Qt::LeftButton);
    ASSERT_TRUE(dlg.AdvancedDialog());
    ASSERT_TRUE(dlg.AdvancedDialog()->Page()->IsRemote());
    const std::string shot = std::string("advanced-remote-player-") + GetParam() + ".png";
    const PlayerRun remote =
        RunPlayer(*dlg.AdvancedDialog(), clock, machine.path() / "remote.avi", shot.c_str());
    EXPECT_EQ(remote.frames.size(), local.frames.size());
    for (size_t i = 0; i < std::min(remote.frames.size(), local.frames.size()); ++i)
        if (remote.frames[i] != local.frames[i]) {
            ADD_FAILURE() << "frame " << i << ": " << remote.frames[i] << " shown, locally "
                          << local.frames[i];
            break;
        }
    EXPECT_EQ(remote.proposedRate, 2);
    EXPECT_TRUE(remote.clipCreated);
    EXPECT_TRUE(AviFrames(machine.path() / "remote.avi") == localClip);
    // The recorder had the steps, the speed and go to asked of it.
    EXPECT_EQ(sim.LogLines("rx 19 1051").size(), 6u);
    EXPECT_EQ(sim.LogLines("rx 19 1053").size(), 1u);
    EXPECT_EQ(sim.LogLines("rx 19 1059").size(), 1u);
    // Inter frames went after their key frames; MJPEG frames need none.
    EXPECT_EQ(sim.LogLines("advanced step after").empty(), std::string(GetParam()) == "mjpeg");
    QTest::mouseClick(dlg.AdvancedDialog()->Button(CAdvSearchDlg::IDC_CANCEL), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.AdvancedDialog(); }));
    EXPECT_EQ(sim.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AdvancedPlayerOverARecorder, ::testing::Values("mjpeg", "wavelet", "mpeg4"));
