// OkuViewer end to end on the offscreen platform: a folder backup that oku-store makes from a store it
// filled opens in the program (started through its application object, driven through its widgets),
// plays forward and backward with every picture equal to the store's frame, saves a frame that opens
// again as a still image, and prints that image to a PDF file that pdftotext reads back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/CVKeyFileDialog.h"
#include "common/SkinButton.h"
#include "libs/codec/MjpegCodec.h"
#include "outside/videodec/VQADDec.h"
#include "platform/Process.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/UserFolders.h"
#include "skins/Skin.h"
#include "tools/oku-store/SyntheticFrames.h"
#include "viewer/CFrameView.h"
#include "viewer/CPrintSizeDlg.h"
#include "viewer/CViewerApp.h"
#include "viewer/CViewerDlg.h"

namespace fs = std::filesystem;
using namespace oku::viewer;
using oku::storetool::Codec;
using oku::storetool::FillPlan;
using oku::testing::pumpUntil;

namespace {

const fs::path& BuildDir() {
    static const fs::path dir = std::getenv("OKU_BUILD_DIR") ? std::getenv("OKU_BUILD_DIR") : ".";
    return dir;
}

void SaveShot(QWidget& w, const char* name) {
    const fs::path dir = BuildDir() / "viewer";
    fs::create_directories(dir);
    EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / name).string())));
}

int RunProgram(const fs::path& program, const std::vector<std::string>& args) {
    return oku::waitProcess(oku::startProcess(program, args), 600000);
}

// A store on drive D of the root, filled from 10:00:00 of 17 May 2024 with one camera, and its folder
// backup of that day in `tree`.
struct Backup {
    oku::testing::TempRoot root;
    FillPlan plan;
    Codec codec;
    fs::path tree = root.path() / "tree";
    fs::path leaf = tree / "2024-05-17" / "Cam 1" / "10Hour" / " 0- 4Minute";

    Backup(Codec c, int seconds, int fps) : codec(c) {
        plan.start.wYear = 2024, plan.start.wMonth = 5, plan.start.wDay = 17, plan.start.wHour = 10;
        plan.seconds = seconds;
        plan.cameras = 1;
        plan.fps = fps;
    }
    bool Make() {
        const fs::path tool = BuildDir() / "bin" / "oku-store";
        const std::string drive = root.makeDrive('D').string();
        return RunProgram(tool, {"make", drive, "--sets", "2", "--sparse"}) == 0 &&
               RunProgram(tool,
                          {"fill", drive, "--start", "2024-05-17 10:00:00", "--seconds",
                           std::to_string(plan.seconds), "--cameras", "1", "--fps", std::to_string(plan.fps),
                           "--codec", codec == Codec::kMjpeg ? "mjpeg" : "wavelet"}) == 0 &&
               RunProgram(tool, {"backup", drive, tree.string() + "/", "--day", "2024-05-17"}) == 0 &&
               fs::exists(leaf);
    }
    // The pictures of the store's frames as the viewer must show them: top-down B, G, R.
    std::vector<std::vector<uint8_t>> Expected() const {
        std::string error;
        auto encoder = oku::storetool::MakeEncoder(codec, error);
        oku::codec::MjpegCodec mjpeg;
        auto wavelet = std::make_unique<CVQADDec>();
        std::vector<std::vector<uint8_t>> out;
        std::vector<uint8_t> payload;
        const int w = oku::storetool::kPictureWidth, h = oku::storetool::kPictureHeight;
        for (int64_t n = 0; n < plan.frames(); ++n) {
            const auto f = oku::storetool::FrameAt(plan, n);
            if (!encoder || !encoder->Encode(f.camera, f.time, payload)) return {};
            std::vector<uint8_t> pic(size_t(w) * h * 3);
            if (codec == Codec::kMjpeg) {
                mjpeg.DecodePayload(payload.data(), payload.size(), w, h,
                                    oku::codec::MjpegCodec::OUTPUT_BGR_TOP_DOWN, pic.data(), pic.size());
            } else {
                CVQADDec& d = *wavelet;
                d.VQADDecDll(d.Plane(0), d.Plane(1), d.Plane(2), d.Plane(3), d.Plane(4), d.Plane(5),
                             d.Plane(6), payload.data(), uint32_t(payload.size()), pic.data(),
                             uint32_t(pic.size()), 0, 1, 0, 2);
            }
            out.push_back(std::move(pic));
        }
        return out;
    }
};

