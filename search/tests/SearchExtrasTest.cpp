// OkuSearch's picture commands over stores that oku-store makes, driven through the real widgets on the
// offscreen platform: print to a PDF file, save as JPG and BMP, the colour dialog, go to, bookmarks
// across a switch to a backup store, and an AVI clip recorded from playback.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimeEdit>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/CBitmapSlider.h"
#include "common/CSkinButton.h"
#include "common/CSkinSlider.h"
#include "common/CVKeyFileDialog.h"
#include "common/SkinButton.h"
#include "common/core/ImageInfoTrailer.h"
#include "platform/Bytes.h"
#include "platform/File.h"
#include "platform/KeyStore.h"
#include "platform/LocalTime.h"
#include "platform/Process.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/UserFolders.h"
#include "search/CColorDlg.h"
#include "search/CGotoDlg.h"
#include "search/CIndexDlg.h"
#include "search/CLoadingDlg.h"
#include "search/COverlayWnd.h"
#include "search/CSaveDlg.h"
#include "search/CSearchDlg.h"
#include "search/CSearchPrintSizeDlg.h"
#include "search/CSetupDlg.h"
#include "search/core/ExportCommands.h"
#include "search/core/tests/MadeStore.h"
#include "search/core/tests/ToolOutput.h"
#include "search/tests/SearchTestSupport.h"
#include "skins/Skin.h"

namespace fs = std::filesystem;
using namespace oku::search;
using namespace oku::search::testing;
using oku::testing::pumpUntil;

namespace {

bool Settled(CSearchDlg& dlg) {
    return pumpUntil([&] { return dlg.Session() && dlg.Session()->Running(); }) &&
           pumpUntil([&] { return !dlg.Busy() && !dlg.LoadingWindow()->isVisible(); }, 60000);
}

// Every control of a dialog is named for assistive tools (Qt's own scroll bars aside).
void ExpectNamed(QWidget& dialog, const char* name) {
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (qobject_cast<QScrollBar*>(w)) continue;
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QAbstractSlider*>(w) &&
            !qobject_cast<QComboBox*>(w) && !qobject_cast<QAbstractSpinBox*>(w) &&
            !qobject_cast<QListWidget*>(w))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        EXPECT_TRUE(a && !a->text(QAccessible::Name).isEmpty())
            << name << ": control " << w->objectName().toStdString() << " has no name";
    }
}

// The dialog's screenshot; its controls named.
void ShotOfNamed(QWidget& dialog, const char* name) {
    SaveShot(dialog, name);
    ExpectNamed(dialog, name);
}

std::string Slurp(const fs::path& path) {
    auto bytes = oku::readWholeFile(path, 1 << 26);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The owner texts of this machine's settings, as an installer leaves them.
void SetOwnerTexts(const std::string& organisation, const std::string& owner) {
    constexpr char kKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    for (const auto& [name, text] :
         {std::pair{"RegisteredOrganization", organisation}, {"RegisteredOwner", owner}}) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        ASSERT_TRUE(oku::KeyStore::machine().write(kKey, name, REG_SZ, bytes));
    }
}

double MeanGrey(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
    return image.isNull() ? 0 : sum / (double(image.width()) * image.height());
}

// The contrast ratio of two colours (1 to 21).
double Contrast(QRgb a, QRgb b) {
    auto luminance = [](QRgb c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Saves the picture on show through the save button and the keyboard file dialog.
void SaveAs(CSearchDlg& dlg, const fs::path& path, const char* shot = nullptr) {
    QTest::mouseClick(dlg.Control(IDC_SAVE), Qt::LeftButton);
    auto* save = oku::testing::findShownWindow<CVKeyFileDialog>();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->KeyButton()->objectName(), "1100");
    if (shot) SaveShot(*save, shot);
    save->setDirectory(QString::fromStdString(path.parent_path().string()));
    save->FileNameEdit()->setText(QString::fromStdString(path.filename().string()));
    QMetaObject::invokeMethod(save, "accept");
}

// A store with two days, the later one 20 seconds of two cameras; the owner texts set.
struct Store {
    oku::testing::TempRoot root;
    fs::path boxes;
    explicit Store(std::vector<oku::testing::StoreFill> fills = {
                       {"2024-05-16 09:00:00", 5, 1, 1, "mjpeg"},
                       {"2024-05-17 10:00:00", 20, 2, 1, "mjpeg"}}) {
        boxes = root.path() / "boxes.log";
        ::setenv("OKU_MESSAGEBOX_LOG", boxes.c_str(), 1);
        made = oku::testing::MakeStore(root, 'D', "OkuDat", 3, fills);
    }
    ~Store() { ::unsetenv("OKU_MESSAGEBOX_LOG"); }
    bool made = false;
};

}  // namespace

