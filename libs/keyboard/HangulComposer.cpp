/*
 * Builds Hangul syllables from single jamo and turns them into UTF-8. Each jamo either extends the
 * current syllable, which adds a step to steps_, or commits it and starts a new history. Because
 * steps_ keeps the syllable as it stood after each jamo, backspace just drops the last step. The
 * tables decide which consonants fit which place and which pairs merge.
 */
#include "libs/keyboard/HangulComposer.h"

#include <utility>

namespace oku::keyboard {

namespace {

constexpr char32_t kFirstConsonant = 0x3131;  // ㄱ
constexpr char32_t kLastConsonant = 0x314E;   // ㅎ
constexpr char32_t kFirstVowel = 0x314F;      // ㅏ
constexpr char32_t kLastVowel = 0x3163;       // ㅣ

// Initial and final indexes of the 30 compatibility consonants ㄱ..ㅎ; -1 where a consonant cannot take
// that place.
constexpr int kInitialIndex[30] = {0,  1, -1, 2, -1, -1, 3,  4,  5,  -1, -1, -1, -1, -1, -1,
                                   -1, 6, 7,  8, -1, 9,  10, 11, 12, 13, 14, 15, 16, 17, 18};
// Counts from 1, because 0 in the syllable formula means no final.
constexpr int kFinalIndex[30] = {1,  2,  3,  4,  5,  6,  7,  -1, 8,  9,  10, 11, 12, 13, 14,
                                 15, 16, 17, -1, 18, 19, 20, 21, 22, -1, 23, 24, 25, 26, 27};

struct Pair {
    char32_t first, second, joined;
};
// Holds all the consonants that have no initial index but can be finals, so splitting a final
// always leaves a second half that can begin a syllable.
constexpr Pair kFinalPairs[] = {
    {U'ㄱ', U'ㅅ', U'ㄳ'}, {U'ㄴ', U'ㅈ', U'ㄵ'}, {U'ㄴ', U'ㅎ', U'ㄶ'}, {U'ㄹ', U'ㄱ', U'ㄺ'},
    {U'ㄹ', U'ㅁ', U'ㄻ'}, {U'ㄹ', U'ㅂ', U'ㄼ'}, {U'ㄹ', U'ㅅ', U'ㄽ'}, {U'ㄹ', U'ㅌ', U'ㄾ'},
    {U'ㄹ', U'ㅍ', U'ㄿ'}, {U'ㄹ', U'ㅎ', U'ㅀ'}, {U'ㅂ', U'ㅅ', U'ㅄ'},
};
constexpr Pair kVowelPairs[] = {
    {U'ㅗ', U'ㅏ', U'ㅘ'}, {U'ㅗ', U'ㅐ', U'ㅙ'}, {U'ㅗ', U'ㅣ', U'ㅚ'}, {U'ㅜ', U'ㅓ', U'ㅝ'},
    {U'ㅜ', U'ㅔ', U'ㅞ'}, {U'ㅜ', U'ㅣ', U'ㅟ'}, {U'ㅡ', U'ㅣ', U'ㅢ'},
};

bool isConsonant(char32_t c) {
    return c >= kFirstConsonant && c <= kLastConsonant;
}
bool isVowel(char32_t c) {
    return c >= kFirstVowel && c <= kLastVowel;
}
int initialIndex(char32_t c) {
    return isConsonant(c) ? kInitialIndex[c - kFirstConsonant] : -1;
}
int finalIndex(char32_t c) {
    return isConsonant(c) ? kFinalIndex[c - kFirstConsonant] : -1;
}

char32_t join(const Pair* begin, const Pair* end, char32_t a, char32_t b) {
    // Order matters: ㄱ then ㅅ joins to ㄳ, but ㅅ then ㄱ matches nothing and gives 0.
    for (const Pair* p = begin; p != end; ++p)
        if (p->first == a && p->second == b) return p->joined;
    return 0;
}
char32_t joinFinal(char32_t a, char32_t b) {
    return join(std::begin(kFinalPairs), std::end(kFinalPairs), a, b);
}
char32_t joinVowel(char32_t a, char32_t b) {
    return join(std::begin(kVowelPairs), std::end(kVowelPairs), a, b);
}
// A doubled final split back into its two consonants; {0, 0} for a single one.
Pair splitFinal(char32_t c) {
    for (const Pair& p : kFinalPairs)
        if (p.joined == c) return p;
    return {0, 0, 0};
}

}  // namespace

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+3131, for example, becomes E3 84 B1.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

std::string HangulComposer::text(const Syllable& s) {
    if (s.initial && s.vowel) {
        int fin = s.final ? finalIndex(s.final) : 0;
        // Unicode orders syllables by initial, then 21 vowels, then 28 final places. For 한 that is
        // 0xAC00 + (18 * 21 + 0) * 28 + 4 = 0xD55C. The initial must have a valid index, which
        // input ensures.
        char32_t c = 0xAC00 + (initialIndex(s.initial) * 21 + int(s.vowel - kFirstVowel)) * 28 + fin;
        return utf8(c);
    }
    if (s.initial) return utf8(s.initial);
    if (s.vowel) return utf8(s.vowel);
    return {};
}

Composition HangulComposer::start(std::string commit, std::vector<Syllable> steps) {
    steps_ = std::move(steps);
    return {std::move(commit), steps_.empty() ? std::string() : text(steps_.back())};
}

Composition HangulComposer::input(char32_t c) {
    // The character itself is not in the result, so the caller still has to deal with it.
    if (!isConsonant(c) && !isVowel(c)) return {flush(), {}};
    // A double final typed whole (no key gives one) cannot begin a syllable: it stands alone.
    if (isConsonant(c) && initialIndex(c) < 0) return {flush() + utf8(c), {}};
    if (steps_.empty()) return start({}, {isVowel(c) ? Syllable{0, c, 0} : Syllable{c, 0, 0}});

    Syllable s = steps_.back();
    auto extend = [&](const Syllable& next) {
        steps_.push_back(next);
        return Composition{{}, text(next)};
    };
    // The commit text is built from the old steps_ before start replaces them.
    auto restart = [&](std::vector<Syllable> steps) { return start(text(steps_.back()), std::move(steps)); };

    if (isConsonant(c)) {
        // A consonant ends the syllable as its final (or joins the final into a double one) when it can;
        // otherwise it begins the next syllable.
        if (s.initial && s.vowel && !s.final && finalIndex(c) >= 0) return extend({s.initial, s.vowel, c});
        if (s.initial && s.vowel && s.final) {
            if (char32_t joined = joinFinal(s.final, c)) return extend({s.initial, s.vowel, joined});
        }
        // Reached when the consonant cannot be a final (ㄸ, ㅃ, ㅉ), does not join the existing one,
        // or follows a vowel without an initial.
        return restart({{c, 0, 0}});
    }

    // A vowel.
    if (s.final) {
        // The final moves on to begin the next syllable (the second half of a double final).
        Pair split = splitFinal(s.final);
        Syllable kept = s;
        char32_t moved = s.final;
        kept.final = 0;
        if (split.joined) kept.final = split.first, moved = split.second;
        // Must come before restart, which commits whatever steps_ ends with. For 닭 followed by ㅏ,
        // 달 is committed and 가 is composed, with ㄱ as the earlier step so that backspace returns
        // to it.
        steps_.back() = kept;
        return restart({{moved, 0, 0}, {moved, c, 0}});
    }
    if (s.vowel) {
        // Works with or without an initial: ㅗ then ㅏ gives ㅘ, and 고 then ㅏ gives 과.
        if (char32_t joined = joinVowel(s.vowel, c)) return extend({s.initial, joined, 0});
        return restart({{0, c, 0}});
    }
    // A stored syllable is never blank, so with no vowel and no final it must have an initial.
    return extend({s.initial, c, 0});
}

bool HangulComposer::backspace(Composition& out) {
    if (steps_.empty()) return false;
    // Goes back one jamo at a time, 각 to 가 to ㄱ to nothing. Text already committed does not come
    // back.
    steps_.pop_back();
    out = {{}, steps_.empty() ? std::string() : text(steps_.back())};
    return true;
}

std::string HangulComposer::flush() {
    // The text must be taken before the steps are cleared.
    std::string done = steps_.empty() ? std::string() : text(steps_.back());
    steps_.clear();
    return done;
}

}  // namespace oku::keyboard