const oku::skin::Skin& ViewerSkin() {
    oku::testing::testApp();
    static const oku::skin::Skin* s = oku::skin::Skin::load("ViewerSkin");
    if (!s) std::abort();
    return *s;
}

void Click(CViewerDlg& dlg, int id) {
    QWidget* w = dlg.Control(id);
    ASSERT_NE(w, nullptr) << id;
    ASSERT_TRUE(w->isVisible() && w->isEnabled()) << id;
    QTest::mouseClick(w, Qt::LeftButton);
}

// The open dialog answered with `path`.
void ChooseInFileDialog(const fs::path& path) {
    QFileDialog* dialog = oku::testing::findShownWindow<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(QString::fromStdString(path.parent_path().string()));
    dialog->selectFile(QString::fromStdString(path.string()));
    QMetaObject::invokeMethod(dialog, "accept");
}

QString BoxText(CViewerDlg& dlg, int id) {
    return static_cast<QLineEdit*>(dlg.Control(id))->text();
}

// Records every frame picture the window shows and whether it is the store's.
struct Watch {
    std::vector<uint32_t> records;
    int mismatches = 0;
    QMetaObject::Connection connection;
    Watch(CViewerDlg& dlg, const std::vector<std::vector<uint8_t>>& expected) {
        connection =
            QObject::connect(&dlg, &CViewerDlg::framePictureShown, [this, &dlg, &expected](quint32 r) {
                records.push_back(r);
                auto pic = dlg.Model().FramePicture();
                if (r >= expected.size() || !pic || pic->bgr != expected[r]) ++mismatches;
            });
    }
    ~Watch() { QObject::disconnect(connection); }
};

bool Stopped(CViewerDlg& dlg) {
    return dlg.Model().PlayStateNow() == ViewerModel::kStopped &&
           dlg.Model().CurrentRecord() == dlg.Model().StartRecord();
}

// Plays the open leaf forward from the start and then backward from its end; every picture shown must
// be the store's frame.
void PlayBothWays(CViewerDlg& dlg, const std::vector<std::vector<uint8_t>>& expected) {
    const uint32_t last = dlg.Model().RecordCount() - 1;
    static_cast<QSlider*>(dlg.Control(IDC_SPEED))->setValue(999);  // 1 ms steps
    ASSERT_EQ(dlg.Model().StepInterval(), 1);
    {
        Watch watch(dlg, expected);
        Click(dlg, IDC_PLAY_FORWARD);
        EXPECT_FALSE(dlg.Control(IDC_SAVE)->isEnabled());
        ASSERT_TRUE(pumpUntil(
            [&] { return !watch.records.empty() && watch.records.back() == 0 && Stopped(dlg); }, 60000));
        EXPECT_NE(std::find(watch.records.begin(), watch.records.end(), last), watch.records.end());
        EXPECT_EQ(watch.mismatches, 0);
        EXPECT_TRUE(dlg.Control(IDC_SAVE)->isEnabled());
    }
    Click(dlg, IDC_LAST);
    ASSERT_TRUE(pumpUntil([&] { return dlg.Model().CurrentRecord() == last; }));
    {
        Watch watch(dlg, expected);
        Click(dlg, IDC_PLAY_BACKWARD);
        ASSERT_TRUE(pumpUntil(
            [&] { return !watch.records.empty() && watch.records.back() == 0 && Stopped(dlg); }, 60000));
        EXPECT_GT(watch.records.size(), size_t(last) / 2);
        EXPECT_TRUE(std::is_sorted(watch.records.rbegin(), watch.records.rend()));
        EXPECT_EQ(watch.mismatches, 0);
    }
}

