// The file dialog with its KEY button, as the search program and the viewer build it from their skins:
// the button sits at the right end of the file-name field, the on-screen keyboard types the name, and
// a name without extension gets the dialog's default one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <filesystem>

#include "common/CVKeyFileDialog.h"
#include "common/SkinButton.h"
#include "widgets/keyboard/CKeyBoardWnd.h"
#include "platform/File.h"
#include "platform/qt/testing/EventLoop.h"
#include "platform/qt/testing/TestApp.h"
#include "platform/testing/TempRoot.h"
#include "skins/Skin.h"

namespace fs = std::filesystem;

namespace {

// Returns a reference, so there is no way to report a missing skin to the caller; the whole test
// program is aborted instead.
const oku::skin::Skin& skin(const char* name) {
    oku::testing::testApp();
    const oku::skin::Skin* s = oku::skin::Skin::load(name);
    if (!s) std::abort();
    return *s;
}

// Clicks the KEY button and runs events until a visible keyboard turns up among the top-level
// windows. Hidden keyboards are ignored, so one that was closed before is not returned again. The
// result is null if none appears, which callers must check.
CKeyBoardWnd* OpenKeyboard(CVKeyFileDialog& dlg) {
    QTest::mouseClick(dlg.KeyButton(), Qt::LeftButton);
    CKeyBoardWnd* kb = nullptr;
    oku::testing::pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* k = qobject_cast<CKeyBoardWnd*>(w); k && k->isVisible()) kb = k;
        return kb != nullptr;
    });
    return kb;
}

TEST(KeyFileDialog, FiltersInQtsFormMatchEitherCase) {
    // The input is a row of description and pattern pairs split by bars. Each pair becomes one Qt
    // filter, with the pattern listed in both cases, since file names may be case-sensitive.
    EXPECT_EQ(CVKeyFileDialog::NameFilters("bmp file(*.BMP)|*.BMP|JPG file(*.JPG)|*.JPG|"),
              (QStringList{"bmp file(*.BMP) (*.BMP *.bmp)", "JPG file(*.JPG) (*.JPG *.jpg)"}));
    // Several patterns in one pair are split at the semicolon and each is doubled. "*.*" has no
    // letters, so it appears once.
    EXPECT_EQ(CVKeyFileDialog::NameFilters("Image Files(*.bmp;*.jpg)|*.bmp;*.jpg|All Files(*.*)|*.*|"),
              (QStringList{"Image Files(*.bmp;*.jpg) (*.bmp *.BMP *.jpg *.JPG)", "All Files(*.*) (*.*)"}));
    EXPECT_TRUE(CVKeyFileDialog::NameFilters("").isEmpty());
}

TEST(KeyFileDialog, TheKeyboardTypesTheNameAndTheDefaultExtensionCompletesIt) {
    oku::testing::TempRoot root;
    const auto& s = skin("ViewerSkin");
    QWidget owner;
    // The leading false makes this a save dialog. "BMP|JPG" lists the extensions, of which the
    // first completes a name typed without one.
    CVKeyFileDialog dlg(false, "BMP|JPG", "",
                        CVKeyFileDialog::kHideReadOnly | CVKeyFileDialog::kOverwritePrompt,
                        "bmp file(*.BMP)|*.BMP|JPG file(*.JPG)|*.JPG|", &owner, &s, kViewerKeyFileIds);
    dlg.setDirectory(QString::fromStdString(root.path().string()));
    int result = 0;
    dlg.Open([&](int r) { result = r; });
    ASSERT_TRUE(oku::testing::pumpUntil([&] { return dlg.isVisible(); }));

    // The button: the viewer's command and pictures, at the field's right end on its row.
    ASSERT_NE(dlg.FileNameEdit(), nullptr);
    oku::SkinButton* key = dlg.KeyButton();
    EXPECT_EQ(key->ControlId(), 2507);
    EXPECT_EQ(key->size(), QSize(41, 25));
    const QRect field = dlg.FileNameEdit()->geometry();
    // Both rectangles are converted to the dialog's coordinates, because a widget's own geometry
    // is relative to its parent and the two need not share one.
    const QRect button(key->mapTo(&dlg, QPoint(0, 0)), key->size());
    const QRect fieldOnDialog(dlg.FileNameEdit()->mapTo(&dlg, QPoint(0, 0)), field.size());
    // QRect::right() is the last column inside the field, so the button may touch the field but
    // not cover it, with a gap below 10 pixels. The row check allows the centres to differ by 3.
    EXPECT_GE(button.left(), fieldOnDialog.right());
    EXPECT_LT(button.left() - fieldOnDialog.right(), 10);
    EXPECT_LE(std::abs(button.center().y() - fieldOnDialog.center().y()), 3);

    // Escape on the keyboard leaves the name; Enter puts the typed one in.
    dlg.FileNameEdit()->setText("old");
    // Set up before the first keyboard opens, so the nesting check below covers both the cancelled
    // and the accepted one.
    oku::testing::LoopWatch watch;
    CKeyBoardWnd* kb = OpenKeyboard(dlg);
    ASSERT_NE(kb, nullptr);
    QTest::keyClicks(kb->activeEdit(), "gone");
    QTest::keyClick(kb->activeEdit(), Qt::Key_Escape);
    // The cancelled keyboard must be gone before the next is opened, and only then is the name
    // compared, so a late change would be noticed.
    ASSERT_TRUE(oku::testing::pumpUntil([&] { return dlg.findChildren<CKeyBoardWnd*>().isEmpty(); }));
    EXPECT_EQ(dlg.FileNameEdit()->text(), "old");
    kb = OpenKeyboard(dlg);
    ASSERT_NE(kb, nullptr);
    QTest::keyClicks(kb->activeEdit(), "gate-camera-frame-0001");  // longer than the keyboard's 19 bytes
    QTest::keyClick(kb->activeEdit(), Qt::Key_Return);
    ASSERT_TRUE(oku::testing::pumpUntil([&] { return dlg.FileNameEdit()->text() != "old"; }));
    // 22 characters were typed; the final "001" is beyond the limit and is dropped.
    EXPECT_EQ(dlg.FileNameEdit()->text(), "gate-camera-frame-0");
    EXPECT_TRUE(watch.keepsTicking());
    EXPECT_EQ(watch.deepestLoop(), 0) << "a nested event loop ran";

    // accept() is protected in QFileDialog, so the test calls it by name through the meta-object.
    QMetaObject::invokeMethod(&dlg, "accept");
    ASSERT_TRUE(oku::testing::pumpUntil([&] { return result != 0; }));
    EXPECT_EQ(result, CVKeyFileDialog::kIdOk);
    // The typed name has no extension, so ".BMP" is added from the dialog's list.
    EXPECT_EQ(dlg.GetPathName().toStdString(), (root.path() / "gate-camera-frame-0.BMP").string());
}