// The picture on show printed large to a PDF file through the print size and print dialogs; saved as
// JPG and BMP (the suffix decides, ".jpeg" is refused) with the image information trailer; the colour
// dialog previews on the display, Cancel puts the picture back, OK keeps the adjusted picture, and the
// next save takes that one.
TEST(OkuSearchExtras, PrintsSavesAndAdjustsThePictureOnShow) {
    const auto& skin = searchSkin();
    Store store;
    ASSERT_TRUE(store.made);
    SetOwnerTexts("Oku Test Works", "Jane Operator");
    CSearchDlg dlg(&skin);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(pumpUntil([&] { return dlg.ShownFrame().result == SEARCH_OK; }, 60000));
    ASSERT_TRUE(Settled(dlg));
    ASSERT_EQ(dlg.m_FrameTimeText, "2024-05-17 10:00:00");
    const QImage plain = dlg.Overlay()->PanePicture(0);

    // Print, large, to a PDF file.
    QTest::mouseClick(dlg.Control(IDC_PRINT), Qt::LeftButton);
    auto* size = oku::testing::findShownWindow<CSearchPrintSizeDlg>();
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(size->Button(CSearchPrintSizeDlg::IDC_SMALL)->isChecked());
    QTest::mouseClick(size->Button(CSearchPrintSizeDlg::IDC_LARGE), Qt::LeftButton);
    ShotOfNamed(*size, "print-size.png");
    QTest::mouseClick(size->findChild<QPushButton*>(QString::number(CSearchPrintSizeDlg::kIdOk)),
                      Qt::LeftButton);
    auto* print = oku::testing::findShownWindow<QPrintDialog>();
    ASSERT_NE(print, nullptr);
    const fs::path pdf = store.root.path() / "print.pdf";
    auto* printers = print->findChild<QComboBox*>("printers");
    ASSERT_NE(printers, nullptr);
    printers->setCurrentIndex(printers->count() - 1);  // "Print to File (PDF)"
    print->findChild<QLineEdit*>("filename")->setText(QString::fromStdString(pdf.string()));
    SaveShot(*print, "print.png");
    print->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(pdf) && dlg.Control(IDC_PRINT)->isEnabled(); }));
    std::error_code ec;
    fs::copy_file(pdf, fs::path(std::getenv("OKU_BUILD_DIR")) / "search" / "print.pdf",
                  fs::copy_options::overwrite_existing, ec);
    const std::string printed = oku::testing::Shell("pdftotext -layout '" + pdf.string() + "' -");
    for (const char* line :
         {"Image Print", "Camera's No. & Name : 1, CAM01 10:00:00", "Time : 2024-05-17 10:00:00",
          "Location :", "Organization : Oku Test Works", "Owner : Jane Operator"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << " in:\n" << printed;

    // Saved by suffix; a ".jpeg" name is refused.
    const fs::path jpg = store.root.path() / "shot.jpg", bmp = store.root.path() / "shot.BMP",
                   jpeg = store.root.path() / "shot.jpeg";
    SaveAs(dlg, jpg, "save-file.png");
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(jpg) && dlg.Control(IDC_SAVE)->isEnabled(); }));
    SaveAs(dlg, bmp);
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(bmp) && dlg.Control(IDC_SAVE)->isEnabled(); }));
    SaveAs(dlg, jpeg);
    ASSERT_TRUE(pumpUntil([&] { return !BoxesLogged(store.boxes).empty(); }));
    EXPECT_NE(BoxesLogged(store.boxes).back().find("Can not apply this format."), std::string::npos);
    EXPECT_FALSE(fs::exists(jpeg));
    EXPECT_TRUE(dlg.Control(IDC_SAVE)->isEnabled());
    struct Saved {
        fs::path path;
        const char* format;
        const char* magic;
    } saved[] = {{jpg, "JPG", "\xFF\xD8"}, {bmp, "BMP", "BM"}};
    for (const Saved& s : saved) {
        const std::string bytes = Slurp(s.path);
        EXPECT_EQ(bytes.substr(0, 2), s.magic) << s.path;
        QImage image;
        ASSERT_TRUE(
            image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), s.format));
        ASSERT_EQ(image.size(), plain.size()) << s.path;
        // The display shows the same picture in fewer colour bits.
        EXPECT_NEAR(MeanGrey(image), MeanGrey(plain), 4) << s.path;
        const auto trailer = oku::image::ReadTrailer(s.path);
        ASSERT_TRUE(trailer) << s.path;
        EXPECT_EQ(trailer->camera, 0);
        EXPECT_STREQ(trailer->title, "CAM01 10:00:00");
        const SYSTEMTIME frameTime = trailer->frameTime;  // out of the packed record
        EXPECT_EQ(oku::dateTimeText(frameTime), "2024-05-17 10:00:00");
        EXPECT_STREQ(trailer->organisation, "Oku Test Works");
        EXPECT_STREQ(trailer->owner, "Jane Operator");
    }

    // Colour: every change previews; Cancel shows the picture as it was.
    auto colour = [&]() -> CColorDlg* {
        QTest::mouseClick(dlg.Control(IDC_COLOR), Qt::LeftButton);
        return pumpUntil([&] { return dlg.ColorDialog() && dlg.ColorDialog()->isVisible(); })
                   ? dlg.ColorDialog().data()
                   : nullptr;
    };
    CColorDlg* adjust = colour();
    ASSERT_NE(adjust, nullptr);
    QTest::keyClick(adjust->Slider(CColorDlg::IDC_BRIGHTNESS), Qt::Key_PageUp);
    EXPECT_EQ(adjust->Slider(CColorDlg::IDC_BRIGHTNESS)->value(), 30);
    EXPECT_GT(MeanGrey(dlg.Overlay()->PanePicture(0)), MeanGrey(plain) + 10);
    ShotOfNamed(*adjust, "colour.png");
    QTest::mouseClick(adjust->findChild<QPushButton*>(QString::number(CColorDlg::kIdCancel)), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.ColorDialog(); }));
    EXPECT_EQ(dlg.Overlay()->PanePicture(0), plain);
    EXPECT_FALSE(dlg.Export()->m_bAdjusted);

    // OK keeps the brighter picture, and a save takes it.
    adjust = colour();
    ASSERT_NE(adjust, nullptr);
    for (int i = 0; i < 2; ++i) QTest::keyClick(adjust->Slider(CColorDlg::IDC_BRIGHTNESS), Qt::Key_PageUp);
    const QImage brighter = dlg.Overlay()->PanePicture(0);
    QTest::mouseClick(adjust->findChild<QPushButton*>(QString::number(CColorDlg::kIdOk)), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.ColorDialog(); }));
    EXPECT_TRUE(dlg.Export()->m_bAdjusted);
    EXPECT_EQ(dlg.Overlay()->PanePicture(0), brighter);
    EXPECT_GT(MeanGrey(brighter), MeanGrey(plain) + 20);
    const fs::path adjusted = store.root.path() / "adjusted.bmp";
    SaveAs(dlg, adjusted);
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(adjusted) && dlg.Control(IDC_SAVE)->isEnabled(); }));
    EXPECT_GT(MeanGrey(QImage(QString::fromStdString(adjusted.string()), "BMP")),
              MeanGrey(QImage(QString::fromStdString(bmp.string()), "BMP")) + 20);
    EXPECT_EQ(BoxesLogged(store.boxes).size(), 1u);
}