void OpenLeaf(CViewerDlg& dlg, const fs::path& leaf) {
    if (dlg.Model().ViewModeNow() != ViewerModel::kBackupMode) Click(dlg, IDC_MODE);
    Click(dlg, IDC_OPEN);
    ChooseInFileDialog(leaf);
    ASSERT_TRUE(pumpUntil([&] { return dlg.Model().FramePicture() && dlg.Model().RecordCount() > 0; }));
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(OkuViewer, PlaysAFolderBackupSavesAFrameAndPrintsIt) {
    ViewerSkin();
    Backup backup(Codec::kMjpeg, 30, 4);
    ASSERT_TRUE(backup.Make());
    const auto expected = backup.Expected();
    ASSERT_EQ(expected.size(), 120u);
    const fs::path boxes = backup.root.path() / "boxes.log";
    ::setenv("OKU_MESSAGEBOX_LOG", boxes.c_str(), 1);

    bool ran = false;
    QTimer::singleShot(0, [&] {
        CViewerDlg* dlg = oku::testing::findShownWindow<CViewerDlg>();
        ASSERT_NE(dlg, nullptr);
        struct Exit {
            CViewerDlg* dlg;
            ~Exit() { QTest::mouseClick(dlg->Control(IDC_EXIT), Qt::LeftButton); }
        } exit{dlg};
        const oku::skin::Skin& skin = ViewerSkin();
        EXPECT_EQ(dlg->windowTitle(), skin.string(3505));
        EXPECT_FALSE(dlg->Control(IDC_PRINT)->isEnabled());

        OpenLeaf(*dlg, backup.leaf);
        EXPECT_EQ(dlg->windowTitle(), skin.string(3503));
        EXPECT_EQ(dlg->Model().RecordCount(), 120u);
        EXPECT_EQ(dlg->Model().StartRecord(), 0u);
        EXPECT_EQ(dlg->Model().StepInterval(), 250);  // 4 frames a second
        EXPECT_EQ(dlg->Model().FramePicture()->bgr, expected[0]);
        EXPECT_EQ(BoxText(*dlg, IDC_FRAME_TIME), "May 17, 2024  10 : 00 : 00");
        EXPECT_TRUE(BoxText(*dlg, IDC_CAMERA).isEmpty());
        Click(*dlg, IDC_INFORMATION);
        EXPECT_EQ(BoxText(*dlg, IDC_CAMERA), "1");
        EXPECT_EQ(BoxText(*dlg, IDC_TITLE), "CAM01 10:00:00");
        EXPECT_FALSE(BoxText(*dlg, IDC_WRITTEN_TIME).isEmpty());
        EXPECT_EQ(static_cast<QComboBox*>(dlg->Control(IDC_DATE))->currentText(), "2024-05-17");
        EXPECT_EQ(static_cast<QComboBox*>(dlg->Control(IDC_HOUR))->currentText(), "10");
        EXPECT_EQ(static_cast<QComboBox*>(dlg->Control(IDC_MINUTE))->currentText(), "0");
        dlg->repaint();
        SaveShot(*dlg, "OkuViewer-main.png");

        PlayBothWays(*dlg, expected);

        // Five frames on, the frame is saved; typed without an extension it becomes a BMP.
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(pumpUntil([&] { return dlg->Control(IDC_STEP)->isEnabled(); }));
            Click(*dlg, IDC_STEP);
        }
        ASSERT_TRUE(pumpUntil([&] { return dlg->Model().CurrentRecord() == 5; }));
        Click(*dlg, IDC_SAVE);
        auto* save = oku::testing::findShownWindow<CVKeyFileDialog>();
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->KeyButton()->objectName(), "2507");
        SaveShot(*save, "OkuViewer-save.png");
        save->setDirectory(QString::fromStdString(backup.root.path().string()));
        save->FileNameEdit()->setText("frame5");
        QMetaObject::invokeMethod(save, "accept");
        const fs::path saved = backup.root.path() / "frame5.BMP";
        ASSERT_TRUE(pumpUntil([&] { return dlg->Control(IDC_SAVE)->isEnabled() && fs::exists(saved); }));

        // It opens again as a still image with its information.
        Click(*dlg, IDC_MODE);
        EXPECT_EQ(dlg->windowTitle(), skin.string(3505));
        Click(*dlg, IDC_OPEN);
        ChooseInFileDialog(saved);
        ASSERT_TRUE(pumpUntil([&] { return dlg->Model().Still() != nullptr; }));
        EXPECT_EQ(dlg->Model().Still()->picture.bgr, expected[5]);
        EXPECT_EQ(static_cast<QLabel*>(dlg->Control(IDC_MESSAGE_LINE))->text(), skin.string(3501));
        EXPECT_EQ(dlg->windowTitle(), skin.string(3505) + " - " + QString::fromStdString(saved.string()));
        Click(*dlg, IDC_INFORMATION);
        EXPECT_EQ(BoxText(*dlg, IDC_FRAME_TIME), "May 17, 2024  10 : 00 : 01");
        EXPECT_EQ(BoxText(*dlg, IDC_TITLE), "CAM01 10:00:01");
        EXPECT_FALSE(BoxText(*dlg, IDC_WRITTEN_TIME).isEmpty());
        dlg->repaint();
        SaveShot(*dlg, "OkuViewer-image.png");

        // Printed, small, to a PDF file.
        Click(*dlg, IDC_PRINT);
        auto* size = oku::testing::findShownWindow<CPrintSizeDlg>();
        ASSERT_NE(size, nullptr);
        SaveShot(*size, "OkuViewer-print-size.png");
        QTest::mouseClick(size->findChild<QPushButton*>("1"), Qt::LeftButton);
        auto* print = oku::testing::findShownWindow<QPrintDialog>();
        ASSERT_NE(print, nullptr);
        const fs::path pdf = backup.root.path() / "frame5.pdf";
        auto* printers = print->findChild<QComboBox*>("printers");
        ASSERT_NE(printers, nullptr);
        printers->setCurrentIndex(printers->count() - 1);  // "Print to File (PDF)"
        print->findChild<QLineEdit*>("filename")->setText(QString::fromStdString(pdf.string()));
        print->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(pdf) && dlg->Control(IDC_PRINT)->isEnabled(); }));
        // Kept beside the screenshots, to be looked at.
        std::error_code ec;
        fs::copy_file(pdf, BuildDir() / "viewer" / "OkuViewer-print.pdf",
                      fs::copy_options::overwrite_existing, ec);
        const fs::path text = backup.root.path() / "frame5.txt";
        ASSERT_EQ(RunProgram("/usr/bin/pdftotext", {pdf.string(), text.string()}), 0);
        const std::string printed = Slurp(text);
        for (const char* line : {"Oku DVR Image", "Camera : 1, CAM01 10:00:01", "Time : May 17, 2024",
                                 "10 : 00 : 01", "Size : ", " KB", "Organization :", "Owner :"})
            EXPECT_NE(printed.find(line), std::string::npos) << line << " in:\n" << printed;
        EXPECT_TRUE(Slurp(boxes).empty()) << Slurp(boxes);
        ran = true;
    });
    CViewerApp app;
    EXPECT_FALSE(app.InitInstance());
    app.ExitInstance();
    EXPECT_TRUE(ran);
    ::unsetenv("OKU_MESSAGEBOX_LOG");
}

