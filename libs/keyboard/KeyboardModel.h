// The on-screen keyboard without its window: the hit test over the key table, and the state of Shift,
// Caps Lock, the layout picture, the lit keys and the end keys (Enter, Esc). A click yields what the
// keyboard hands to the focused control; the window only delivers it and paints the lit images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libs/keyboard/HangulComposer.h"
#include "libs/keyboard/KeyTable.h"

namespace oku::keyboard {

struct KeyHit {
    uint8_t code = kNoKey;
    bool onKey = false;  // the click fell on a key of the rows from the number row down
    Side side = Side::None;
    bool alt = false;
    int row = -1;    // character row 0-3 (number, q, a, z row); -1 for none
    int index = -1;  // the character key's index in its row
};

// Client coordinates. Anything outside the keys yields kNoKey, the window's margins included.
KeyHit HitTest(int x, int y);

struct Point {
    int x = 0, y = 0;
};
// Where the ordinary lit image goes for a character key; (8, 8) for anything else.
Point LitKeyOrigin(int row, int index);

// What the keyboard hands to the focused control.
struct KeyOutput {
    enum class Kind : uint8_t {
        Text,     // a character typed
        Compose,  // Hangul composition: `text` is final, `preedit` still being composed
        Backspace,
        Tab,
        Escape,
    };
    Kind kind = Kind::Text;
    std::string text;  // UTF-8
    std::string preedit;
    bool shift = false;  // Shift was held for this key
};

struct LitImage {
    int bitmap = 0;
    int x = 0, y = 0;
};

class KeyboardModel {
public:
    // A masked keyboard types passwords: its letter keys give Latin letters whatever the picture, so
    // that no syllable is ever shown while it is composed.
    explicit KeyboardModel(bool masked = false) : masked_(masked) {}

    // A left-button press at client (x, y).
    std::vector<KeyOutput> click(int x, int y);
    // The left button went up: the lit keys go dark. Shift and Caps Lock keep their state.
    void buttonUp();
    // Makes a composed syllable final, for when the keys are to go to another control.
    std::vector<KeyOutput> flush();

    // The layout picture showing (kEnglishPicture or kKoreanPicture).
    int picture() const { return english_ ? kEnglishPicture : kKoreanPicture; }
    // The lit images over the picture, in drawing order.
    std::vector<LitImage> litImages() const;

    bool masked() const { return masked_; }
    bool english() const { return english_; }
    bool capsLock() const { return capsLock_; }
    bool shiftDown() const { return shiftDown_; }
    bool composing() const { return composer_.composing(); }
    bool enterPressed() const { return enterPressed_; }
    bool escPressed() const { return escPressed_; }

private:
    void typeCharacter(const CharKey& key, std::vector<KeyOutput>& out);
    void flushInto(std::vector<KeyOutput>& out);
    void releaseShift() { shiftDown_ = false; }

    bool masked_;
    bool english_ = true;
    bool capsLock_ = false;  // the keyboard's own; the desktop's Caps Lock plays no part
    bool shiftDown_ = false;
    HangulComposer composer_;

    // Lit until the button goes up.
    bool litKey_ = false, litBackspace_ = false, litTab_ = false, litSwitch_ = false, litEnter_ = false,
         litSpace_ = false, litCtrl_ = false, litAlt_ = false;
    Side side_ = Side::None;
    bool keyHit_ = false;
    Point litAt_;

    bool enterPressed_ = false;
    bool escPressed_ = false;
};

// The length limit of a text field: the text as code page 949 bytes (as it goes on the wire) fits a
// field of `fieldSize` bytes with its terminating NUL. A text that code page 949 cannot carry never fits.
bool textFitsField(std::string_view utf8, size_t fieldSize);
// Stores a text into a field of `fieldSize` bytes as code page 949, cut on a character boundary when it
// is too long, NUL-terminated and zero-filled. False when it was cut.
bool copyTextToField(char* field, size_t fieldSize, std::string_view utf8);

}  // namespace oku::keyboard
