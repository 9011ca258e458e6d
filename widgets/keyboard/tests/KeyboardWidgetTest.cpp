// The keyboard window on the offscreen platform, driven by mouse clicks as an operator drives it: the
// modal keyboard (KeyDlgOpen) into its own edit box, and the modeless keyboard into a field of the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/keyboard/CKeyBoardWnd.h"
#include "widgets/keyboard/KvKeyboard.h"
#include "widgets/keyboard/tests/TestApplication.h"
#include "platform/qt/testing/EventLoop.h"

namespace kb = oku::keyboard;

namespace {

QPoint charKey(char c) {
    for (const kb::CharRow& row : kb::kCharRows)
        for (int i = 0; i < int(row.keys.size()); ++i)
            if (row.keys[i].normal == c)
                return {row.hitX0 + kb::kPitch * i + kb::kPitch / 2, (row.top + row.bottom) / 2};
    ADD_FAILURE() << "no key " << c;
    return {};
}

QPoint specialKey(uint8_t code, kb::Side side = kb::Side::None) {
    for (const kb::SpecialKey& k : kb::kSpecialKeys)
        if (k.code == code && k.side == side && !k.alt)
            return {(k.left + k.right) / 2, (k.top + k.bottom) / 2};
    ADD_FAILURE() << "no key " << int(code);
    return {};
}

void click(QWidget* w, QPoint at) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

void type(QWidget* keyboard, const std::string& keys) {
    for (char c : keys) click(keyboard, charKey(c));
}

std::vector<CKeyBoardWnd*> keyboards() {
    std::vector<CKeyBoardWnd*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* k = qobject_cast<CKeyBoardWnd*>(w)) out.push_back(k);
    return out;
}

CKeyBoardWnd* shownKeyboard() {
    for (CKeyBoardWnd* k : keyboards())
        if (k->isVisible()) return k;
    return nullptr;
}

struct Result {
    bool called = false;
    bool ok = false;
    std::string text;  // code page 949 bytes
};

// Opens the keyboard through KeyDlgOpen and drives it with `drive` once the call has returned, while
// a timer checks that the event loop runs on and no nested loop is entered. A keyboard still open
// after `drive` is cancelled (and the test fails), so nothing hangs.
Result runKeyboard(QWidget* parent, unsigned char mode, size_t size,
                   const std::function<void(CKeyBoardWnd*)>& drive) {
    Result r;
    oku::testing::LoopWatch watch;
    KeyDlgOpen(parent, mode, size, [&r](bool ok, const std::string& text) {
        EXPECT_FALSE(r.called) << "answered twice";
        r = {true, ok, text};
    });
    EXPECT_FALSE(r.called);
    CKeyBoardWnd* k = shownKeyboard();
    if (!k) {
        ADD_FAILURE() << "no keyboard shown";
        return r;
    }
    EXPECT_TRUE(watch.keepsTicking());
    drive(k);
    if (!oku::testing::pumpUntil([&] { return r.called; }, 2000)) {
        ADD_FAILURE() << "keyboard still open";
        if (QPointer<CKeyBoardWnd> still = shownKeyboard()) still->reject();
    }
    oku::testing::pumpUntil([] { return keyboards().empty(); });
    EXPECT_EQ(watch.deepestLoop(), 0) << "a nested event loop ran";
    EXPECT_LT(r.text.size(), size);
    return r;
}

class KeyDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { oku::keyboard::testing::ensureApplication(); }
    void TearDown() override { EXPECT_TRUE(keyboards().empty()) << "a keyboard outlived its answer"; }
};

}  // namespace