namespace {
fs::path ShownFolder(QFileDialog& dialog) {
    return fs::path(dialog.directory().absolutePath().toStdString());
}
}  // namespace

// A folder without BackUpFile.idx says so and leaves the playback buttons disabled, drawn faded; a
// leaf then opens with the speed slider at its play interval and its title box showing the whole
// title. The dialogs start in the user's folders, then in the last folder used, kept in the settings.
TEST(OkuViewer, TellsWhatAFolderLacksAndStartsDialogsWhereTheOperatorWas) {
    const oku::skin::Skin& skin = ViewerSkin();
    skin.installAsStringSource();
    Backup backup(Codec::kMjpeg, 10, 4);
    ASSERT_TRUE(backup.Make());
    oku::testing::UserFolders user(backup.root.path());
    const fs::path boxes = backup.root.path() / "boxes.log";
    ::setenv("OKU_MESSAGEBOX_LOG", boxes.c_str(), 1);
    struct Unset {
        ~Unset() { ::unsetenv("OKU_MESSAGEBOX_LOG"); }
    } unset;

    CViewerDlg dlg(&skin);
    ASSERT_TRUE(dlg.OnInitDialog());
    Click(dlg, IDC_MODE);
    auto* play = static_cast<oku::SkinButton*>(dlg.Control(IDC_PLAY_FORWARD));
    ASSERT_FALSE(play->isEnabled());
    const QImage faded = play->grab().toImage();

    // The first open starts in the videos folder; the day folder holds no index.
    Click(dlg, IDC_OPEN);
    auto* open = oku::testing::findShownWindow<QFileDialog>();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(ShownFolder(*open), user.videos);
    ChooseInFileDialog(backup.tree / "2024-05-17");
    ASSERT_TRUE(pumpUntil([&] { return !Slurp(boxes).empty(); }));
    EXPECT_NE(Slurp(boxes).find("BackUpFile.idx"), std::string::npos) << Slurp(boxes);
    EXPECT_FALSE(play->isEnabled());
    dlg.repaint();
    SaveShot(dlg, "OkuViewer-no-index.png");

    // The next open starts beside the folder chosen last.
    Click(dlg, IDC_OPEN);
    open = oku::testing::findShownWindow<QFileDialog>();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(ShownFolder(*open), backup.tree);
    ChooseInFileDialog(backup.leaf);
    ASSERT_TRUE(pumpUntil([&] { return dlg.Model().FramePicture() && dlg.Model().RecordCount() > 0; }));
    ASSERT_TRUE(play->isEnabled());
    EXPECT_NE(play->grab().toImage(), faded);
    EXPECT_EQ(dlg.Model().StepInterval(), 250);
    EXPECT_EQ(static_cast<QSlider*>(dlg.Control(IDC_SPEED))->value(), 1000 - 250);
    Click(dlg, IDC_INFORMATION);
    auto* title = static_cast<QLineEdit*>(dlg.Control(IDC_TITLE));
    EXPECT_EQ(title->text(), "CAM01 10:00:00");
    const int room = title->width() - 2 * title->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
    EXPECT_LE(title->fontMetrics().horizontalAdvance(QStringLiteral("CAM01 18:39:24")), room);
    dlg.repaint();
    SaveShot(dlg, "OkuViewer-leaf.png");

    // Save starts in the pictures folder, then where the last frame went.
    auto saveTo = [&](const fs::path& folder, const char* name, const fs::path& expectedStart) {
        ASSERT_TRUE(pumpUntil([&] { return dlg.Control(IDC_SAVE)->isEnabled(); }));
        Click(dlg, IDC_SAVE);
        auto* save = oku::testing::findShownWindow<CVKeyFileDialog>();
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(ShownFolder(*save), expectedStart);
        save->setDirectory(QString::fromStdString(folder.string()));
        save->FileNameEdit()->setText(QString::fromLatin1(name));
        QMetaObject::invokeMethod(save, "accept");
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(folder / (std::string(name) + ".BMP")); }));
    };
    const fs::path stills = backup.root.path() / "stills";
    fs::create_directories(stills);
    saveTo(stills, "one", user.pictures);
    saveTo(stills, "two", stills);
    // A folder gone since is not offered again.
    fs::remove_all(stills);
    saveTo(user.pictures, "three", user.pictures);
    dlg.OnOK();
}

