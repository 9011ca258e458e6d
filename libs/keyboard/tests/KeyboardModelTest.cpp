// The keyboard without its window: hit test, lit keys, Shift, Caps Lock, Enter, Esc, the Korean
// picture, and the length limit of the caller's field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libs/keyboard/KeyboardModel.h"

using namespace oku::keyboard;
using Kind = KeyOutput::Kind;

namespace {

// The middle of a character key, found in the key table.
Point keyAt(char c) {
    for (int r = 0; r < int(kCharRows.size()); ++r) {
        const CharRow& row = kCharRows[r];
        for (int i = 0; i < int(row.keys.size()); ++i)
            if (row.keys[i].normal == c)
                return {row.hitX0 + kPitch * i + kPitch / 2, (row.top + row.bottom) / 2};
    }
    ADD_FAILURE() << "no key " << c;
    return {};
}

// The middle of a special key.
Point specialAt(uint8_t code, Side side = Side::None, bool alt = false) {
    for (const SpecialKey& k : kSpecialKeys)
        if (k.code == code && k.side == side && k.alt == alt)
            return {(k.left + k.right) / 2, (k.top + k.bottom) / 2};
    ADD_FAILURE() << "no special key " << int(code);
    return {};
}

// Clicks a key (press and release) and returns what it typed, as one string: characters as they are,
// Compose as "[commit|preedit]", and <BS>, <TAB>, <ESC>.
std::string press(KeyboardModel& m, Point p) {
    std::string s;
    for (const KeyOutput& o : m.click(p.x, p.y)) {
        switch (o.kind) {
            case Kind::Text:
                s += o.text;
                break;
            case Kind::Compose:
                s += "[" + o.text + "|" + o.preedit + "]";
                break;
            case Kind::Backspace:
                s += "<BS>";
                break;
            case Kind::Tab:
                s += o.shift ? "<BACKTAB>" : "<TAB>";
                break;
            case Kind::Escape:
                s += "<ESC>";
                break;
        }
    }
    return s;
}

std::string click(KeyboardModel& m, Point p) {
    std::string s = press(m, p);
    m.buttonUp();
    return s;
}

std::string typeKeys(KeyboardModel& m, const std::string& keys) {
    std::string s;
    for (char c : keys) s += click(m, keyAt(c));
    return s;
}

}  // namespace

TEST(KeyboardHitTest, EdgeColumnsOfEveryRow) {
    struct Case {
        int x, y;
        int code;
        bool onKey;
        Side side = Side::None;
        bool alt = false;
    } cases[] = {
        // Title line and the Esc area of the top row; Esc does not count as a key hit.
        {300, 10, kNoKey, false},
        {5, 23, kEsc, false},
        {40, 64, kEsc, false},
        {4, 40, kNoKey, false},
        {41, 40, kNoKey, false},
        {20, 22, kNoKey, false},
        {120, 40, kNoKey, false},  // the edit box's row
        // Number row: the margin left of "`" types nothing; Backspace at index 14.
        {0, 80, kNoKey, false},
        {4, 80, kNoKey, false},
        {5, 65, 0xC0, true},
        {46, 80, 0xC0, true},
        {47, 80, '1', true},
        {592, 104, 0xDC, true},
        {593, 80, kBackspace, true},
        {634, 80, kBackspace, true},
        {635, 80, kNoKey, false},
        // q row: Tab on both sides.
        {0, 105, kTab, true, Side::Left},
        {59, 144, kTab, true, Side::Left},
        {60, 120, 'Q', true},
        {563, 120, 0xDD, true},
        {564, 120, kTab, true, Side::Right},
        {605, 120, kTab, true, Side::Right},
        {606, 120, kNoKey, false},
        // a row: Caps Lock, the one-pixel gap before Enter, Enter.
        {72, 160, kCapsLock, true},
        {73, 160, 'A', true},
        {534, 160, 0xDE, true},
        {535, 160, kNoKey, false},
        {536, 160, kEnter, true},
        {632, 184, kEnter, true},
        {633, 160, kNoKey, false},
        // z row: Shift on both sides.
        {94, 200, kShift, true, Side::Left},
        {95, 185, 'Z', true},
        {514, 224, 0xBF, true},
        {515, 200, kShift, true, Side::Right},
        {634, 200, kShift, true, Side::Right},
        {635, 200, kNoKey, false},
        // Bottom row: Ctrl, Alt (lights, yields nothing), Space, the Korean/English switch, Ctrl.
        {79, 250, kCtrl, true, Side::Left},
        {80, 225, kNoKey, true, Side::None, true},
        {149, 250, kNoKey, true, Side::None, true},
        {150, 250, kSpace, true},
        {504, 274, kSpace, true},
        {505, 250, kHanEng, true},
        {547, 250, kHanEng, true},
        {548, 250, kCtrl, true, Side::Right},
        {629, 250, kCtrl, true, Side::Right},
        {630, 250, kNoKey, false},
        // Outside the window nothing is hit, however close to a row.
        {-1, 120, kNoKey, false},
        {-30, 80, kNoKey, false},
        {300, 275, kNoKey, false},
        {636, 200, kNoKey, false},
    };
    for (const Case& c : cases) {
        KeyHit h = HitTest(c.x, c.y);
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(h.code, c.code);
        EXPECT_EQ(h.onKey, c.onKey);
        EXPECT_EQ(h.side, c.side);
        EXPECT_EQ(h.alt, c.alt);
    }
}

