// Hangul composition for the keyboard's Korean picture (the two-set layout): jamo typed one at a time
// build syllables, as a Korean input method does. The keyboard does its own composition because its
// keys never pass through the desktop's input method.
#pragma once

#include <string>
#include <vector>

namespace oku::keyboard {

// What one step hands to the focused control: text that is final, then the syllable still being
// composed (empty when none is).
struct Composition {
    std::string commit;   // UTF-8
    std::string preedit;  // UTF-8
};

class HangulComposer {
public:
    // A compatibility jamo (U+3131-U+3163). Anything else commits what is being composed.
    Composition input(char32_t jamo);
    // Takes back the last jamo of the syllable being composed. False (and nothing changes) when none is
    // being composed: the Backspace then belongs to the control.
    bool backspace(Composition& out);
    // Ends the composition: its syllable becomes final.
    std::string flush();
    bool composing() const { return !steps_.empty(); }

private:
    struct Syllable {
        char32_t initial = 0;  // compatibility jamo, or 0
        char32_t vowel = 0;
        char32_t final = 0;
    };
    static std::string text(const Syllable& s);
    Composition start(std::string commit, std::vector<Syllable> steps);

    // The syllable after each jamo typed into it; the last one is the current state.
    std::vector<Syllable> steps_;
};

// UTF-8 of one code point.
std::string utf8(char32_t c);

}  // namespace oku::keyboard