// Wavelet frames decode only from their key frame on: playing backward and jumping rebuild every
// picture from the key frame before it.
TEST(OkuViewer, PlaysAWaveletBackupBothWays) {
    const oku::skin::Skin& skin = ViewerSkin();
    skin.installAsStringSource();
    Backup backup(Codec::kWavelet, 20, 5);
    ASSERT_TRUE(backup.Make());
    const auto expected = backup.Expected();
    ASSERT_EQ(expected.size(), 100u);

    CViewerDlg dlg(&skin);
    ASSERT_TRUE(dlg.OnInitDialog());
    OpenLeaf(dlg, backup.leaf);
    EXPECT_EQ(dlg.Model().StepInterval(), 200);
    EXPECT_EQ(dlg.Model().FramePicture()->bgr, expected[0]);
    PlayBothWays(dlg, expected);
    // An inter frame in the middle of a run of the stream, reached by a jump.
    Click(dlg, IDC_LAST);
    ASSERT_TRUE(pumpUntil(
        [&] { return dlg.Model().CurrentRecord() == 99 && dlg.Model().FramePictureRecord() == 99; }));
    EXPECT_EQ(dlg.Model().FramePicture()->bgr, expected[99]);
    dlg.OnOK();
}

// Without its resource library the program has nothing to show a message with: it ends in silence.
TEST(OkuViewer, WithoutViewerSkinTheProgramEndsSilently) {
    oku::testing::TempRoot root;
    bool reported = false;
    EXPECT_EQ(oku::skin::loadProgramSkin(
                  "OkuViewer", [&](const QString&, const QString&) { reported = true; }, {root.path()}),
              nullptr);
    EXPECT_FALSE(reported);
}

TEST(OkuViewer, EnterEscapeAndAltKeysNeverCloseTheWindow) {
    const oku::skin::Skin& skin = ViewerSkin();
    skin.installAsStringSource();
    CViewerDlg dlg(&skin);
    ASSERT_TRUE(dlg.OnInitDialog());
    for (QWidget* target :
         {static_cast<QWidget*>(&dlg), dlg.Control(IDC_OPEN), dlg.Control(IDC_FRAME_TIME)}) {
        QTest::keyClick(target, Qt::Key_Escape);
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_F4, Qt::AltModifier);
        EXPECT_TRUE(dlg.isVisible());
    }
    // Every control has a name a screen reader can say.
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        if (!qobject_cast<QLabel*>(w) && w->parent() == &dlg) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
    }
    dlg.OnOK();
    EXPECT_FALSE(dlg.isVisible());
}