TEST_F(KeyDlgTest, MaskedEntryTypesIntoThePasswordBoxAndEnterReturnsTheText) {
    Result r = runKeyboard(nullptr, 1, 20, [](CKeyBoardWnd* k) {
        EXPECT_EQ(k->pos(), QPoint(kb::kScreenX, kb::kScreenY));
        EXPECT_EQ(k->size(), QSize(kb::kWidth, kb::kHeight));
        EXPECT_TRUE(k->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(k->windowFlags() & Qt::FramelessWindowHint);
        QLineEdit* edit = k->activeEdit();
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(edit->isVisible());

        click(k, specialKey(kb::kShift, kb::Side::Left));
        type(k, "pass1");
        click(k, specialKey(kb::kShift, kb::Side::Right));
        type(k, "1");
        EXPECT_EQ(edit->text(), "Pass1!");
        EXPECT_NE(edit->displayText(), "Pass1!");
        click(k, specialKey(kb::kBackspace));
        click(k, specialKey(kb::kEnter));
    });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "Pass1");
}

TEST_F(KeyDlgTest, ModeChoosesPlainOrMaskedEntry) {
    struct Case {
        unsigned char mode;
        bool masked;
    } cases[] = {{0, false}, {32, false}, {64, false}, {96, false}, {128, false},
                 {1, true},  {2, true},   {33, true},  {255, true}};
    for (const Case& c : cases) {
        Result r = runKeyboard(nullptr, c.mode, 20, [&](CKeyBoardWnd* k) {
            EXPECT_EQ(k->activeEdit()->echoMode() == QLineEdit::Password, c.masked) << int(c.mode);
            type(k, "ab");
            click(k, specialKey(kb::kEnter));
        });
        EXPECT_EQ(r.text, "ab");
    }
}

TEST_F(KeyDlgTest, EscCancelsAndEnterOnAnEmptyBoxConfirmsAnEmptyText) {
    Result r = runKeyboard(nullptr, 0, 20, [](CKeyBoardWnd* k) {
        type(k, "xyz");
        click(k, specialKey(kb::kEsc));
    });
    EXPECT_TRUE(r.called);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "");

    r = runKeyboard(nullptr, 0, 20, [](CKeyBoardWnd* k) { click(k, specialKey(kb::kEnter)); });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "");
}

TEST_F(KeyDlgTest, LengthLimitCountsCodePage949BytesOfTheBuffer) {
    // 25 clicks into a 20-byte buffer: 19 characters and the NUL.
    Result r = runKeyboard(nullptr, 0, 20, [](CKeyBoardWnd* k) {
        type(k, std::string(25, 'a'));
        EXPECT_EQ(k->activeEdit()->text(), QString(19, 'a'));
        click(k, specialKey(kb::kEnter));
    });
    EXPECT_EQ(r.text, std::string(19, 'a'));

    // Hangul syllables take two bytes each: "a" and nine of them fill 19 bytes; a tenth does not fit.
    r = runKeyboard(nullptr, 0, 20, [](CKeyBoardWnd* k) {
        type(k, "a");
        click(k, specialKey(kb::kHanEng));
        for (int i = 0; i < 10; ++i) type(k, "gks");
        click(k, specialKey(kb::kEnter));
    });
    std::string expected = "a";
    for (int i = 0; i < 9; ++i) expected += "\xC7\xD1";  // 한
    EXPECT_EQ(r.text, expected);

    // Without the "a", the tenth syllable would need byte 20: nine are kept whole, none is cut.
    r = runKeyboard(nullptr, 0, 20, [](CKeyBoardWnd* k) {
        click(k, specialKey(kb::kHanEng));
        for (int i = 0; i < 10; ++i) type(k, "gks");
        type(k, "1");
        click(k, specialKey(kb::kEnter));
    });
    EXPECT_EQ(r.text, expected.substr(1) + "1");

    // A larger buffer (the recorder system page's 32 and 64) takes more.
    r = runKeyboard(nullptr, 32, 32, [](CKeyBoardWnd* k) {
        type(k, std::string(40, 'b'));
        click(k, specialKey(kb::kEnter));
    });
    EXPECT_EQ(r.text, std::string(31, 'b'));
}