// Saving over an existing file asks first, in a box that leaves the event loop running: No keeps the
// dialog open, Yes accepts.
TEST(KeyFileDialog, ReplacingAFileIsAskedWithoutANestedLoop) {
    oku::testing::TempRoot root;
    const auto& s = skin("SearchSkin");
    const fs::path existing = root.path() / "shot.JPG";
    // The content does not matter; the file only has to exist under the name that will be chosen.
    ASSERT_TRUE(oku::writeFileAtomic(existing, std::vector<uint8_t>{1, 2, 3}));
    QWidget owner;
    CVKeyFileDialog dlg(false, "BMP|JPG|AVI", "",
                        CVKeyFileDialog::kHideReadOnly | CVKeyFileDialog::kOverwritePrompt,
                        "JPG file(*.JPG)|*.JPG|", &owner, &s, kSearchKeyFileIds);
    dlg.setDirectory(QString::fromStdString(root.path().string()));
    int result = 0;
    dlg.Open([&](int r) { result = r; });
    ASSERT_TRUE(oku::testing::pumpUntil([&] { return dlg.isVisible(); }));
    oku::testing::LoopWatch watch;
    // No comes first because it leaves the dialog open, so the same dialog can be asked again and
    // then closed with Yes.
    for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        dlg.FileNameEdit()->setText("shot.JPG");
        QMetaObject::invokeMethod(&dlg, "accept");
        auto* box = oku::testing::findShownWindow<QMessageBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "shot.JPG already exists.\nDo you want to replace it?");
        EXPECT_TRUE(watch.keepsTicking());
        QTest::mouseClick(box->button(answer), Qt::LeftButton);
        ASSERT_TRUE(oku::testing::pumpUntil([&] { return !box->isVisible(); }));
        // The box can disappear before the dialog has acted on the answer, so events run a little
        // longer before its visibility is checked.
        QTest::qWait(20);
        EXPECT_EQ(dlg.isVisible(), answer == QMessageBox::No);
    }
    ASSERT_TRUE(oku::testing::pumpUntil([&] { return result != 0; }));
    EXPECT_EQ(result, CVKeyFileDialog::kIdOk);
    EXPECT_EQ(dlg.GetPathName().toStdString(), existing.string());
    EXPECT_EQ(watch.deepestLoop(), 0) << "a nested event loop ran";
}

TEST(KeyFileDialog, TheSearchProgramsNumbers) {
    const auto& s = skin("SearchSkin");
    // The dialog is never opened here: the button, suffix, option and mode must be in place once
    // the constructor returns.
    CVKeyFileDialog dlg(false, "BMP|JPG|AVI", "clip", 0, "AVI file(*.AVI)|*.AVI|", nullptr, &s,
                        kSearchKeyFileIds);
    EXPECT_EQ(dlg.KeyButton()->ControlId(), 1100);
    EXPECT_EQ(dlg.KeyButton()->objectName(), "1100");
    // The suffix comes from the first entry of the extension list, even though the only filter
    // offered is AVI.
    EXPECT_EQ(dlg.defaultSuffix(), "BMP");
    EXPECT_TRUE(dlg.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dlg.acceptMode(), QFileDialog::AcceptSave);
}

}  // namespace
