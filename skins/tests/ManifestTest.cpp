// The generator's manifest reader: lines, ranges with lists and expressions, and its refusals.
#include <gtest/gtest.h>

#include "skins/generator/Manifest.h"

using oku::skin::gen::Entry;
using oku::skin::gen::parseManifest;

namespace {

// For texts that must parse. ASSERT_ macros need a void function, so a refusal is only recorded
// here and the entries read so far are returned; callers check the size with ASSERT_EQ before they
// index.
std::vector<Entry> parse(const char* text) {
    std::vector<Entry> out;
    QString error;
    EXPECT_TRUE(parseManifest(QString::fromUtf8(text), "t.manifest", out, &error)) << error.toStdString();
    return out;
}

TEST(Manifest, ReadsLinesOfEveryKind) {
    auto e = parse(
        "# a comment\n"
        "\n"
        "3019 270x574 panel wells=\"1,2,3,4;5,6,7,8\" title=\"DVR CLIENT\" tint=#102030  # trailing comment\n"
        "icon 3136 32x32,16x16 appicon letter=C note=\"two\\nlines \\\"quoted\\\"\"\n"
        "sound 3143 alarm beeps=2\n");
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, Entry::Kind::Bitmap);
    EXPECT_EQ(e[0].id, 3019);
    EXPECT_EQ(e[0].width, 270);
    EXPECT_EQ(e[0].height, 574);
    EXPECT_EQ(e[0].role, "panel");
    EXPECT_EQ(e[0].attr("title"), "DVR CLIENT");
    EXPECT_EQ(e[0].colorAttr("tint"), QColor(0x10, 0x20, 0x30));
    // Three attributes: wells, title and tint. The # inside the tint value does not start a
    // comment, while the one after the blanks does.
    EXPECT_EQ(e[0].attrs.size(), 3u);
    ASSERT_EQ(e[0].rectsAttr("wells").size(), 2u);
    EXPECT_EQ(e[0].rectsAttr("wells")[1], QRectF(5, 6, 7, 8));
    // Comment lines and blank lines count, and numbering starts at 1.
    EXPECT_EQ(e[0].line, 3);
    EXPECT_EQ(e[1].kind, Entry::Kind::Icon);
    ASSERT_EQ(e[1].sizes.size(), 2u);
    EXPECT_EQ(e[1].sizes[1], QSize(16, 16));
    // The manifest text itself holds a backslash and an n here, which the reader turns into a line
    // break; escaped quotes do not end the value.
    EXPECT_EQ(e[1].attr("note"), "two\nlines \"quoted\"");
    EXPECT_EQ(e[2].kind, Entry::Kind::Sound);
    EXPECT_EQ(e[2].intAttr("beeps"), 2);
    // An attribute that is not there gives the caller's default.
    EXPECT_EQ(e[2].intAttr("missing", 7), 7);
}

TEST(Manifest, RangesTakeListItemsAndExpressions) {
    // k counts from 0 within the range and n from 1. For number 3102, k is 4: the list of three
    // wraps round to "current", the label is 4/3+1 = 2 in whole numbers, and the cell is 5*2-1 =
    // 9. A plain value such as the colour goes to each entry unchanged.
    auto e = parse("3098-3103 30x10 slot state=off|current|on label={k/3+1} cell={n*2-1} colour=#ff0000\n");
    ASSERT_EQ(e.size(), 6u);
    const char* states[] = {"off", "current", "on", "off", "current", "on"};
    const char* labels[] = {"1", "1", "1", "2", "2", "2"};
    const char* cells[] = {"1", "3", "5", "7", "9", "11"};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(e[k].id, 3098 + k);
        EXPECT_EQ(e[k].attr("state"), states[k]);
        EXPECT_EQ(e[k].attr("label"), labels[k]);
        EXPECT_EQ(e[k].attr("cell"), cells[k]);
        EXPECT_EQ(e[k].colorAttr("colour"), QColor(255, 0, 0));
    }
    auto letters = parse("3506-3508 26x21 drive label=C|D|E text={k%2}\n");
    EXPECT_EQ(letters[2].attr("label"), "E");
    // The third entry has k = 2, and 2%2 is 0.
    EXPECT_EQ(letters[2].attr("text"), "0");
}

TEST(Manifest, RefusesFaultyLinesNamingThem) {
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"3019 270x574\n", "role missing"},
        {"3019 panel\n", "bad or missing size"},
        {"3019 0x5 panel\n", "bad or missing size"},
        {"3019 5000x5 panel\n", "bad or missing size"},
        {"30x19 5x5 panel\n", "bad number"},
        {"20-10 5x5 panel\n", "bad range"},
        {"1-5000 5x5 panel\n", "bad range"},
        {"1 5x5 panel label=\"open\n", "unterminated quote"},
        {"1 5x5 panel label\n", "expected key=value"},
        {"1-2 5x5 panel label={q}\n", "bad expression"},
        {"1-2 5x5 panel label={k/0}\n", "bad expression"},
        {"1 5x5 panel\n2 5x5 panel\n1-2 5x5 panel\n", "number 1 given twice"},
        {"icon 7 32x\n", "bad icon size"},
    };
    // Each case gets a fresh list and message, so no text left from an earlier case can satisfy
    // the checks. A message must name the manifest first and then contain the reason.
    for (const auto& c : cases) {
        std::vector<Entry> out;
        QString error;
        EXPECT_FALSE(parseManifest(QString::fromUtf8(c.text), "t.manifest", out, &error)) << c.text;
        EXPECT_TRUE(error.startsWith("t.manifest:")) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.why))) << c.text << " -> " << error.toStdString();
    }
    // A picture and an icon may share a number: kinds are told apart.
    EXPECT_EQ(parse("7 5x5 panel\nicon 7 16x16 appicon\n").size(), 2u);
}

}  // namespace