TEST(KeyboardHitTest, LitKeyOriginFollowsTheRows) {
    EXPECT_EQ(LitKeyOrigin(0, 0).x, 3);
    EXPECT_EQ(LitKeyOrigin(0, 0).y, 62);
    EXPECT_EQ(LitKeyOrigin(0, 13).x, 3 + 42 * 13);
    EXPECT_EQ(LitKeyOrigin(1, 11).x, 61 + 42 * 11);
    EXPECT_EQ(LitKeyOrigin(1, 11).y, 103);
    EXPECT_EQ(LitKeyOrigin(2, 10).x, 73 + 42 * 10);
    EXPECT_EQ(LitKeyOrigin(2, 10).y, 146);
    EXPECT_EQ(LitKeyOrigin(3, 9).x, 96 + 42 * 9);
    EXPECT_EQ(LitKeyOrigin(3, 9).y, 187);
    for (auto [row, index] : {std::pair{-1, 0}, {0, 14}, {4, 0}, {2, -1}}) {
        EXPECT_EQ(LitKeyOrigin(row, index).x, 8);
        EXPECT_EQ(LitKeyOrigin(row, index).y, 8);
    }
}

TEST(KeyboardState, ShiftHoldsForOneKeyAndCapsLockForLetters) {
    KeyboardModel m;
    EXPECT_TRUE(m.english());
    EXPECT_FALSE(m.capsLock());
    EXPECT_EQ(typeKeys(m, "a1"), "a1");

    // Shift is pressed by one click and released by the next character.
    EXPECT_EQ(click(m, specialAt(kShift, Side::Left)), "");
    EXPECT_TRUE(m.shiftDown());
    EXPECT_EQ(typeKeys(m, "a"), "A");
    EXPECT_FALSE(m.shiftDown());
    EXPECT_EQ(typeKeys(m, "a"), "a");

    // Two Shift clicks press and release it.
    click(m, specialAt(kShift, Side::Right));
    click(m, specialAt(kShift, Side::Left));
    EXPECT_FALSE(m.shiftDown());
    EXPECT_EQ(typeKeys(m, "1"), "1");

    click(m, specialAt(kShift, Side::Left));
    EXPECT_EQ(typeKeys(m, "1"), "!");
    click(m, specialAt(kShift, Side::Left));
    EXPECT_EQ(typeKeys(m, "/"), "?");

    // Caps Lock is the keyboard's own: letters only, Shift inverts it, each click flips it.
    click(m, specialAt(kCapsLock));
    EXPECT_TRUE(m.capsLock());
    EXPECT_EQ(typeKeys(m, "q1;"), "Q1;");
    click(m, specialAt(kShift, Side::Left));
    EXPECT_EQ(typeKeys(m, "q"), "q");
    click(m, specialAt(kCapsLock));
    EXPECT_FALSE(m.capsLock());
    EXPECT_EQ(typeKeys(m, "q"), "q");
}