// Go to a time and camera; a bookmark of that frame added, refused again, listed and shown again by a
// double click; switching to the backup store writes the store's Bookmark.bmf and lists the backup's.
TEST(OkuSearchExtras, GoesToATimeAndKeepsBookmarksPerStore) {
    const auto& skin = searchSkin();
    Store store;
    ASSERT_TRUE(store.made);
    ASSERT_TRUE(oku::testing::MakeStore(store.root, 'E', "OkuBackup", 2,
                                        {{"2024-03-02 14:30:00", 10, 1, 1, "mjpeg"}}));
    CSearchDlg dlg(&skin);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(pumpUntil([&] { return dlg.ShownFrame().result == SEARCH_OK; }, 60000));
    ASSERT_TRUE(Settled(dlg));

    // The time is typed over the whole field, as an operator types it: "100007" or "10:00:07".
    auto goTo = [&](int day, const char* typed, int hour, int minute, int second, int camera) {
        QTest::mouseClick(dlg.Control(IDC_GOTO), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return dlg.GotoDialog() && dlg.GotoDialog()->DayList()->count() > 0; }));
        CGotoDlg* go = dlg.GotoDialog();
        go->DayList()->setCurrentIndex(day);
        QWidget* time = go->TimePicker();
        QTest::keyClick(time, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(time, QString::fromLatin1(typed));
        go->CameraList()->setCurrentIndex(camera);
        QTest::mouseClick(go->GoButton(), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] {
            const FrameResult& f = dlg.ShownFrame();
            return f.info.nCamera == camera && f.info.time.wSecond == second && f.info.time.wHour == hour;
        }));
        ASSERT_TRUE(Settled(dlg));
    };
    goTo(1, "100007", 10, 0, 7, 1);
    CGotoDlg* go = dlg.GotoDialog();
    std::vector<QString> days;
    for (int i = 0; i < go->DayList()->count(); ++i) days.push_back(go->DayList()->itemText(i));
    EXPECT_EQ(days, (std::vector<QString>{"2024-05-16", "2024-05-17"}));
    EXPECT_EQ(go->CameraList()->count(), 16);
    ShotOfNamed(*go, "goto.png");
    EXPECT_EQ(dlg.ShownFrame().info.nCamera, 1);
    EXPECT_EQ(oku::dateTimeText(dlg.ShownFrame().info.time), "2024-05-17 10:00:07");
    EXPECT_EQ(dlg.m_nSelectedCamera, 1);

    // The go-to and bookmark windows leave the transport buttons and the calendar in sight.
    auto expectClear = [&](QWidget* popup) {
        for (QWidget* control : {dlg.Control(IDC_PLAY), dlg.Control(IDC_FIRST), dlg.Control(IDC_LAST),
                                 static_cast<QWidget*>(dlg.Calendar())})
            EXPECT_FALSE(
                popup->frameGeometry().intersects(QRect(control->mapToGlobal(QPoint(0, 0)), control->size())))
                << popup->objectName().toStdString() << " covers " << control->objectName().toStdString();
    };
    expectClear(go);

    // Names on the camera buttons: this machine keeps no camera titles, so each says "Cam N".
    QTest::mouseClick(dlg.Control(IDC_CAMERA_NAMES), Qt::LeftButton);
    for (int i = 0; i < kCameraButtons; ++i) {
        auto* b = qobject_cast<CSkinButton*>(dlg.Control(IDC_CAMERA_FIRST + i));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Text(), QStringLiteral("Cam %1").arg(dlg.m_nCameraPage + i + 1));
        EXPECT_EQ(b->toolTip(), b->Text());
        QFont caption = b->font();  // the caption's font is as high as its place
        caption.setPixelSize(b->TextRect().height() + 1);
        EXPECT_GE(b->TextRect().width(), QFontMetrics(caption).horizontalAdvance(b->Text()));
    }
    SaveShot(dlg, "camera-names.png");
    QTest::mouseClick(dlg.Control(IDC_CAMERA_NAMES), Qt::LeftButton);
    EXPECT_EQ(qobject_cast<CSkinButton*>(dlg.Control(IDC_CAMERA_FIRST))->Text(),
              QStringLiteral("%1").arg(dlg.m_nCameraPage + 1, 2));

    // A still saved under the offered name lands in the user's pictures folder, never in the working
    // folder; the next save starts where the last one went.
    {
        oku::testing::UserFolders user(store.root.path());
        QTest::mouseClick(dlg.Control(IDC_SAVE), Qt::LeftButton);
        auto* save = oku::testing::findShownWindow<CVKeyFileDialog>();
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->directory().absolutePath().toStdString(), user.pictures.string());
        const std::string offered = save->FileNameEdit()->text().toStdString();
        EXPECT_EQ(offered, "2024-05-17 10 00 07");
        QMetaObject::invokeMethod(save, "accept");
        const fs::path still = user.pictures / (offered + ".BMP");
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(still) && dlg.Control(IDC_SAVE)->isEnabled(); }));
        const fs::path elsewhere = store.root.path() / "elsewhere";
        fs::create_directories(elsewhere);
        SaveAs(dlg, elsewhere / "b.bmp");
        ASSERT_TRUE(
            pumpUntil([&] { return fs::exists(elsewhere / "b.bmp") && dlg.Control(IDC_SAVE)->isEnabled(); }));
        QTest::mouseClick(dlg.Control(IDC_SAVE), Qt::LeftButton);
        save = oku::testing::findShownWindow<CVKeyFileDialog>();
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->directory().absolutePath().toStdString(), elsewhere.string());
        save->reject();
    }

    // The bookmark of that frame; the same frame again is refused.
    QTest::mouseClick(dlg.Control(IDC_INDEX), Qt::LeftButton);
    CIndexDlg* index = dlg.IndexDialog();
    ASSERT_TRUE(index && index->isVisible());
    EXPECT_EQ(index->List()->count(), 0);
    QTest::mouseClick(index->Button(CIndexDlg::IDC_ADD), Qt::LeftButton);
    ASSERT_EQ(index->List()->count(), 1);
    EXPECT_EQ(index->List()->item(0)->text(), "2024-05-17 10:00:07  2");
    QTest::mouseClick(index->Button(CIndexDlg::IDC_ADD), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !BoxesLogged(store.boxes).empty(); }));
    EXPECT_NE(BoxesLogged(store.boxes).back().find("This index exist."), std::string::npos);
    EXPECT_EQ(index->List()->count(), 1);
    ShotOfNamed(*index, "bookmarks.png");
    expectClear(index);

    // Elsewhere, then back to the bookmark by a double click.
    goTo(1, "10:00:02", 10, 0, 2, 0);
    EXPECT_EQ(oku::dateTimeText(dlg.ShownFrame().info.time), "2024-05-17 10:00:02");
    QListWidget* list = index->List();
    // A double click: press and release, then the double click.
    const QPoint line = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line);
    ASSERT_TRUE(pumpUntil([&] { return dlg.ShownFrame().info.nCamera == 1; }));
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(oku::dateTimeText(dlg.ShownFrame().info.time), "2024-05-17 10:00:07");

    // The backup store: the store's bookmark is written (one record, 53 bytes) and the backup has none.
    const fs::path storeFile = store.root.makeDrive('D') / "OkuDat" / "Bookmark.bmf";
    QTest::mouseClick(dlg.Control(IDC_SETUP), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return dlg.SetupDialog() && dlg.SetupDialog()->DriveList()->count() > 0; }));
    CSetupDlg* setup = dlg.SetupDialog();
    ExpectNamed(*setup, "setup");
    setup->Button(CSetupDlg::IDC_BACKUP)->click();
    QTest::mouseClick(setup->findChild<QPushButton*>(QString::number(CSetupDlg::kIdOk)), Qt::LeftButton);
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(dlg.m_nDataSource, kBackupStore);
    EXPECT_EQ(oku::dateTimeText(dlg.ShownFrame().info.time), "2024-03-02 14:30:00");
    const std::string written = Slurp(storeFile);
    ASSERT_EQ(written.size(), 53u);
    EXPECT_EQ(written.substr(0, 4), std::string("BMF\0", 4));
    EXPECT_EQ(oku::bytes::loadLe32(reinterpret_cast<const uint8_t*>(written.data()) + 8), 1u);
    QTest::mouseClick(dlg.Control(IDC_INDEX), Qt::LeftButton);
    EXPECT_EQ(index->List()->count(), 0);
    QTest::mouseClick(index->Button(CIndexDlg::IDC_ADD), Qt::LeftButton);
    EXPECT_EQ(index->List()->count(), 1);

    // Back to the store: the backup's bookmark is written beside it, the store's is listed again.
    QTest::mouseClick(dlg.Control(IDC_SETUP), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return dlg.SetupDialog() && dlg.SetupDialog()->isVisible(); }));
    dlg.SetupDialog()->Button(CSetupDlg::IDC_NORMAL)->click();
    QTest::mouseClick(dlg.SetupDialog()->findChild<QPushButton*>(QString::number(CSetupDlg::kIdOk)),
                      Qt::LeftButton);
    ASSERT_TRUE(Settled(dlg));
    EXPECT_EQ(Slurp(store.root.makeDrive('E') / "OkuBackup" / "Bookmark.bmf").size(), 53u);
    QTest::mouseClick(dlg.Control(IDC_INDEX), Qt::LeftButton);
    ASSERT_EQ(index->List()->count(), 1);
    EXPECT_EQ(index->List()->item(0)->text(), "2024-05-17 10:00:07  2");
    EXPECT_EQ(BoxesLogged(store.boxes).size(), 1u);

    // SECOND shows pressed while the seconds mode is on.
    const QImage minuteFace = dlg.Control(IDC_SECONDS)->grab().toImage();
    QTest::mouseClick(dlg.Control(IDC_SECONDS), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return dlg.m_bSecondsMode && !dlg.Busy(); }));
    EXPECT_NE(dlg.Control(IDC_SECONDS)->grab().toImage(), minuteFace);
    SaveShot(dlg, "seconds-mode.png");
    QTest::mouseClick(dlg.Control(IDC_SECONDS), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !dlg.m_bSecondsMode && !dlg.Busy(); }));
    EXPECT_EQ(dlg.Control(IDC_SECONDS)->grab().toImage(), minuteFace);
}

