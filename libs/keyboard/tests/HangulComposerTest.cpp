// Hangul composition of the two-set layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/keyboard/HangulComposer.h"

using oku::keyboard::Composition;
using oku::keyboard::HangulComposer;

namespace {

// Types the jamo and returns everything made final, then what is still being composed after "|".
std::string compose(HangulComposer& h, std::u32string jamo) {
    std::string done, preedit;
    for (char32_t c : jamo) {
        Composition step = h.input(c);
        done += step.commit;
        preedit = step.preedit;
    }
    return done + "|" + preedit;
}

}  // namespace

TEST(HangulComposer, BuildsSyllables) {
    struct Case {
        std::u32string jamo;
        std::string result;
    } cases[] = {
        {U"ㅎㅏㄴㄱㅡㄹ", "한|글"}, {U"ㄷㅏㄹㄱ", "|닭"},   {U"ㄷㅏㄹㄱㅏ", "달|가"},  // the second half of a
                                                                                       // double final moves
                                                                                       // on
        {U"ㄱㅏㅂㅅㅣ", "갑|시"},   {U"ㅇㅣㅆㅓ", "이|써"},  // a single final moves on whole
        {U"ㅇㅗㅏ", "|와"},                                  // joined vowels
        {U"ㅂㅜㅔㄹㄱ", "|뷁"},     {U"ㄸㅏㄸ", "따|ㄸ"},    // ㄸ cannot end a syllable
        {U"ㄱㄱ", "ㄱ|ㄱ"},         {U"ㅏㅏ", "ㅏ|ㅏ"},     {U"ㅗㅏ", "|ㅘ"},         {U"ㅏㄱ", "ㅏ|ㄱ"},
        {U"ㄱㅏㄴㅈㅎ", "갅|ㅎ"},
    };
    for (const Case& c : cases) {
        HangulComposer h;
        EXPECT_EQ(compose(h, c.jamo), c.result);
    }
}

TEST(HangulComposer, BackspaceTakesBackOneJamoAtATime) {
    HangulComposer h;
    compose(h, U"ㄷㅏㄹㄱ");
    std::vector<std::string> seen;
    Composition c;
    while (h.backspace(c)) seen.push_back(c.preedit);
    EXPECT_EQ(seen, (std::vector<std::string>{"달", "다", "ㄷ", ""}));
    EXPECT_FALSE(h.composing());

    // After a final moved on, the new syllable goes back to its consonant, then to nothing.
    compose(h, U"ㄷㅏㄹㄱㅏ");
    ASSERT_TRUE(h.backspace(c));
    EXPECT_EQ(c.preedit, "ㄱ");
    EXPECT_EQ(h.flush(), "ㄱ");
    EXPECT_FALSE(h.backspace(c));
}

TEST(HangulComposer, OtherInputEndsTheSyllable) {
    HangulComposer h;
    compose(h, U"ㄱㅏ");
    Composition c = h.input(U'a');
    EXPECT_EQ(c.commit, "가");
    EXPECT_EQ(c.preedit, "");
    EXPECT_FALSE(h.composing());
    // A double final typed whole stands alone.
    compose(h, U"ㄱㅏ");
    c = h.input(U'ㄳ');
    EXPECT_EQ(c.commit, "가ㄳ");
    EXPECT_FALSE(h.composing());
}