TEST(KeyboardState, WhichKeysReleaseShift) {
    struct Case {
        Point at;
        std::string typed;
        bool shiftAfter;
    } cases[] = {
        {specialAt(kBackspace), "<BS>", false},
        {specialAt(kTab, Side::Left), "<BACKTAB>", false},
        {specialAt(kNoKey, Side::None, true), "", false},  // Alt
        {{300, 10}, "", false},                            // a click on no key
        {specialAt(kSpace), " ", true},
        {specialAt(kCtrl, Side::Right), "", true},
        {specialAt(kCapsLock), "", true},
    };
    for (const Case& c : cases) {
        KeyboardModel m;
        click(m, specialAt(kShift, Side::Left));
        EXPECT_EQ(click(m, c.at), c.typed) << c.typed;
        EXPECT_EQ(m.shiftDown(), c.shiftAfter) << c.typed;
    }
}

TEST(KeyboardState, EnterEndsWithoutTypingAndEscCancels) {
    KeyboardModel m;
    EXPECT_EQ(click(m, specialAt(kEnter)), "");
    EXPECT_TRUE(m.enterPressed());
    EXPECT_FALSE(m.escPressed());

    KeyboardModel e;
    typeKeys(e, "ab");
    EXPECT_EQ(click(e, specialAt(kEsc)), "<ESC>");
    EXPECT_TRUE(e.escPressed());
    EXPECT_FALSE(e.enterPressed());
}

TEST(KeyboardState, LitImagesWhileTheButtonIsDown) {
    using Lit = std::vector<std::tuple<int, int, int>>;
    auto lit = [](const KeyboardModel& m) {
        Lit out;
        for (const LitImage& l : m.litImages()) out.emplace_back(l.bitmap, l.x, l.y);
        return out;
    };
    KeyboardModel m;
    EXPECT_TRUE(lit(m).empty());

    press(m, keyAt('q'));
    EXPECT_EQ(lit(m), (Lit{{kKeyLit, 61, 103}}));
    m.buttonUp();
    EXPECT_TRUE(lit(m).empty());

    press(m, specialAt(kTab, Side::Right));
    EXPECT_EQ(lit(m), (Lit{{kTabRightLit, 565, 105}}));
    m.buttonUp();

    // Alt lights and types nothing; a click between keys lights nothing.
    EXPECT_EQ(press(m, specialAt(kNoKey, Side::None, true)), "");
    EXPECT_EQ(lit(m), (Lit{{kAltLit, 82, 230}}));
    m.buttonUp();
    EXPECT_EQ(press(m, {535, 160}), "");
    EXPECT_TRUE(lit(m).empty());
    m.buttonUp();

    // A held Shift shows only while the button is down; Caps Lock shows while it is on.
    press(m, specialAt(kShift, Side::Right));
    EXPECT_EQ(lit(m), (Lit{{kShiftRightLit, 516, 187}}));
    m.buttonUp();
    EXPECT_TRUE(lit(m).empty());
    EXPECT_TRUE(m.shiftDown());
    press(m, specialAt(kCapsLock));
    EXPECT_EQ(lit(m), (Lit{{kCapsLockLit, 3, 145}}));
    m.buttonUp();
    EXPECT_EQ(lit(m), (Lit{{kCapsLockLit, 3, 145}}));

    // Drawing order: Backspace, Tab, Caps Lock, Enter, Shift, Alt, Ctrl, Space, switch, the key.
    press(m, specialAt(kCtrl, Side::Left));
    EXPECT_EQ(lit(m), (Lit{{kCapsLockLit, 3, 145}, {kShiftLeftLit, 3, 187}, {kCtrlLeftLit, 3, 230}}));
    m.buttonUp();
    press(m, specialAt(kHanEng));
    EXPECT_EQ(lit(m), (Lit{{kCapsLockLit, 3, 145}, {kHanEngLit, 506, 230}}));
    m.buttonUp();
    press(m, specialAt(kSpace));
    EXPECT_EQ(lit(m), (Lit{{kCapsLockLit, 3, 145}, {kSpaceLit, 153, 230}}));
}