// Ten seconds of five frames a second played into a clip: the options dialog starts at the camera's
// rate, playback records every frame and ends the clip at the end of the data.
TEST(OkuSearchExtras, RecordsPlaybackIntoAnAviClip) {
    const auto& skin = searchSkin();
    Store store({{"2024-05-17 10:00:00", 10, 1, 5, "mjpeg"}});
    ASSERT_TRUE(store.made);
    CSearchDlg dlg(&skin);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(pumpUntil([&] { return dlg.ShownFrame().result == SEARCH_OK; }, 60000));
    ASSERT_TRUE(Settled(dlg));
    ASSERT_EQ(dlg.m_FrameTimeText, "2024-05-17 10:00:00");
    dlg.Slider(IDC_SPEED)->SetPos(1);
    dlg.SetSpeed(1);

    // Records from the frame on show to the end of the data; false when the options did not show.
    auto record = [&](const fs::path& clip, const char* shot) {
        SaveAs(dlg, clip);
        auto* options = oku::testing::findShownWindow<CSaveDlg>();
        if (!options) return false;
        EXPECT_EQ(options->RateSlider()->value(), 5);
        EXPECT_EQ(options->QualityList()->currentText(), "Medium Quality");
        if (shot) {
            ShotOfNamed(*options, shot);
            // The rate under the slider is readable on its background (contrast 4.5:1 at least).
            const QImage face = options->grab().toImage();
            const QRect label = options->RateLabelRect();
            const QRgb background = face.pixel(label.topLeft() + QPoint(1, 1));
            double best = 1;
            for (int y = label.top(); y <= label.bottom(); ++y)
                for (int x = label.left(); x <= label.right(); ++x)
                    best = std::max(best, Contrast(face.pixel(x, y), background));
            EXPECT_GE(best, 4.5);
        }
        QTest::mouseClick(options->findChild<QPushButton*>(QString::number(CSaveDlg::kIdOk)), Qt::LeftButton);
        if (!pumpUntil([&] { return dlg.m_nPlayMode == kPlay; })) return false;
        EXPECT_EQ(QString::fromStdString(dlg.m_StatusText), skin.string(kTextAviExporting));
        EXPECT_FALSE(dlg.Control(IDC_SAVE)->isEnabled());
        EXPECT_FALSE(dlg.Control(IDC_MULTI)->isEnabled());
        if (!pumpUntil([&] { return dlg.m_nPlayMode == kStill && !dlg.Busy(); }, 120000)) return false;
        EXPECT_EQ(QString::fromStdString(dlg.m_StatusText), skin.string(kTextAviCreated));
        EXPECT_TRUE(dlg.Control(IDC_SAVE)->isEnabled());
        EXPECT_TRUE(dlg.Control(IDC_MULTI)->isEnabled());
        return true;
    };
    const fs::path clip = store.root.path() / "clip.avi";
    ASSERT_TRUE(record(clip, "save-clip.png"));
    EXPECT_EQ(oku::testing::ProbeClip(clip), "mjpeg,320,240,5/1,50");
    EXPECT_TRUE(BoxesLogged(store.boxes).empty());

    // A clip that reaches its size limit stops there with "AVI record failed."; what was recorded is
    // kept whole.
    ASSERT_EQ(oku::dateTimeText(dlg.ShownFrame().info.time), "2024-05-17 10:00:00");
    dlg.Export()->Clip().SetSizeLimit(fs::file_size(clip) / 5);
    const fs::path cut = store.root.path() / "cut.avi";
    ASSERT_TRUE(record(cut, nullptr));
    ASSERT_EQ(BoxesLogged(store.boxes).size(), 1u);
    EXPECT_NE(BoxesLogged(store.boxes)[0].find("AVI record failed."), std::string::npos);
    const std::string cutProbe = oku::testing::ProbeClip(cut);
    ASSERT_EQ(cutProbe.rfind("mjpeg,320,240,5/1,", 0), 0u) << cutProbe;
    const int frames = std::stoi(cutProbe.substr(cutProbe.rfind(',') + 1));
    EXPECT_GT(frames, 2);
    EXPECT_LT(frames, 20);
}