TEST_F(KeyDlgTest, KoreanPictureTypesComposedSyllables) {
    Result r = runKeyboard(nullptr, 0, 20, [](CKeyBoardWnd* k) {
        click(k, specialKey(kb::kHanEng));
        EXPECT_EQ(k->model().picture(), kb::kKoreanPicture);
        type(k, "gksrmf");
        // The last syllable is still being composed, shown in the box but not yet its text.
        EXPECT_EQ(k->activeEdit()->text(), QString::fromUtf8("한"));
        click(k, specialKey(kb::kEnter));
    });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "\xC7\xD1\xB1\xDB");  // 한글 in code page 949
}

TEST_F(KeyDlgTest, ClicksOutsideTheKeysTypeNothing) {
    QWidget owner;
    auto* layout = new QVBoxLayout(&owner);
    auto* field = new QLineEdit(&owner);
    layout->addWidget(field);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

    Result r = runKeyboard(&owner, 0, 20, [&](CKeyBoardWnd* k) {
        // The keyboard is modal: the owner's controls take no clicks while it is open.
        click(field, QPoint(5, 5));
        type(k, "a");
        // The window's margins, the title line, the edit box's row and the gap before Enter.
        for (QPoint p : {QPoint(0, 80), QPoint(4, 100), QPoint(300, 10), QPoint(300, 40), QPoint(535, 160),
                         QPoint(633, 160), QPoint(635, 250)})
            click(k, p);
        type(k, "b");
        EXPECT_EQ(k->activeEdit()->text(), "ab");
        click(k, specialKey(kb::kEnter));
    });
    EXPECT_EQ(r.text, "ab");
    EXPECT_EQ(field->text(), "");
}

TEST_F(KeyDlgTest, EachOpeningStartsEmptyInEnglish) {
    runKeyboard(nullptr, 0, 20, [](CKeyBoardWnd* k) {
        type(k, "abc");
        click(k, specialKey(kb::kCapsLock));
        click(k, specialKey(kb::kHanEng));
        click(k, specialKey(kb::kEsc));
    });
    runKeyboard(nullptr, 0, 20, [](CKeyBoardWnd* k) {
        EXPECT_EQ(k->activeEdit()->text(), "");
        EXPECT_EQ(k->model().picture(), kb::kEnglishPicture);
        EXPECT_FALSE(k->model().capsLock());
        click(k, specialKey(kb::kEsc));
    });
}

TEST_F(KeyDlgTest, OneKeyboardAtATimeAndRefusalsAnswerAtOnce) {
    std::vector<std::pair<bool, std::string>> answers;
    auto record = [&](bool ok, const std::string& text) { answers.emplace_back(ok, text); };
    KeyDlgOpen(nullptr, 0, 0, record);  // no room for even the NUL
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].first);
    EXPECT_TRUE(keyboards().empty());

    // A second request while one is open is refused before the call returns; the open one goes on,
    // and its answer may open the next keyboard.
    auto owner = std::make_unique<QWidget>();
    KeyDlgOpen(owner.get(), 0, 20, [&](bool ok, const std::string& text) {
        record(ok, text);
        KeyDlgOpen(owner.get(), 1, 20, record);
    });
    CKeyBoardWnd* first = shownKeyboard();
    ASSERT_NE(first, nullptr);
    KeyDlgOpen(owner.get(), 0, 20, record);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::make_pair(false, std::string()));
    type(first, "ok");
    click(first, specialKey(kb::kEnter));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], std::make_pair(true, std::string("ok")));
    ASSERT_TRUE(oku::testing::pumpUntil([] { return keyboards().size() == 1u && shownKeyboard(); }));
    EXPECT_EQ(shownKeyboard()->activeEdit()->echoMode(), QLineEdit::Password);

    // The keyboard goes with its owner, without an answer.
    QPointer<CKeyBoardWnd> second = shownKeyboard();
    owner.reset();
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(answers.size(), 3u);
}

