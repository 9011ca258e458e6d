/*
 * Checks the code page 949 conversions, the fixed-size text fields and the local time helpers. The
 * Korean sample has two characters of two bytes each in code page 949 and three each in UTF-8, so
 * byte and character counts differ.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Cp949.h"
#include "platform/LocalTime.h"

// "가나" in code page 949 and UTF-8.
static const std::string kGaNa949 = "\xB0\xA1\xB3\xAA";
static const std::string kGaNaUtf8 = "\xEA\xB0\x80\xEB\x82\x98";

TEST(Cp949, ConvertsBothWaysAndMarksWhatItCannotCarry) {
    EXPECT_EQ(oku::cp949ToUtf8("Cam " + kGaNa949), "Cam " + kGaNaUtf8);
    // An embedded NUL ends the text: 5 bytes go in and 2 characters come out.
    EXPECT_EQ(oku::cp949ToUtf8(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(oku::cp949ToUtf8("x\xB0"), "x\xEF\xBF\xBD");  // a lead byte cut off at the end
    bool ok = false;
    EXPECT_EQ(oku::utf8ToCp949("Cam " + kGaNaUtf8, &ok), "Cam " + kGaNa949);
    EXPECT_TRUE(ok);
    EXPECT_EQ(oku::utf8ToCp949("a\xF0\x9F\x98\x80z", &ok), "a?z");  // an emoji has no 949 form
    EXPECT_FALSE(ok);
}

TEST(Cp949, LimitsCountBytesAndNeverSplitACharacter) {
    // A limit of 3 keeps 2 bytes of the Korean sample, since the third is half a character; after
    // a leading "a" the same limit keeps all 3.
    struct Case {
        std::string text;
        size_t max;
        size_t expect;
    } cases[] = {
        {"abcdef", 4, 4}, {kGaNa949, 4, 4}, {kGaNa949, 3, 2}, {kGaNa949, 1, 0},
        {"a" + kGaNa949, 2, 1}, {"a" + kGaNa949, 3, 3}, {"", 5, 0},
    };
    for (auto& c : cases) EXPECT_EQ(oku::cp949PrefixLength(c.text, c.max), c.expect) << c.text << " " << c.max;

    char field[4];
    std::memset(field, 'x', sizeof field);
    EXPECT_FALSE(oku::copyToField(field, sizeof field, "a" + kGaNa949));  // 5 bytes do not fit 3 + NUL
    EXPECT_EQ(std::string(field, 4), std::string("a\xB0\xA1\0", 4));
    // The third byte still held half a character from the copy before, so this also shows the rest
    // of the field being cleared.
    EXPECT_TRUE(oku::copyToField(field, sizeof field, "ab"));
    EXPECT_EQ(std::string(field, 4), std::string("ab\0\0", 4));
    EXPECT_EQ(oku::fieldText(field, sizeof field), "ab");
    char full[3] = {'a', 'b', 'c'};
    EXPECT_EQ(oku::fieldText(full, 3), "abc");  // no NUL: the field's end bounds it
}

TEST(LocalTime, ParsesComparesAndFormats) {
    SYSTEMTIME t{};
    ASSERT_TRUE(oku::parseDateTime("2024-05-01 10:07:30", t));
    EXPECT_EQ(oku::dateTimeText(t), "2024-05-01 10:07:30");
    EXPECT_EQ(oku::dateText(t), "2024-05-01");
    EXPECT_EQ(t.wDayOfWeek, 3);  // a Wednesday
    const char* bad[] = {"2024-02-30 00:00:00", "2024-05-01 24:00:00", "2024-05-01 10:60:00", "garbage",
                         "2024-05-01 10:07", "1969-12-31 23:59:59"};
    for (auto* b : bad) EXPECT_FALSE(oku::parseDateTime(b, t)) << b;
    // A date without a time is accepted, though one with a time lacking seconds is not.
    ASSERT_TRUE(oku::parseDateTime("2024-02-29", t));

    SYSTEMTIME a{}, b{};
    oku::parseDateTime("2024-12-31 23:59:59", a);
    oku::parseDateTime("2025-01-01 00:00:00", b);
    EXPECT_LT(oku::compareTime(a, b), 0);
    EXPECT_GT(oku::compareTime(b, a), 0);
    b = a;
    b.wMilliseconds = 500;
    // Comparison goes down to whole seconds, so 500 milliseconds make no difference.
    EXPECT_EQ(oku::compareTime(a, b), 0);
    EXPECT_EQ(oku::fromSystemTime(b) - oku::fromSystemTime(a), 0);
    EXPECT_EQ(oku::toSystemTime(oku::fromSystemTime(a)).wSecond, 59);
    SYSTEMTIME invalid{};
    EXPECT_EQ(oku::fromSystemTime(invalid), -1);
    // 2100 divides by 100 but not by 400, so it is no leap year; 2000 divides by 400 and is one.
    EXPECT_EQ(oku::daysInMonth(2100, 2), 28);
    EXPECT_EQ(oku::daysInMonth(2000, 2), 29);
}
