// The bitmap numbers and sizes each skin must carry, as the programs' windows need them.
#pragma once

#include <QSize>
#include <functional>
#include <vector>

namespace oku::skin::testing {

// One expectation about a run of bitmap numbers, both ends included. The size test is a function
// and not a fixed size, so that one rule can accept several sizes.
struct SizeRule {
    int first, last;  // a range of numbers; every number in it that the rule covers must exist
    std::function<bool(QSize)> fits;
    const char* what;
    // The default lets most rows leave the flag out. A row that sets it to false still states
    // which sizes fit, but not that each number in its range exists.
    bool everyNumber = true;  // false: the range holds only some numbers of this group
};

// Captures w and h by value, because the returned function outlives this call.
inline std::function<bool(QSize)> exactly(int w, int h) {
    return [w, h](QSize s) { return s == QSize(w, h); };
}

// Both limits are included, widths first and then heights. within(275, 275, 65, 66) accepts 275 x
// 65 and 275 x 66 and nothing else.
inline std::function<bool(QSize)> within(int w0, int w1, int h0, int h1) {
    return
        [=](QSize s) { return s.width() >= w0 && s.width() <= w1 && s.height() >= h0 && s.height() <= h1; };
}

// The large pieces add up to a 1024 x 768 window: the left bar and top bar give 35 + 989 across,
// and the top bar, right panel and bottom panel give 35 + 574 + 159 down. Changing one of them
// upsets the sum.
inline std::vector<SizeRule> clientSizes() {
    // Despite its name it takes a range of any length: 3019 to 3019 is one bitmap, 3000 to 3005 is
    // six.
    auto pair = [](int a, int b, int w, int h, const char* what) {
        return SizeRule{a, b, exactly(w, h), what};
    };
    return {
        pair(3019, 3019, 270, 574, "right panel"),
        pair(3138, 3138, 270, 574, "right panel"),
        pair(3183, 3183, 270, 574, "right panel"),
        pair(3020, 3020, 989, 35, "top bar"),
        pair(3021, 3021, 989, 159, "bottom panel"),
        pair(3022, 3022, 35, 768, "left bar"),
        pair(3090, 3091, 192, 236, "colour and pan/tilt panels"),
        pair(3014, 3014, 187, 43, "title"),
        pair(3025, 3025, 187, 43, "title"),
        pair(3043, 3043, 187, 43, "title"),
        pair(3086, 3086, 187, 43, "title"),
        pair(3089, 3089, 187, 43, "title"),
        pair(3094, 3095, 187, 43, "title"),
        pair(3000, 3005, 36, 36, "split buttons"),
        pair(3008, 3013, 36, 36, "split buttons"),
        pair(3017, 3018, 36, 36, "sequence button"),
        pair(3034, 3035, 36, 36, "full-screen button"),
        pair(3006, 3007, 42, 25, "Key button"),
        pair(3015, 3016, 67, 27, "Apply"),
        pair(3030, 3031, 67, 27, "Default"),
        pair(3028, 3029, 76, 59, "connect"),
        pair(3032, 3033, 39, 48, "quit"),
        {1620, 1621, [](QSize s) { return s == QSize(47, 20) || s == QSize(59, 15); }, "POS"},
        {3036, 3039, [](QSize s) { return s == QSize(47, 20) || s == QSize(59, 15); }, "Help and LOG"},
        {3040, 3042, within(275, 275, 65, 66), "camera strips"},
        pair(1294, 1296, 240, 38, "channel strips"),
        pair(3098, 3121, 30, 10, "slot buttons"),
        pair(3161, 3168, 30, 10, "lamp faces"),
        pair(3170, 3177, 30, 10, "lamp faces"),
        pair(3206, 3253, 26, 36, "relay buttons"),
        pair(3123, 3128, 55, 18, "speed faces"),
        pair(3131, 3131, 96, 33, "clock"),
        pair(3132, 3132, 120, 15, "slider track"),
        pair(3133, 3133, 9, 14, "slider thumb"),
        pair(3254, 3255, 169, 26, "Admin plate"),
        {3408, 3453, within(22, 75, 14, 72), "pan/tilt/zoom parts", false},
        pair(3478, 3479, 93, 45, "no-data plate"),
        {3480, 3505, within(1, 200, 1, 50), "digits and markers", false},
        pair(3506, 3529, 26, 21, "drive letters"),
        pair(3804, 3804, 68, 20, "POS window buttons"),
        pair(3814, 3815, 68, 20, "POS window buttons"),
        pair(3897, 3899, 68, 20, "POS window buttons"),
        // The speed popup's background fills the 192 x 45 popup.
        pair(3129, 3129, 192, 45, "speed popup background"),
        // Further faces in pairs or triples.
        {3023, 3505,
         [](QSize s) {
             // Accepts 46 x 21, or a width of 23 to 32 with a height of 14 to 30; 30 x 20 passes,
             // 30 x 10 does not. The range overlaps many narrower rules above whose sizes would
             // fail here, such as the 55 x 18 speed faces from 3123, so a bitmap in it cannot be
             // judged by this rule alone.
             return s == QSize(46, 21) ||
                    (s.width() >= 23 && s.width() <= 32 && s.height() >= 14 && s.height() <= 30);
         },
         "further button faces", false},
    };
}

// Bitmaps 102 to 105 have the sizes of areas 1 to 4 in CCoordinates.cpp and frame the window: 35 +
// 989 = 1024 across and 611 + 157 = 768 down. Other sizes recur there too, such as the 600 x 20 of
// bitmap 252 in control 34.
inline std::vector<SizeRule> searchSizes() {
    // Leaves everyNumber at true, so each number inside a range must exist. Numbers without a
    // bitmap, such as 106 and 254, are therefore kept out by splitting the ranges. All rules share
    // one label, so only the bitmap number tells them apart.
    auto r = [](int a, int b, int w, int h) { return SizeRule{a, b, exactly(w, h), "search bitmap"}; };
    return {
        r(102, 102, 35, 611), r(103, 103, 989, 35), r(104, 104, 269, 576), r(105, 105, 1024, 157),
        r(107, 110, 42, 26),  r(121, 138, 42, 26),  r(153, 156, 42, 26),   r(161, 166, 42, 26),
        r(191, 192, 42, 26),  r(111, 118, 30, 30),  r(119, 120, 56, 12),   r(139, 144, 72, 17),
        r(145, 148, 42, 19),  r(151, 152, 42, 19),  r(149, 150, 42, 24),   r(157, 160, 59, 15),
        r(167, 168, 59, 15),  r(169, 170, 17, 60),  r(171, 171, 1441, 84), r(179, 182, 20, 15),
        r(189, 190, 20, 15),  r(193, 193, 117, 15), r(194, 201, 20, 20),   r(206, 209, 66, 32),
        r(214, 223, 66, 32),  r(234, 235, 66, 32),  r(237, 238, 66, 32),   r(210, 213, 46, 27),
        r(224, 233, 53, 36),  r(236, 236, 630, 33), r(239, 240, 42, 25),   r(243, 243, 140, 120),
        r(244, 245, 96, 33),  r(246, 246, 110, 12), r(247, 247, 86, 66),   r(248, 248, 20, 71),
        r(249, 249, 18, 9),   r(250, 250, 124, 22), r(251, 251, 10, 18),   r(252, 252, 600, 20),
        r(253, 253, 9, 18),   r(255, 256, 250, 50),
    };
}

// Several of these sizes are also checked against the coordinate table in
// BackupCoordinatesTest.cpp: 132 is the 542 x 510 window background, 136 the 79 x 12 tree-mode
// button and 145 the 81 x 24 Hide button. A new size for one of them has to be made in the table
// as well.
inline std::vector<SizeRule> backupSizes() {
    auto r = [](int a, int b, int w, int h) { return SizeRule{a, b, exactly(w, h), "backup bitmap"}; };
    return {
        r(104, 111, 80, 23),   r(124, 127, 80, 23), r(112, 113, 93, 30),  r(114, 117, 54, 21),
        r(118, 123, 81, 24),   r(145, 146, 81, 24), r(128, 129, 44, 21),  r(130, 131, 58, 17),
        r(132, 132, 542, 510), r(136, 137, 79, 12), r(138, 139, 105, 12), r(143, 144, 42, 25),
        r(149, 149, 112, 16),
    };
}

}  // namespace oku::skin::testing