TEST(KeyboardState, KoreanPictureComposesSyllables) {
    KeyboardModel m;
    EXPECT_EQ(m.picture(), kEnglishPicture);
    click(m, specialAt(kHanEng));
    EXPECT_FALSE(m.english());
    EXPECT_EQ(m.picture(), kKoreanPicture);

    EXPECT_EQ(typeKeys(m, "gks"), "[|ㅎ][|하][|한]");
    EXPECT_EQ(typeKeys(m, "rmf"), "[한|ㄱ][|그][|글]");
    // Backspace takes back the last jamo of the syllable being composed.
    EXPECT_EQ(click(m, specialAt(kBackspace)), "[|그]");
    // Keys without jamo end the syllable first.
    EXPECT_EQ(typeKeys(m, "1"), "[그|]1");
    EXPECT_EQ(click(m, specialAt(kBackspace)), "<BS>");
    // Shift gives the doubled consonant.
    click(m, specialAt(kShift, Side::Left));
    EXPECT_EQ(typeKeys(m, "rk"), "[|ㄲ][|까]");
    EXPECT_EQ(click(m, specialAt(kSpace)), "[까|] ");
    typeKeys(m, "dk");
    EXPECT_TRUE(m.composing());
    EXPECT_EQ(click(m, specialAt(kEnter)), "[아|]");
    EXPECT_FALSE(m.composing());

    // Esc ends in English, whichever picture was showing.
    EXPECT_EQ(click(m, specialAt(kEsc)), "<ESC>");
    EXPECT_TRUE(m.english());

    // Switching back ends a composition too.
    KeyboardModel s;
    click(s, specialAt(kHanEng));
    typeKeys(s, "dk");
    EXPECT_EQ(click(s, specialAt(kHanEng)), "[아|]");
    EXPECT_EQ(typeKeys(s, "dk"), "dk");
}

TEST(KeyboardState, MaskedEntryTypesLatinLettersUnderTheKoreanPicture) {
    KeyboardModel m(true);
    click(m, specialAt(kHanEng));
    EXPECT_EQ(m.picture(), kKoreanPicture);
    EXPECT_EQ(typeKeys(m, "gks"), "gks");
    EXPECT_FALSE(m.composing());
}

TEST(KeyboardText, LengthCountsCodePage949Bytes) {
    const std::string han = "한";  // two bytes in code page 949
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    EXPECT_TRUE(textFitsField("", 20));
    EXPECT_TRUE(textFitsField(std::string(19, 'a'), 20));
    EXPECT_FALSE(textFitsField(std::string(20, 'a'), 20));
    EXPECT_TRUE(textFitsField(repeat(han, 9), 20));
    EXPECT_FALSE(textFitsField(repeat(han, 10), 20));
    EXPECT_TRUE(textFitsField("a" + repeat(han, 9), 20));
    EXPECT_FALSE(textFitsField("\xF0\x9F\x98\x80", 20));  // no code page 949 form
    EXPECT_FALSE(textFitsField("", 0));

    struct Case {
        std::string text;
        size_t keep;  // bytes kept
        bool whole;
    } cases[] = {
        {"abc", 3, true},
        {std::string(25, 'x'), 19, false},
        {repeat(han, 10), 18, false},
        {"a" + repeat(han, 9), 19, true},
        {"ab" + repeat(han, 9), 18, false},  // never half a character
    };
    for (const Case& c : cases) {
        char field[21];
        std::memset(field, 0x55, sizeof field);
        EXPECT_EQ(copyTextToField(field, 20, c.text), c.whole);
        EXPECT_EQ(std::strlen(field), c.keep);
        for (size_t i = c.keep; i < 20; ++i) EXPECT_EQ(field[i], 0) << i;
        EXPECT_EQ(field[20], 0x55) << "written past the field";
    }
    char field[20];
    copyTextToField(field, sizeof field, "한글");
    EXPECT_EQ(std::string(field), "\xC7\xD1\xB1\xDB");
}