namespace {

// A window of the program with two fields, and the modeless keyboard over it.
class ModelessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { oku::keyboard::testing::ensureApplication(); }
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        first = new QLineEdit(window.get());
        second = new QLineEdit(window.get());
        layout->addWidget(first);
        layout->addWidget(second);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_EQ(InstallHook(window.get()), 1);
        ASSERT_EQ(keyboards().size(), 1u);
        keyboard = keyboards().front();
    }
    void TearDown() override {
        EXPECT_EQ(UnInstallHook(), 1);
        EXPECT_TRUE(keyboards().empty());
        window.reset();
    }

    std::unique_ptr<QWidget> window;
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
    CKeyBoardWnd* keyboard = nullptr;
};

}  // namespace

TEST_F(ModelessTest, ShowAndHideOneKeyboardInItsPlace) {
    EXPECT_FALSE(keyboard->isVisible());
    EXPECT_EQ(ShowKeyboard(), 1);
    EXPECT_EQ(ShowKeyboard(), 1);
    ASSERT_EQ(keyboards().size(), 1u);
    EXPECT_TRUE(keyboard->isVisible());
    EXPECT_EQ(keyboard->pos(), QPoint(kb::kScreenX, kb::kScreenY));
    EXPECT_TRUE(keyboard->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(HideKeyboard(), 1);
    EXPECT_FALSE(keyboard->isVisible());
    EXPECT_EQ(HideKeyboard(), 1);
    EXPECT_FALSE(keyboard->isVisible());

    // One keyboard per process: a second InstallHook keeps it, KeyDlgOpen is refused at once.
    EXPECT_EQ(InstallHook(nullptr), 1);
    EXPECT_EQ(keyboards().size(), 1u);
    bool refused = false;
    KeyDlgOpen(window.get(), 0, 20, [&](bool ok, const std::string& text) { refused = !ok && text.empty(); });
    EXPECT_TRUE(refused);
}

TEST_F(ModelessTest, KeysGoToTheFieldClickedLast) {
    ShowKeyboard();
    click(second, QPoint(5, 5));
    type(keyboard, "hi");
    click(keyboard, specialKey(kb::kSpace));
    click(keyboard, specialKey(kb::kShift, kb::Side::Left));
    type(keyboard, "x");
    EXPECT_EQ(second->text(), "hi X");
    EXPECT_EQ(first->text(), "");
    EXPECT_EQ(window->focusWidget(), second);

    // A syllable being composed becomes final in its field when the operator clicks another one.
    click(keyboard, specialKey(kb::kHanEng));
    type(keyboard, "gks");
    click(first, QPoint(5, 5));
    EXPECT_EQ(second->text(), QString::fromUtf8("hi X한"));
    type(keyboard, "rk");
    click(keyboard, specialKey(kb::kBackspace));
    click(keyboard, specialKey(kb::kHanEng));
    EXPECT_EQ(first->text(), QString::fromUtf8("ㄱ"));
    click(keyboard, specialKey(kb::kBackspace));
    type(keyboard, "ok");
    EXPECT_EQ(first->text(), "ok");
    EXPECT_EQ(window->focusWidget(), first);
    // Enter types nothing and leaves the keyboard open.
    click(keyboard, specialKey(kb::kEnter));
    EXPECT_EQ(first->text(), "ok");
    EXPECT_TRUE(keyboard->isVisible());
}

TEST_F(ModelessTest, KeyboardGoesWithItsOwner) {
    // Replace the keyboard with one owned by a window that then closes for good.
    UnInstallHook();
    auto owner = std::make_unique<QWidget>();
    InstallHook(owner.get());
    ASSERT_EQ(keyboards().size(), 1u);
    owner.reset();
    EXPECT_TRUE(keyboards().empty());
    EXPECT_EQ(ShowKeyboard(), 1);
    EXPECT_EQ(HideKeyboard(), 1);
    EXPECT_EQ(UnInstallHook(), 1);
    // The slot is free again.
    InstallHook(window.get());
    EXPECT_EQ(keyboards().size(), 1u);
}
