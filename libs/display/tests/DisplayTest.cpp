/*
 * Runs the display library against a RecordingWindow, whose recorded draw operations are compared
 * with expected rectangles, positions, colours and pixels. Most tests go through the plain entry
 * points with the Display fixture, which creates the process-wide display object and destroys it
 * after the test. The alarm-kind test drives CDibDisplay directly. A typical test sets state,
 * clears the recorded operations, makes one call and filters what was recorded by kind or through
 * texts(), which also checks the outlines. State kept per camera, such as texts and the last
 * image, carries over between calls within a test, so the order of calls matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/display/ActiveWindow.h"
#include "libs/display/DibDisplay.h"
#include "libs/display/KorvoDisplay.h"
#include "libs/display/YuvConvert.h"
#include "libs/display/tests/RecordingWindow.h"
#include "platform/Paths.h"
#include "platform/testing/TempRoot.h"

using oku::display::testing::DrawOp;
using oku::display::testing::RecordingWindow;

namespace {

// None of these may be 0, because texts() takes text of colour 0 for an outline and leaves it out.
// The title and the loss notice share one value, so only position and wording tell them apart.
constexpr COLORREF kTitle = 0x00FFFF, kStatus = 0x00FF00, kSize = 0xFFFF00, kTime = 0xFFFFFF,
                   kLoss = 0x00FFFF;

// The defaulted comparison lets whole lists be checked at once, which tests drawing order as well
// as content.
struct Placed {
    int x, y;
    std::string text;
    COLORREF colour;
    bool operator==(const Placed&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print mismatches. The stream
// returns to decimal after the colour so that later coordinates stay readable.
std::ostream& operator<<(std::ostream& os, const Placed& p) {
    return os << "(" << p.x << "," << p.y << " \"" << p.text << "\" " << std::hex << p.colour << std::dec
              << ")";
}

// Texts as placed, each checked to come with its black outline at the four diagonal neighbours.
std::vector<Placed> texts(const std::vector<DrawOp>& ops) {
    std::vector<Placed> out;
    for (size_t i = 0; i < ops.size(); ++i) {
        const DrawOp& op = ops[i];
        if (op.kind != DrawOp::Text || op.colour == 0) continue;
        // This check does not stop the function, so the loop below tests i >= 4 again before it
        // computes ops[i - 4 + k], whose index would otherwise wrap below zero.
        EXPECT_GE(i, 4u);
        // The order is part of the check: lower left, upper left, upper right, lower right, then
        // the coloured text. For text at (5,460) the outlines are at (4,461), (4,459), (6,459) and
        // (6,461).
        const int dx[] = {-1, -1, 1, 1}, dy[] = {1, -1, -1, 1};
        for (int k = 0; k < 4 && i >= 4; ++k) {
            const DrawOp& o = ops[i - 4 + k];
            EXPECT_TRUE(o.kind == DrawOp::Text && o.colour == 0 && o.x == op.x + dx[k] &&
                        o.y == op.y + dy[k] && o.text == op.text)
                << "outline " << k << " of \"" << op.text << "\"";
        }
        out.push_back({op.x, op.y, op.text, op.colour});
    }
    return out;
}

std::vector<DrawOp> ofKind(const std::vector<DrawOp>& ops, DrawOp::Kind k) {
    std::vector<DrawOp> out;
    for (const auto& op : ops)
        if (op.kind == k) out.push_back(op);
    return out;
}

// Panes of an n × n split of the window.
std::vector<RECT> panes(int n, int width = 640, int height = 480) {
    // Panes run row by row, so an index serves as a camera number. Multiplying before dividing
    // makes neighbours share an edge and the last pane end exactly at the window's edge:
    // panes(4)[5] is row 1, column 1, or (160,120)-(320,240).
    std::vector<RECT> out;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            out.push_back({c * width / n, r * height / n, (c + 1) * width / n, (r + 1) * height / n});
    return out;
}

// A flat grey YUY2 image.
std::vector<uint8_t> grey(int width, int height, uint8_t y = 128) {
    std::vector<uint8_t> img(static_cast<size_t>(width) * height * 2);
    // Chroma 128 is neutral, so the three colours come out equal. The default luma of 128 gives
    // (128 - 16) * 74 = 8288, and 8288 >> 9 is 16 in each field.
    for (size_t i = 0; i < img.size(); i += 2) img[i] = y, img[i + 1] = 128;
    return img;
}

// Each argument must fit its line field together with the terminator, as strcpy copies without a
// limit. An empty string leaves that line empty.
tagDisplaySite site(const char* a, const char* b, const char* c, const char* d) {
    tagDisplaySite s{};
    std::strcpy(s.line1, a);
    std::strcpy(s.line2, b);
    std::strcpy(s.line3, c);
    std::strcpy(s.line4, d);
    return s;
}

// Members are built in this order and destroyed in reverse, so the temporary root is in place
// before the window and outlasts it.
class Display : public ::testing::Test {
protected:
    // A failed assertion here leaves only this helper, and the calling test goes on. The four
    // switches get different colours so that a recorded text's colour shows which slot it came
    // from.
    void create(uint8_t kind) {
        ASSERT_EQ(_DisplayCreate(&window, 0, 0, 0x808080, kind, 2), 1);
        _DisplaySetCam(1, kTitle);
        _DisplaySetStatus(1, kStatus);
        _DisplaySetSize(1, kSize);
        _DisplaySetTime(1, kTime);
    }
    // Also runs after a failed assertion. An object left behind would make the next test's create
    // return 0 and would still refer to this fixture's window. Destroying when there is no object
    // does nothing.
    void TearDown() override { _DisplayDestroy(); }

    // Sends the same 352x240 YUY2 frame each time. A null text leaves the pane's earlier text in
    // place, which the persistence checks depend on.
    int draw(const RECT& r, int camera, const char* title = nullptr, const char* status = nullptr,
             const char* size = nullptr, const char* time = nullptr, int keep = 0) {
        return _DisplayDraw(image.data(), r.left, r.top, r.right, r.bottom, static_cast<BYTE>(camera), keep,
                            352, 240, 0, 1, title, status, size, time);
    }

    oku::testing::TempRoot root;
    RecordingWindow window;
    std::vector<uint8_t> image = grey(352, 240);
};

}  // namespace

TEST_F(Display, CreateOnlyInModeTwoAndOnlyOnceAndCallsWithoutObjectDoNothing) {
    EXPECT_EQ(_DisplayCreate(&window, 0, 0, 0, 1, 1), 0);
    // Mode 2 alone is not enough: without a window no object is made, so the calls that follow
    // still run without one.
    EXPECT_EQ(_DisplayCreate(nullptr, 0, 0, 0, 1, 2), 0);
    EXPECT_EQ(draw({0, 0, 320, 240}, 0), 0);
    _DisplayClear(0x123456);
    EXPECT_TRUE(window.ops.empty());

    ASSERT_EQ(_DisplayCreate(&window, 0, 0, 0, 1, 2), 1);
    RecordingWindow other;
    // The refused second create must not redirect drawing, so the next clear has to land in the
    // first window and leave the other empty.
    EXPECT_EQ(_DisplayCreate(&other, 0, 0, 0, 1, 2), 0);
    _DisplayClear(0x123456);
    ASSERT_EQ(window.ops.size(), 1u);
    EXPECT_EQ(window.ops[0].rect, (RECT{0, 0, 640, 480}));
    EXPECT_EQ(window.depth, 0);

    _DisplayDestroy();
    EXPECT_EQ(draw({0, 0, 320, 240}, 0), 0);
    EXPECT_EQ(_DisplayUnShowAlarmText(), 0);
    EXPECT_EQ(window.ops.size(), 1u);
    EXPECT_TRUE(other.ops.empty());
}

TEST_F(Display, TextsOfEveryPaneSitAtTheirCornersInFourAndSixteenSplits) {
    create(1);
    for (int n : {2, 4}) {
        SCOPED_TRACE(testing::Message() << n * n << " panes");
        const auto rects = panes(n);
        // The sixteen-pane pass reaches camera 15, the highest number accepted.
        for (int cam = 0; cam < n * n; ++cam) {
            const RECT r = rects[cam];
            window.ops.clear();
            const std::string title = "CAM" + std::to_string(cam + 1);
            // Short status and size texts move towards the right edge.
            const char* status = cam % 2 ? "RE" : "REC";
            const char* size = cam % 2 ? "D1" : "352x240";
            ASSERT_EQ(draw(r, cam, title.c_str(), status, size, "2024-05-06 07:08:09"), 1);
            const auto images = ofKind(window.ops, DrawOp::Image);
            ASSERT_EQ(images.size(), 1u);
            EXPECT_EQ(images[0].rect, r);
            EXPECT_EQ(images[0].src, (oku::display::SourceRect{0, 0, 352, 240}));
            // The offset from the right edge depends on the text's length. In the 2x2 split, "REC"
            // in pane 0 starts at 320 - 60 = 260, while "RE" in pane 1 starts at 640 - 20 = 620.
            const int sx = cam % 2 ? r.right - 20 : r.right - 60;
            const int zx = cam % 2 ? r.right - 20 : r.right - 70;
            EXPECT_EQ(texts(window.ops),
                      (std::vector<Placed>{
                          {r.left + 5, r.bottom - 20, title, kTitle},
                          {sx, r.top + 5, status, kStatus},
                          {zx, r.bottom - 20, size, kSize},
                          {(r.left + r.right) / 2 - 60, r.bottom - 40, "2024-05-06 07:08:09", kTime},
                      }));
        }
    }
    EXPECT_EQ(window.depth, 0);

    // Texts persist per pane; switches turn them off; in full mode the time line is drawn twice.
    _DisplaySetStatus(0, kStatus);
    _DisplaySetSize(0, kSize);
    const int point[2] = {0, 0};
    _DisplaySetFull(1, 0, 0, point, 0);
    window.ops.clear();
    draw({0, 0, 640, 480}, 3);
    // Positions follow the rectangle of this draw, not the pane where the text was set: 480 - 20 =
    // 460 for the title, and 640 / 2 - 60 = 260 with 480 - 40 = 440 for the time.
    EXPECT_EQ(texts(window.ops), (std::vector<Placed>{{5, 460, "CAM4", kTitle},
                                                      {260, 440, "2024-05-06 07:08:09", kTime},
                                                      {260, 440, "2024-05-06 07:08:09", kTime}}));
}

TEST_F(Display, AlarmPanelShowsOnTheAlarmPaneOnlyWhileDisplayedAndNotHidden) {
    create(1);
    const auto rects = panes(2);
    tagDisplaySensor sensor{};
    // The panel shows sensor numbers from one, so 3 appears as "SensorNum : 4". Type 0 reads as
    // N/C and type 1 as N/O.
    sensor.number = 3;
    sensor.type = 0;
    std::strcpy(sensor.location, "Back door");
    const tagDisplaySite where = site("Site A", "10.0.0.7", "Main street 1", "Shop");
    _DisplayServerChange(2, 0);  // no alarm pending: recorder 2 is the displayed one
    // The alarm names the displayed recorder, 2, and camera 1, so its panel belongs to the second
    // pane. The third argument does not show in the panel: a later call passes 0 and gets the same
    // eight lines.
    _DisplaySetAlarm(2, 1, 99, where, sensor);

    window.ops.clear();
    draw(rects[0], 0, "CAM1");
    draw(rects[1], 1, "CAM2");
    const RECT p = rects[1];
    const auto all = texts(window.ops);
    // Skips the two camera titles, so at least two texts must have been recorded. Panel lines
    // start 30 below the pane's top and are 20 apart.
    const std::vector<Placed> panel(all.begin() + 2, all.end());
    EXPECT_EQ(panel,
              (std::vector<Placed>{{p.left + 10, p.top + 30, "Site A", 0xFFFFFF},
                                   {p.left + 10, p.top + 50, "10.0.0.7", 0xFFFFFF},
                                   {p.left + 10, p.top + 70, "Main street 1", 0xFFFFFF},
                                   {p.left + 10, p.top + 90, "Shop", 0xFFFFFF},
                                   {p.left + 10, p.top + 110, "Sensor Alarm", 0xFFFFFF},
                                   {p.left + 10, p.top + 130, "SensorNum : 4", 0xFFFFFF},
                                   {p.left + 10, p.top + 150, "SensorType : N/C", 0xFFFFFF},
                                   {p.left + 10, p.top + 170, "SensorLocation : Back door", 0xFFFFFF}}));
    EXPECT_EQ(all[0].text, "CAM1");
    // Finding the second title directly after the first proves that the first pane drew no panel
    // lines.
    EXPECT_EQ(all[1].text, "CAM2");

    // The title kept from the earlier draw still appears although none is passed, hence the
    // subtraction. With no texts at all the unsigned result would wrap to a huge number and fail
    // the comparison.
    auto panelLines = [&] {
        window.ops.clear();
        draw(rects[1], 1);
        return texts(window.ops).size() - 1;  // less the title
    };
    _DisplaySetSplit(1, 0, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(panelLines(), 0u);
    _DisplaySetSplit(0, 1, 0, 0, 0, nullptr, 0);  // the second flag does not hide it
    EXPECT_EQ(panelLines(), 8u);
    _DisplaySetSplit(0, 0, 1, 0, 0, nullptr, 0);
    EXPECT_EQ(panelLines(), 0u);
    // Clears the hiding flags, so that a missing panel below can only come from the alarm state.
    _DisplaySetSplit(0, 0, 0, 0, 0, nullptr, 0);

    // A server change while the alarm is pending cancels it and keeps the displayed recorder.
    _DisplayServerChange(5, 0);
    EXPECT_EQ(panelLines(), 0u);
    // Recorder 2 is accepted again without another server change, which shows that the cancelling
    // call did not switch to recorder 5.
    _DisplaySetAlarm(2, 1, 0, where, sensor);
    EXPECT_EQ(panelLines(), 8u);
    // The return value is 0 with or without an object, so the effect has to be checked by drawing
    // again.
    EXPECT_EQ(_DisplayUnShowAlarmText(), 0);
    EXPECT_EQ(panelLines(), 0u);

    // Indexes outside the tables are refused or ignored.
    _DisplaySetAlarm(8, 1, 0, where, sensor);
    _DisplaySetAlarm(-1, 1, 0, where, sensor);
    EXPECT_EQ(panelLines(), 0u);
    _DisplayServerChange(300, 0);  // cancels the pending alarm
    // 300 is 0x12C, and its low byte 0x2C is 44.
    _DisplayServerChange(300, 0);  // displayed index becomes 44, outside the table
    EXPECT_EQ(_DisplayUnShowAlarmText(), 0);
    EXPECT_EQ(panelLines(), 0u);
}

TEST(DibDisplay, AlarmKindPicksTheHeadingAndItsSensorLines) {
    oku::testing::TempRoot root;
    RecordingWindow window;
    // The alarm kind has no plain entry point, so the class is used directly. No fixture cleans up
    // here: the test closes the display itself, and the window is declared first so that it
    // outlives the display.
    auto display = std::make_unique<CDibDisplay>(&window, 0, 0, 0, 1, 2);
    ASSERT_EQ(display->Create(), 1);
    tagDisplaySensor sensor{};
    sensor.type = 1;
    std::strcpy(sensor.location, "Hall");
    const std::vector<uint8_t> image = grey(8, 2);
    struct Case {
        uint8_t kind;
        std::vector<std::string> lines;
    };
    // Kind 3 adds sensor lines, kinds 4 and 5 give a heading alone, and kind 7 gives neither.
    const Case cases[] = {
        {3, {"Motion & Sensor Alarm", "SensorNum : 1", "SensorType : N/O", "SensorLocation : Hall"}},
        {4, {"Position Change Alarm"}},
        {5, {"Light Change Alarm"}},
        {7, {}},
    };
    // Makes recorder 0 the displayed one before alarms are raised for it.
    display->ServerChange(0, 0);
    for (const Case& c : cases) {
        display->SetAlarmKind(c.kind);
        display->SetAlarm(0, 0, 0, site("S", "", "", ""), sensor);
        window.ops.clear();
        display->Draw(image.data(), 0, 0, 320, 240, 0, 0, 8, 2, 0, 1, nullptr, nullptr, nullptr, nullptr);
        std::vector<std::string> got;
        for (const auto& t : texts(window.ops)) got.push_back(t.text);
        // The three empty site lines and the null texts draw nothing, so the list begins with the
        // single site line and any heading follows directly.
        std::vector<std::string> want = {"S"};
        want.insert(want.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(got, want) << "kind " << int(c.kind);
    }
    display->Close();
}

TEST_F(Display, SignalLossFillsThePaneAndRecoveryRepaintsItsKeptTexts) {
    for (uint8_t kind : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind));
        // The kind is fixed at creation, so each round needs its own object, and the round's
        // closing destroy makes room for the next create.
        create(kind);
        _DisplaySetSignalLossText("Video Loss", kLoss);
        const int point[2] = {1, 2};
        _DisplaySetFull(1, 0, 0, point, 0);
        const RECT r = panes(4)[5];
        // Fills the pane's kept image and texts, which the recovery step later has to bring back.
        draw(r, 5, "CAM6", "REC", "352x240", "12:00:00");

        window.ops.clear();
        _DisplaySetSignalLoss(r.left, r.top, r.right, r.bottom, 5, 0, 0, 0, 0, 1, "Gate", "12:00:01");
        ASSERT_FALSE(window.ops.empty());
        EXPECT_EQ(window.ops[0].kind, DrawOp::Fill);
        EXPECT_EQ(window.ops[0].rect, r);
        EXPECT_EQ(window.ops[0].colour, 0xFF0000u);
        // For the pane (160,120)-(320,240) the notice lands at 80 + 160 - 65 = 175 and 60 + 120 -
        // 5 = 175, near the centre. Here the time is drawn once even in full mode, and kind 2
        // leaves it out.
        std::vector<Placed> want = {
            {(r.right - r.left) / 2 + r.left - 65, (r.bottom - r.top) / 2 + r.top - 5, "Video Loss", kLoss},
            {r.left + 5, r.bottom - 20, "Gate", kTitle}};
        if (kind != 2) want.push_back({(r.left + r.right) / 2 - 60, r.bottom - 40, "12:00:01", kTime});
        EXPECT_EQ(texts(window.ops), want);

        window.ops.clear();
        // With the lost flag at 0 the title and time arguments are not taken over. The title that
        // returns is "Gate", which the loss call stored in place of "CAM6".
        _DisplaySetSignalLoss(r.left, r.top, r.right, r.bottom, 5, 0, 0, 0, 0, 0, "ignored", "ignored");
        EXPECT_EQ(window.ops[0].kind, DrawOp::Fill);
        EXPECT_EQ(window.ops[0].colour, 0xFF00FFu);
        // Kind 2 redraws the last image before the kept texts.
        EXPECT_EQ(ofKind(window.ops, DrawOp::Image).size(), kind == 2 ? 1u : 0u);
        const auto back = texts(window.ops);
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(back[0], (Placed{r.left + 5, r.bottom - 20, "Gate", kTitle}));
        EXPECT_EQ(back[1].text, "REC");
        // Kind 2 did not store the time passed with the loss, so the one from the last draw comes
        // back.
        EXPECT_EQ(back.back().text, kind == 2 ? "12:00:00" : "12:00:01");
        EXPECT_EQ(back.size(), kind == 2 ? 4u : 5u);  // time twice in full mode outside kind 2
        _DisplayDestroy();
    }
}

TEST_F(Display, ImageIsDrawnBottomUpFromTheZoomPartAndKeptUnlessAsked) {
    create(2);
    // Two rows: black on top, white below.
    std::vector<uint8_t> img = {16, 128, 16, 128, 235, 128, 235, 128};
    window.ops.clear();
    ASSERT_EQ(_DisplayDraw(img.data(), 0, 0, 100, 100, 0, 0, 2, 2, 0, 1, nullptr, nullptr, nullptr, nullptr),
              1);
    auto shown = ofKind(window.ops, DrawOp::Image);
    ASSERT_EQ(shown.size(), 1u);
    // Luma 16 gives 0. Luma 235 gives 219 * 74 = 16206, which shifted right by 9 is 31 in each
    // field, or 0x7FFF. White comes first because the bottom row of the source is stored first.
    EXPECT_EQ(shown[0].pixels, (std::vector<uint16_t>{0x7FFF, 0x7FFF, 0, 0}));

    // A frame drawn with keep set leaves the kept one for repaints.
    draw({0, 0, 100, 100}, 0, nullptr, nullptr, nullptr, nullptr, 1);
    window.ops.clear();
    // With a null context the repaint goes to the display's own window. A width of 2 below shows
    // that the small frame was kept and not the 352x240 one.
    _DisplayEraseBkgnd(nullptr, 0, 0, 100, 100, 0, 0, 0, 0, 0);
    shown = ofKind(window.ops, DrawOp::Image);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].width, 2);
    EXPECT_EQ(shown[0].src, (oku::display::SourceRect{0, 0, 2, 2}));
    EXPECT_EQ(shown[0].pixels, (std::vector<uint16_t>{0x7FFF, 0x7FFF, 0, 0}));

    const int point[2] = {};
    _DisplaySetZoom(1, 100, 50, 420, 290, 0, 0, point, 0);
    window.ops.clear();
    draw({0, 0, 640, 480}, 0);
    // The zoom is given as corners but recorded as origin and size: 420 - 100 = 320 wide and 290 -
    // 50 = 240 high.
    EXPECT_EQ(ofKind(window.ops, DrawOp::Image)[0].src, (oku::display::SourceRect{100, 50, 320, 240}));
    _DisplaySetZoom(0, 0, 0, 0, 0, 0, 0, nullptr, 0);
    window.ops.clear();
    draw({0, 0, 640, 480}, 0);
    EXPECT_EQ(ofKind(window.ops, DrawOp::Image)[0].src, (oku::display::SourceRect{0, 0, 352, 240}));

    // An EraseBkgnd with its own device context draws there, not into the window.
    RecordingWindow dc;
    window.ops.clear();
    _DisplayEraseBkgnd(&dc, 0, 0, 100, 100, 0, 0, 0, 0, 0);
    EXPECT_TRUE(window.ops.empty());
    EXPECT_EQ(ofKind(dc.ops, DrawOp::Image).size(), 1u);
}

TEST_F(Display, DragRectangleFastImageNoticeAndClearPart) {
    create(1);
    _DisplaySetDragLine(1, 10, 20, 110, 220);
    window.ops.clear();
    draw({0, 0, 320, 240}, 0);
    auto frames = ofKind(window.ops, DrawOp::Frame);
    ASSERT_EQ(frames.size(), 1u);
    // The frame's left and top move in by one while right and bottom stay as given.
    EXPECT_EQ(frames[0].rect, (RECT{11, 21, 110, 220}));
    EXPECT_EQ(frames[0].colour, 0x0000FFu);
    EXPECT_EQ(frames[0].penWidth, 2);
    _DisplaySetDragLine(0, 10, 20, 110, 220);
    window.ops.clear();
    draw({0, 0, 320, 240}, 0);
    EXPECT_TRUE(ofKind(window.ops, DrawOp::Frame).empty());

    _DisplaySetFastImageText("Fast Image", 7);
    window.ops.clear();
    _DisplaySetFastImage(320, 240, 640, 480, 0, 0, 0, 0, 0, 0, 0);
    // One fill, three outline texts and the coloured text. This notice has no upper-left outline,
    // so texts(), which demands four, cannot be used and the operations are checked one by one.
    ASSERT_EQ(window.ops.size(), 5u);
    EXPECT_EQ(window.ops[0].rect, (RECT{320, 240, 640, 480}));
    EXPECT_EQ(window.ops[0].colour, 0u);
    const int x = 160 + 320 - 40, y = 120 + 240 - 5;
    const std::pair<int, int> at[] = {{x - 1, y + 1}, {x + 1, y - 1}, {x + 1, y + 1}, {x, y}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(window.ops[1 + i].x, at[i].first);
        EXPECT_EQ(window.ops[1 + i].y, at[i].second);
        EXPECT_EQ(window.ops[1 + i].text, "Fast Image");
        EXPECT_EQ(window.ops[1 + i].colour, i == 3 ? 0x0000FFu : 0u);
    }

    window.ops.clear();
    _DisplayClearPart(1, 2, 3, 4, 0, 0, 0, 0, 0, 0x00FF00);
    ASSERT_EQ(window.ops.size(), 1u);
    EXPECT_EQ(window.ops[0].rect, (RECT{1, 2, 3, 4}));
}

TEST_F(Display, SizesCamerasAndTextsAreCheckedAgainstTheirBuffers) {
    create(1);
    auto big = grey(1024, 608);  // 1,245,184 bytes as RGB555: just over the buffers
    window.ops.clear();
    EXPECT_EQ(
        _DisplayDraw(big.data(), 0, 0, 10, 10, 0, 0, 1024, 608, 0, 1, nullptr, nullptr, nullptr, nullptr), 0);
    // One row fewer needs 1024 * 607 * 2 = 1,243,136 bytes and fits, so this pair of calls
    // brackets the limit.
    EXPECT_EQ(
        _DisplayDraw(big.data(), 0, 0, 10, 10, 0, 0, 1024, 607, 0, 1, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(
        _DisplayDraw(big.data(), 0, 0, 10, 10, 0, 0, 351, 240, 0, 1, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(_DisplayDraw(big.data(), 0, 0, 10, 10, 0, 0, 0, 240, 0, 1, nullptr, nullptr, nullptr, nullptr),
              0);
    // The pixel count is 2 to the 32nd, which would wrap to 0 in 32-bit arithmetic and slip past a
    // size check. The call must refuse before reading, since the source holds only 1024x608
    // pixels.
    EXPECT_EQ(
        _DisplayDraw(big.data(), 0, 0, 10, 10, 0, 0, 65536, 65536, 0, 1, nullptr, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(_DisplayDraw(nullptr, 0, 0, 10, 10, 0, 0, 352, 240, 0, 1, nullptr, nullptr, nullptr, nullptr),
              0);
    // Camera 16 is the first number past the valid range of 0 to 15.
    EXPECT_EQ(draw({0, 0, 10, 10}, 16, "X"), 0);
    // Successful draws above have already recorded operations, so the refused calls are checked
    // against this count and not against zero.
    const size_t drawn = window.ops.size();
    _DisplaySetSignalLoss(0, 0, 10, 10, 16, 0, 0, 0, 0, 1, "X", "X");
    _DisplayEraseBkgnd(nullptr, 0, 0, 10, 10, 200, 0, 0, 0, 0);
    EXPECT_EQ(window.ops.size(), drawn);

    // Long texts are cut to their slots, never through a two-byte character.
    std::string longTitle(126, 'a');
    // The title is 130 bytes long. A plain cut at 127 would keep the first half of a two-byte
    // character, so the text has to end at 126.
    longTitle += "\xB0\xA1\xB0\xA1";  // two Korean characters across the 127-byte limit
    std::string longStatus(40, 'S');
    window.ops.clear();
    draw({0, 0, 320, 240}, 15, longTitle.c_str(), longStatus.c_str());
    const auto t = texts(window.ops);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0].text, std::string(126, 'a'));
    EXPECT_EQ(t[1].text, std::string(15, 'S'));
}

TEST_F(Display, ActiveWindowIsSharedThroughTheRuntimeFolderAndReclaimedWhenGone) {
    EXPECT_EQ(_DisplayGetActivateCheck(), 0);  // no display window yet
    create(1);
    // Creating the display already claims the screen, without a separate activate call.
    EXPECT_EQ(oku::display::readActiveWindow(), window.handle());
    EXPECT_EQ(_DisplayGetActivateCheck(), 1);
    struct stat st {};
    ASSERT_EQ(::stat((oku::runtimeDir() / "display-active").c_str(), &st), 0);
    // The record may be read and written by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    {
        // The inner scope sets this window's lifetime: leaving it makes the recorded handle refer
        // to a window that is gone.
        RecordingWindow other;  // another program's display window
        // A zero flag claims nothing, so the fixture's window stays active.
        _DisplayActivate(0, &other);
        EXPECT_EQ(_DisplayGetActivateCheck(), 1);
        _DisplayActivate(1, &other);
        EXPECT_EQ(_DisplayGetActivateCheck(), 0);
        EXPECT_EQ(_DisplayGetActivateCheck(), 0);  // still there: it keeps the screen
        EXPECT_EQ(oku::display::readActiveWindow(), other.handle());
    }
    // The call that takes over still answers 0, and only the next one reports 1. A caller must
    // therefore ask again after a takeover.
    EXPECT_EQ(_DisplayGetActivateCheck(), 0);  // gone: this window takes over
    EXPECT_EQ(_DisplayGetActivateCheck(), 1);

    // A damaged record counts as no window and is replaced.
    std::ofstream(oku::runtimeDir() / "display-active") << "garbage";
    EXPECT_EQ(oku::display::readActiveWindow(), 0u);
    EXPECT_EQ(_DisplayGetActivateCheck(), 0);
    EXPECT_EQ(_DisplayGetActivateCheck(), 1);
}
