/*
 * Turns mouse presses on a drawn keyboard into text, composition steps and editing keys. A press
 * goes through HitTest, and the key found picks the branch of click that updates the modifiers,
 * the layout and the lit flags and returns outputs to be applied in order. Hangul syllables build
 * up in composer_, so a key that ends a syllable flushes it ahead of its own output. litImages
 * reads the flags afterwards, and buttonUp clears the momentary ones, which would otherwise stay
 * lit into the next press.
 */
#include "libs/keyboard/KeyboardModel.h"

#include "platform/Cp949.h"

namespace oku::keyboard {

KeyHit HitTest(int x, int y) {
    KeyHit hit;
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return hit;
    for (const SpecialKey& k : kSpecialKeys) {
        if (x < k.left || x > k.right || y < k.top || y > k.bottom) continue;
        hit.code = k.code;
        hit.side = k.side;
        hit.alt = k.alt;
        // Alt carries kNoKey yet counts as a key here, so the code alone does not tell a miss from
        // a hit.
        hit.onKey = k.code != kEsc;
        return hit;
    }
    for (int r = 0; r < int(kCharRows.size()); ++r) {
        const CharRow& row = kCharRows[r];
        if (y < row.top || y > row.bottom) continue;
        // Columns by floor: the margin left of a row's first key is no key.
        if (x < row.hitX0) return hit;
        // Division truncates toward zero, so without the check above, x = 4 in the number row
        // (hitX0 5, pitch 42) would land on index 0. With it, 46 gives 41 / 42 = 0 and 47 gives 42
        // / 42 = 1.
        const int index = (x - row.hitX0) / kPitch;
        if (index >= int(row.keys.size())) return hit;
        hit.code = row.keys[index].vk;
        hit.onKey = true;
        hit.row = r;
        hit.index = index;
        return hit;
    }
    return hit;
}

Point LitKeyOrigin(int row, int index) {
    if (row < 0 || row >= int(kCharRows.size()) || index < 0 || index >= int(kCharRows[row].keys.size()))
        return {8, 8};
    return {kCharRows[row].faceX0 + kPitch * index, kCharRows[row].faceY};
}

void KeyboardModel::flushInto(std::vector<KeyOutput>& out) {
    // Stops an empty Compose entry from going out when no syllable is open.
    if (!composer_.composing()) return;
    out.push_back({KeyOutput::Kind::Compose, composer_.flush(), {}, false});
}

std::vector<KeyOutput> KeyboardModel::flush() {
    std::vector<KeyOutput> out;
    flushInto(out);
    return out;
}

void KeyboardModel::typeCharacter(const CharKey& key, std::vector<KeyOutput>& out) {
    if (!english_ && !masked_ && key.jamo) {
        // One jamo can both close a syllable and open the next: after 한, the key for ㄱ commits 한
        // and leaves ㄱ as preedit.
        Composition c = composer_.input(shiftDown_ ? key.jamoShifted : key.jamo);
        out.push_back({KeyOutput::Kind::Compose, std::move(c.commit), std::move(c.preedit), shiftDown_});
        return;
    }
    flushInto(out);
    const bool letter = key.normal >= 'a' && key.normal <= 'z';
    // For letters Shift and Caps Lock cancel out: with both on, q stays q. Other keys ignore Caps
    // Lock, so 1 becomes ! by Shift alone.
    const bool upper = letter ? shiftDown_ != capsLock_ : shiftDown_;
    out.push_back({KeyOutput::Kind::Text, std::string(1, upper ? key.shifted : key.normal), {}, shiftDown_});
}

std::vector<KeyOutput> KeyboardModel::click(int x, int y) {
    std::vector<KeyOutput> out;
    const KeyHit hit = HitTest(x, y);
    keyHit_ = hit.onKey;
    side_ = hit.side;
    litAlt_ = hit.alt;

    switch (hit.code) {
        case kBackspace: {
            Composition c;
            // An open syllable loses its last jamo inside the composer (글 becomes 그); the control
            // gets a real Backspace only when nothing is being composed.
            if (composer_.backspace(c))
                out.push_back({KeyOutput::Kind::Compose, {}, std::move(c.preedit), false});
            else
                out.push_back({KeyOutput::Kind::Backspace, {}, {}, shiftDown_});
            // Released after the output is built, because the output records the Shift state.
            releaseShift();
            litBackspace_ = true;
            break;
        }
        case kTab:
            flushInto(out);
            out.push_back({KeyOutput::Kind::Tab, {}, {}, shiftDown_});
            releaseShift();
            litTab_ = true;
            break;
        case kEnter:
            // Nothing is typed: Enter ends the entry with the text as it stands.
            flushInto(out);
            enterPressed_ = true;
            litEnter_ = true;
            break;
        case kShift:
            // No flush here, so Shift can be clicked in the middle of a syllable to get a doubled
            // consonant.
            shiftDown_ = !shiftDown_;
            break;
        case kCtrl:
            litCtrl_ = true;
            break;
        case kCapsLock:
            capsLock_ = !capsLock_;
            break;
        case kHanEng:
            flushInto(out);
            english_ = !english_;
            litSwitch_ = true;
            break;
        case kEsc:
            // The keyboard leaves in English, whichever picture was showing.
            flushInto(out);
            english_ = true;
            out.push_back({KeyOutput::Kind::Escape, {}, {}, shiftDown_});
            escPressed_ = true;
            break;
        case kSpace:
            flushInto(out);
            out.push_back({KeyOutput::Kind::Text, " ", {}, shiftDown_});
            litSpace_ = true;
            break;
        default:
            // Alt and clicks that miss also arrive here with row -1; they type nothing but still
            // release Shift.
            if (hit.row >= 0) typeCharacter(kCharRows[hit.row].keys[hit.index], out);
            releaseShift();
            if (!hit.alt && hit.side == Side::None) litKey_ = true;
            litAt_ = LitKeyOrigin(hit.row, hit.index);
            break;
    }
    return out;
}

void KeyboardModel::buttonUp() {
    litKey_ = litBackspace_ = litTab_ = litSwitch_ = litEnter_ = litSpace_ = litCtrl_ = litAlt_ = false;
    side_ = Side::None;
}

std::vector<LitImage> KeyboardModel::litImages() const {
    std::vector<LitImage> out;
    auto put = [&](int bitmap) {
        if (const SpecialKey* k = specialByBitmap(bitmap)) out.push_back({bitmap, k->face.x, k->face.y});
    };
    auto sided = [&](int left, int right) {
        if (side_ == Side::Left) put(left);
        if (side_ == Side::Right) put(right);
    };
    if (litBackspace_) put(kBackspaceLit);
    if (litTab_) sided(kTabLeftLit, kTabRightLit);
    if (capsLock_) put(kCapsLockLit);
    if (litEnter_) put(kEnterLit);
    // side_ belongs to the latest press, not to the Shift that was clicked: with Shift held,
    // pressing the left Ctrl lights the left Shift as well.
    if (shiftDown_) sided(kShiftLeftLit, kShiftRightLit);
    if (litAlt_) put(kAltLit);
    if (litCtrl_) sided(kCtrlLeftLit, kCtrlRightLit);
    if (litSpace_) put(kSpaceLit);
    if (litSwitch_) put(kHanEngLit);
    if (keyHit_ && litKey_) out.push_back({kKeyLit, litAt_.x, litAt_.y});
    return out;
}

bool textFitsField(std::string_view utf8, size_t fieldSize) {
    bool ok = false;
    const std::string bytes = utf8ToCp949(utf8, &ok);
    // Strictly less, to leave room for the NUL: 20 bytes take 19 Latin letters or nine two-byte
    // syllables.
    return ok && fieldSize > 0 && bytes.size() < fieldSize;
}

bool copyTextToField(char* field, size_t fieldSize, std::string_view utf8) {
    return copyToField(field, fieldSize, utf8ToCp949(utf8));
}

}  // namespace oku::keyboard
