// The motion page without widgets: the area control's mouse rules (event sequences to area records),
// the page's blocks and the bytes it writes back, and the preview's measure of motion between two
// pictures of a moving block.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/core/MotionPageCore.h"
#include "client/core/MotionPreview.h"
#include "common/core/RecorderConfigLayout.h"
#include "platform/Thread.h"

using namespace oku::client;
using motion::AreaRect;
using motion::MotionAreaModel;
using motion::MotionAreaSet;

namespace {

MotionAreaSet Set(std::initializer_list<AreaRect> areas, int count = -1) {
    MotionAreaSet s;
    int i = 0;
    for (const AreaRect& r : areas) s.SetArea(i++, r);
    s.count = count < 0 ? i : count;
    return s;
}

std::vector<AreaRect> Records(const MotionAreaSet& s) {
    std::vector<AreaRect> out;
    for (int i = 0; i < motion::kMaxAreas; ++i) out.push_back(s.Area(i));
    return out;
}

// ---- the area control's mouse rules --------------------------------------------------------------------

struct MouseEvent {
    char kind;  // 'd' press, 'm' move with the left button alone, 'k' move with a key held too, 'u' release
    int x = 0, y = 0;
};

struct MouseCase {
    const char* what;
    MotionAreaSet start;  // pixels; may hold stale entries past its count
    int mode;
    int editEnabled;
    std::vector<MouseEvent> events;
    MotionAreaSet expect;
};

TEST(MotionAreaControl, MouseSequencesGiveTheseAreaRecords) {
    const AreaRect a{20, 20, 60, 60}, b{100, 40, 140, 80}, c{200, 100, 260, 200};
    MotionAreaSet full;
    for (int i = 0; i < 16; ++i) full.SetArea(i, {i * 20, 0, i * 20 + 10, 10});
    full.count = 16;
    const std::vector<MouseCase> cases = {
        {"a drag up and left is stored ordered",
         {},
         1,
         1,
         {{'d', 10, 10}, {'m', 5, 20}, {'m', 2, 30}, {'u'}},
         Set({{2, 10, 10, 30}})},
        {"a click without a move adds nothing", {}, 1, 1, {{'d', 10, 10}, {'u'}}, {}},
        {"moves with a key held do not drag", {}, 1, 1, {{'d', 10, 10}, {'k', 50, 50}, {'u'}}, {}},
        {"a plain move before the keyed one still counts",
         {},
         1,
         1,
         {{'d', 10, 10}, {'m', 30, 40}, {'k', 50, 50}, {'u'}},
         Set({{10, 10, 30, 40}})},
        {"a press inside an area starts nothing",
         Set({a}),
         1,
         1,
         {{'d', 30, 30}, {'m', 90, 90}, {'u'}},
         Set({a})},
        {"the area edge counts as inside", Set({a}), 1, 1, {{'d', 60, 60}, {'m', 90, 90}, {'u'}}, Set({a})},
        {"a second area is appended",
         Set({a}),
         1,
         1,
         {{'d', 70, 70}, {'m', 90, 100}, {'u'}},
         Set({a, {70, 70, 90, 100}})},
        {"adding is off without the enable", {}, 1, 0, {{'d', 10, 10}, {'m', 40, 40}, {'u'}}, {}},
        {"sixteen areas take no more", full, 1, 1, {{'d', 300, 200}, {'m', 340, 230}, {'u'}}, full},
        {"a drag leaving the control ends at its edge",
         {},
         1,
         1,
         {{'d', 300, 200}, {'m', 500, -40}, {'u'}},
         Set({{300, 0, 352, 200}})},
        // Stale entries past the count are gone once the areas are set: they neither block a new area
        // nor are deleted.
        {"a stale entry does not block adding",
         Set({a, b}, 1),
         1,
         1,
         {{'d', 120, 60}, {'m', 130, 70}, {'u'}},
         Set({a, {120, 60, 130, 70}})},
        {"a stale entry is not deleted", Set({a, b}, 1), 2, 0, {{'d', 120, 60}, {'u'}}, Set({a})},
        {"deleting the second of three", Set({a, b, c}), 2, 0, {{'d', 120, 60}, {'u'}}, Set({a, c})},
        {"a delete click outside every area removes nothing",
         Set({a, b}),
         2,
         1,
         {{'d', 300, 10}, {'u'}},
         Set({a, b})},
        {"delete mode draws nothing", Set({a}), 2, 1, {{'d', 100, 100}, {'m', 150, 150}, {'u'}}, Set({a})},
    };
    for (const MouseCase& t : cases) {
        SCOPED_TRACE(t.what);
        MotionAreaModel m;
        m.SetBounds(352, 240);
        m.SetAreas(t.start);
        m.m_nMode = t.mode;
        m.m_bEditEnabled = t.editEnabled;
        for (const MouseEvent& e : t.events) {
            if (e.kind == 'd') m.LButtonDown(e.x, e.y);
            if (e.kind == 'm' || e.kind == 'k') m.MouseMove(e.x, e.y, e.kind == 'm');
            if (e.kind == 'u') m.LButtonUp();
        }
        EXPECT_EQ(m.Areas().count, t.expect.count);
        EXPECT_EQ(Records(m.Areas()), Records(t.expect));
        EXPECT_FALSE(m.DragFrame());
    }
}

TEST(MotionAreaControl, DragShowsItsFrameAndAnUnfinishedDragIsNeverAppendedLater) {
    MotionAreaModel m;
    m.m_nMode = motion::kModeAdd;
    m.m_bEditEnabled = 1;
    m.LButtonDown(10, 10);
    m.MouseMove(40, 30, true);
    ASSERT_TRUE(m.DragFrame());
    EXPECT_EQ(*m.DragFrame(), (AreaRect{10, 10, 40, 30}));
    // The page switched to delete mode before the release: nothing appended, and a later plain click
    // in add mode does not append the old drag either.
    m.m_nMode = motion::kModeDelete;
    EXPECT_FALSE(m.LButtonUp());
    m.m_nMode = motion::kModeAdd;
    m.LButtonDown(100, 100);
    EXPECT_FALSE(m.LButtonUp());
    EXPECT_EQ(m.Areas().count, 0);
}

TEST(MotionAreaControl, PixelsAndCellsConvert) {
    MotionAreaModel m;
    m.SetAreas(Set({{0, 0, 352, 240}, {-3, 5, 9, 13}}));
    MotionAreaSet cells;
    m.GetAreas(cells);
    EXPECT_EQ(cells.count, 2);
    EXPECT_EQ(cells.Area(0), (AreaRect{0, 0, 88, 60}));
    EXPECT_EQ(cells.Area(1), (AreaRect{-1, 1, 2, 3}));
    // Bottoms of the last cell row of a 240- or 288-line picture reach its last line.
    const auto px = motion::CellsToPixels(Set({{1, 2, 3, 58}, {0, 0, 4, 70}, {0, 0, 4, 59}}));
    EXPECT_EQ(px.Area(0), (AreaRect{4, 8, 12, 240}));
    EXPECT_EQ(px.Area(1), (AreaRect{0, 0, 16, 288}));
    EXPECT_EQ(px.Area(2), (AreaRect{0, 0, 16, 236}));
}

// ---- the page's blocks ---------------------------------------------------------------------------------

namespace mb = setup::motion_block;
using oku::RecorderConfig;

size_t BlockAt(int camera, size_t offset) {
    return size_t(camera) * oku::kCameraRecordSize + oku::camera_record::kMotionBlock + offset;
}

std::unique_ptr<RecorderConfig> Recorder() {
    auto c = std::make_unique<RecorderConfig>();
    for (size_t i = 0; i < c->cameras.size(); ++i) c->cameras[i] = uint8_t(i * 5 + 1);
    for (int n = 0; n < 16; ++n) {
        std::fill_n(&c->cameras[BlockAt(n, mb::kAreaCount)], mb::kEditedSize - 1, uint8_t(0));
        c->cameras[BlockAt(n, mb::kRate)] = 50;
        c->cameras[BlockAt(n, mb::kSensitivity)] = 3;
    }
    c->cameras[BlockAt(0, mb::kSameSetting)] = 0;
    // Camera 2: three areas, the third to the last cell row of a 240-line picture.
    auto b = c->camera(1).field(oku::camera_record::kMotionBlock, oku::camera_record::kMotionBlockSize);
    b[mb::kAreaCount] = 3;
    const uint8_t edges[3][4] = {{1, 1, 10, 10}, {20, 5, 30, 15}, {40, 50, 88, 58}};
    for (size_t j = 0; j < 3; ++j) {
        b[mb::kLeft + j] = edges[j][0], b[mb::kTop + j] = edges[j][1];
        b[mb::kRight + j] = edges[j][2], b[mb::kBottom + j] = edges[j][3];
    }
    // A stale fourth entry the recorder keeps past the count.
    b[mb::kLeft + 3] = 60, b[mb::kTop + 3] = 30, b[mb::kRight + 3] = 70, b[mb::kBottom + 3] = 40;
    return c;
}

// The offsets of section 2 where two configurations differ.
std::vector<size_t> Differ(const RecorderConfig& a, const RecorderConfig& b) {
    std::vector<size_t> out;
    for (size_t i = 0; i < a.cameras.size(); ++i)
        if (a.cameras[i] != b.cameras[i]) out.push_back(i);
    return out;
}

TEST(MotionPage, RangesLeaveTheOutputBytesAndOtherCamerasSameSettingByte) {
    setup::DvrMotionPageCore page;
    const auto ranges = page.Ranges();
    ASSERT_EQ(ranges.size(), 16u);
    EXPECT_EQ(ranges[0], (setup::ByteRange{1, 497, 68}));
    EXPECT_EQ(ranges[15], (setup::ByteRange{1, 15 * 1468 + 498, 67}));
    for (const auto& r : ranges) {
        const size_t record = r.offset % oku::kCameraRecordSize;
        EXPECT_LT(record + r.size, 565u + 1);  // never into bytes 565-570
    }
}

TEST(MotionPage, AreasComeBackAsStoredAndOnlyEditedBytesGoOut) {
    auto slot = Recorder();
    setup::DvrMotionPageCore page;
    page.CopyIn(*slot);
    page.Init();
    EXPECT_EQ(page.Areas(1).count, 3);
    EXPECT_EQ(page.Areas(1).Area(3), AreaRect{});  // the stale entry is not taken
    ASSERT_TRUE(page.SelectCamera(1));
    EXPECT_EQ(page.m_Area.Areas().Area(2), (AreaRect{160, 200, 352, 240}));
    EXPECT_FALSE(page.SelectCamera(1));
    page.KillActive();
    EXPECT_FALSE(page.Modified());  // looked at, not changed: nothing to send

    // One area drawn on camera 2 with the mouse, the sensitivity of camera 2 moved.
    page.SetAddMode(true);
    page.m_Area.LButtonDown(200, 20);
    page.m_Area.MouseMove(240, 60, true);
    page.m_Area.LButtonUp();
    EXPECT_TRUE(page.SetSensitivity(5));
    page.KillActive();
    EXPECT_TRUE(page.Modified());
    setup::RecorderPage* pages[] = {&page};
    const auto before = std::make_unique<RecorderConfig>(*slot);
    const auto w = setup::WriteBackPages(pages, *slot);
    EXPECT_EQ(w.sections, oku::kSendCameras);
    EXPECT_EQ(w.flags.bytes, (std::array<uint8_t, 7>{0, 0, 1, 0, 0, 0, 0}));
    // Count, sensitivity, the fourth entry's four edges, and the third's bottom, shown as the last
    // line of the picture: 58 cells come back as 60.
    EXPECT_EQ(
        Differ(*before, *slot),
        (std::vector<size_t>{BlockAt(1, mb::kAreaCount), BlockAt(1, mb::kSensitivity),
                             BlockAt(1, mb::kLeft + 3), BlockAt(1, mb::kTop + 3), BlockAt(1, mb::kRight + 3),
                             BlockAt(1, mb::kBottom + 2), BlockAt(1, mb::kBottom + 3)}));
    EXPECT_EQ(slot->cameras[BlockAt(1, mb::kBottom + 2)], 60);
    EXPECT_EQ(slot->cameras[BlockAt(1, mb::kLeft + 3)], 50);
    EXPECT_EQ(slot->cameras[BlockAt(1, mb::kBottom + 3)], 15);
}

TEST(MotionPage, SameSettingCarriesValuesAndAreasToEveryCamera) {
    auto slot = Recorder();
    setup::DvrMotionPageCore page;
    page.CopyIn(*slot);
    page.Init();
    // Camera 5 had more areas than camera 2: its entries past the new count are zeroed.
    page.SelectCamera(4);
    page.AddAll(352, 232);
    EXPECT_EQ(page.m_Area.Areas().Area(0), (AreaRect{0, 0, 352, 240}));
    page.SelectCamera(1);
    page.SetSameSetting(true);
    EXPECT_EQ(slot->cameras[BlockAt(0, mb::kSameSetting)], 0);  // the slot's own copy is untouched
    EXPECT_EQ(page.Copy().cameras[BlockAt(0, mb::kSameSetting)], 1);
    page.SetRatePosition(1);  // the left end: rate 100
    page.SetSensitivity(2);
    page.DeleteAll();
    page.SelectCamera(2);
    EXPECT_EQ(page.Areas(4).count, 0);
    page.AddAll(352, 240);
    page.KillActive();
    for (int n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(page.Rate(n), 100);
        EXPECT_EQ(page.Sensitivity(n), 2);
        EXPECT_EQ(page.Copy().cameras[BlockAt(n, mb::kAreaCount)], 1);
        EXPECT_EQ(page.Copy().cameras[BlockAt(n, mb::kRight)], 88);
        EXPECT_EQ(page.Copy().cameras[BlockAt(n, mb::kBottom)], 60);
        EXPECT_EQ(page.Copy().cameras[BlockAt(n, mb::kLeft + 3)], 0);
    }
    EXPECT_EQ(page.Copy().cameras[BlockAt(3, mb::kSameSetting)], slot->cameras[BlockAt(3, mb::kSameSetting)]);
}

TEST(MotionPage, StoredValuesOutOfRangeAreShownClamped) {
    auto slot = Recorder();
    auto b = slot->camera(6).field(oku::camera_record::kMotionBlock, oku::camera_record::kMotionBlockSize);
    b[mb::kAreaCount] = 40;
    b[mb::kRate] = 0;
    b[mb::kSensitivity] = 9;
    setup::DvrMotionPageCore page;
    page.CopyIn(*slot);
    page.Init();
    EXPECT_EQ(page.Areas(6).count, 16);
    EXPECT_EQ(page.Rate(6), 1);
    EXPECT_EQ(page.Sensitivity(6), 5);
}

TEST(MotionPage, SizesAndCamerasByModel) {
    EXPECT_EQ(setup::MotionAreaWidth(0x50006100), 320);
    EXPECT_EQ(setup::MotionAreaWidth(0x40000000), 360);
    EXPECT_EQ(setup::MotionAreaWidth(0x10001100), 352);
    EXPECT_EQ(setup::MotionPreviewSize(0x10001100, 1, true), (setup::PreviewSize{704, 288}));
    EXPECT_EQ(setup::MotionPreviewSize(0x30000200, 0, true), (setup::PreviewSize{352, 282}));
    EXPECT_EQ(setup::MotionPreviewSize(0x40000000, 1, true), (setup::PreviewSize{720, 240}));
    EXPECT_EQ(setup::MotionPreviewSize(0x20000100, 1, false), (setup::PreviewSize{640, 240}));
    EXPECT_EQ(setup::MotionPreviewSize(0x99999999, 1, true), (setup::PreviewSize{352, 240}));
    EXPECT_TRUE(setup::MotionCameraOffered(0x10001200, 0, 0, 3));
    EXPECT_FALSE(setup::MotionCameraOffered(0x10001200, 1, 1, 1));
    EXPECT_TRUE(setup::MotionCameraOffered(0x10001100, 5, 1, 1));
    EXPECT_FALSE(setup::MotionCameraOffered(0x10001100, 5, 1, 2));
    EXPECT_FALSE(setup::MotionCameraOffered(0x10001100, 5, 0, 1));
}

// ---- the preview's measure -----------------------------------------------------------------------------

using Clock = motion::MotionPreview::Clock;
constexpr int kW = 352, kH = 240;

// A flat grey YUY2 picture with a 32 x 32 block of luma `luma` whose left edge is at x.
std::vector<uint8_t> Picture(int x, int luma, int width = kW, int height = kH) {
    std::vector<uint8_t> p(size_t(width) * size_t(height) * 2, 128);
    for (int y = 96; y < 128 && y < height; ++y)
        for (int i = x; i < x + 32 && i < width; ++i)
            p[(size_t(y) * size_t(width) + size_t(i)) * 2] = uint8_t(luma);
    return p;
}

struct Fed {
    motion::MotionPreview::Outcome outcome;
    motion::MotionDelivery delivery;
    bool delivered = false;
};

Fed Feed(motion::MotionPreview& p, const std::vector<uint8_t>& picture, Clock::time_point t, int camera = 0,
         int width = kW, int height = kH, uint8_t resolution = 0) {
    Fed f;
    f.outcome = p.OnMotionFrame(picture.data(), picture.size(), width, height, camera, false, 0x10001100,
                                resolution, t);
    f.delivered = p.TakeDelivery(f.delivery);
    return f;
}

// Cells of the mask that fired, as "column,row" ranges: first and last column and row.
std::string Fired(const motion::MotionDelivery& d) {
    int c0 = 99, c1 = -1, r0 = 99, r1 = -1, n = 0;
    for (int r = 0; r < motion::kMaskRows; ++r)
        for (int c = 0; c < motion::kMaskColumns; ++c)
            if (d.mask[size_t(r * motion::kMaskColumns + c)]) {
                ++n;
                c0 = std::min(c0, c), c1 = std::max(c1, c), r0 = std::min(r0, r), r1 = std::max(r1, r);
            }
    if (!n) return "none";
    return std::to_string(n) + " cells " + std::to_string(c0) + "-" + std::to_string(c1) + " x " +
           std::to_string(r0) + "-" + std::to_string(r1);
}

TEST(MotionPreview, MovingBlockFiresTheCellsItLeftAndEnteredByItsContrast) {
    // The block steps from x 64 to x 96: cells 16-23 and 24-31 of rows 24-31 change, if the change of
    // their luma / 8 reaches the sensitivity's threshold (14, 11, 8, 5, 2 for 1-5).
    struct Case {
        int luma;
        int lowest;  // the lowest sensitivity that fires
    };
    const Case cases[] = {{144, 5}, {168, 4}, {192, 3}, {216, 2}, {240, 1}, {136, 6}};
    const AreaRect whole{0, 0, 88, 60};
    for (const Case& c : cases) {
        for (int s = 1; s <= 5; ++s) {
            SCOPED_TRACE("luma " + std::to_string(c.luma) + " sensitivity " + std::to_string(s));
            motion::MotionPreview p;
            p.Init(false);
            p.SetCamera(0);
            p.SetAreas(1, &whole);
            p.SetSensitivity(s);
            p.SetRate(1);
            p.StartTest();
            const auto t0 = Clock::now();
            EXPECT_FALSE(Feed(p, Picture(64, c.luma), t0).delivered);  // primes only
            const Fed f = Feed(p, Picture(96, c.luma), t0 + std::chrono::milliseconds(200));
            ASSERT_TRUE(f.delivered);
            EXPECT_TRUE(f.delivery.withMask);
            const bool fires = s >= c.lowest;
            EXPECT_EQ(Fired(f.delivery), fires ? "128 cells 16-31 x 24-31" : "none");
            EXPECT_EQ(f.delivery.detected, fires ? 1 : 0);
            EXPECT_EQ(f.outcome.beep, fires);
        }
    }
}

TEST(MotionPreview, EachAreasShareOfChangedCellsMeetsTheRate) {
    const auto t0 = Clock::now();
    struct Case {
        const char* what;
        std::vector<AreaRect> areas;
        int rate;
        bool detected;
    };
    // The step changes 64 cells in 16-23 x 24-31 and 64 in 24-31 x 24-31.
    const std::vector<Case> cases = {
        {"whole picture, 128 of 5280 cells: 24 per mille", {{0, 0, 88, 60}}, 24, true},
        {"whole picture, rate 25", {{0, 0, 88, 60}}, 25, false},
        {"the second of three areas reaches its rate",
         {{60, 0, 88, 10}, {16, 24, 24, 32}, {0, 0, 0, 0}},
         100,
         true},
        {"half an area", {{8, 24, 24, 32}}, 500, true},
        {"half an area, rate above", {{8, 24, 24, 32}}, 501, false},
        {"an area of no size with rate 0", {{5, 5, 5, 9}}, 0, true},
        {"an area of no size with rate 1", {{5, 5, 5, 9}}, 1, false},
        {"no areas", {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        motion::MotionPreview p;
        p.Init(false);
        p.SetAreas(int(c.areas.size()), c.areas.data());
        p.SetSensitivity(3);
        p.SetRate(c.rate);
        p.StartTest();
        Feed(p, Picture(64, 240), t0);
        const Fed f = Feed(p, Picture(96, 240), t0 + std::chrono::milliseconds(250));
        ASSERT_TRUE(f.delivered);
        EXPECT_EQ(f.outcome.detected, c.detected);
        EXPECT_EQ(f.outcome.beep, c.detected);
    }
}

TEST(MotionPreview, ViewGivesOneStillPictureAndTestsArePacedAndPrimed) {
    motion::MotionPreview p;
    p.Init(true);
    EXPECT_EQ(p.Rows(), 72);
    p.SetCamera(3);
    const auto t0 = Clock::now();
    const auto still = Picture(10, 200);
    EXPECT_FALSE(Feed(p, still, t0, 3).delivered);  // nothing asked for yet
    p.StartView();
    EXPECT_TRUE(p.Wants(3));
    EXPECT_FALSE(p.Wants(2));
    EXPECT_FALSE(Feed(p, still, t0, 2).delivered);  // another camera's pictures are not looked at
    const Fed view = Feed(p, still, t0, 3);
    ASSERT_TRUE(view.delivered);
    EXPECT_TRUE(view.outcome.tell);
    EXPECT_FALSE(view.delivery.withMask);
    EXPECT_EQ(view.delivery.detected, 0);
    EXPECT_EQ(view.delivery.image, still);
    EXPECT_FALSE(p.Wants(3));
    EXPECT_FALSE(Feed(p, still, t0, 3).delivered);  // once only

    // A test compares nothing older than its own first picture, and looks at most every 200 ms.
    const AreaRect whole{0, 0, 88, 60};
    p.SetAreas(1, &whole);
    p.SetSensitivity(5);
    p.SetRate(1);
    p.StartTest();
    const auto t1 = t0 + std::chrono::seconds(5);
    EXPECT_FALSE(Feed(p, Picture(64, 240), t1, 3).delivered);
    EXPECT_FALSE(Feed(p, Picture(96, 240), t1 + std::chrono::milliseconds(199), 3).delivered);
    EXPECT_TRUE(Feed(p, Picture(96, 240), t1 + std::chrono::milliseconds(200), 3).delivery.detected);
    const Fed same = Feed(p, Picture(96, 240), t1 + std::chrono::milliseconds(400), 3);
    ASSERT_TRUE(same.delivered);
    EXPECT_EQ(Fired(same.delivery), "none");  // the mask is clear between deliveries
    // Areas are the preview's own copy: what the caller's array holds later does not matter.
    AreaRect later{0, 0, 1, 1};
    p.SetAreas(1, &later);
    later = whole;
    p.Stop();
    EXPECT_FALSE(Feed(p, Picture(64, 240), t1 + std::chrono::seconds(1), 3).delivered);
}

TEST(MotionPreview, GridFollowsThePictureAndStaysInsideItsBuffers) {
    const auto t0 = Clock::now();
    struct Case {
        int width, height;
        uint8_t resolution;
        int columns, rows;
    };
    const Case cases[] = {{704, 240, 1, 88, 60},
                          {352, 288, 0, 88, 72},
                          {704, 480, 2, 88, 60},
                          {720, 576, 0, 90, 72},
                          {16, 8, 0, 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        motion::MotionPreview p;
        p.Init(false);
        p.StartTest();
        const std::vector<uint8_t> flat(size_t(c.width) * size_t(c.height) * 2, 100);
        const auto r = p.OnMotionFrame(flat.data(), flat.size(), c.width, c.height, 0, false, 0x10001100,
                                       c.resolution, t0);
        EXPECT_FALSE(r.tell);
        EXPECT_EQ(p.Columns(), c.columns);
        EXPECT_EQ(p.Rows(), c.rows);
    }
    // A picture shorter than its stated size is refused.
    motion::MotionPreview p;
    p.StartView();
    const std::vector<uint8_t> shortPicture(100);
    EXPECT_FALSE(
        p.OnMotionFrame(shortPicture.data(), shortPicture.size(), 352, 240, 0, false, 0x10001100, 0, t0)
            .tell);
    EXPECT_EQ(motion::MotionThreshold(9), 2);
    EXPECT_EQ(motion::MotionThreshold(-1), 0);

    // A picture of another size mid-test (the recorder's speed changed) is compared with nothing older:
    // its cells lie elsewhere in the samples.
    motion::MotionPreview q;
    const AreaRect whole{0, 0, 88, 60};
    q.SetAreas(1, &whole);
    q.SetSensitivity(5);
    q.SetRate(1);
    q.StartTest();
    const auto feed = [&](const std::vector<uint8_t>& picture, int width, int ms) {
        return q.OnMotionFrame(picture.data(), picture.size(), width, kH, 0, false, 0, 1,
                               t0 + std::chrono::milliseconds(ms));
    };
    feed(Picture(64, 240, 704), 704, 0);
    const auto resized = feed(Picture(64, 240), kW, 200);
    EXPECT_FALSE(resized.detected);
    EXPECT_FALSE(resized.tell);
    EXPECT_TRUE(feed(Picture(96, 240), kW, 400).detected);
}

}  // namespace

namespace {

// The decoding thread feeds pictures while the window's thread edits what the test runs with and takes
// what is shown: no picture is lost half-written and nothing is shared unguarded.
TEST(MotionPreview, PicturesAndThePagesCallsMeetOnDifferentThreads) {
    motion::MotionPreview p;
    p.Init(false);
    p.StartTest();
    std::atomic<bool> stop{false};
    std::atomic<int> detected{0};
    const auto a = Picture(64, 240), b = Picture(96, 240);
    std::thread feeder = oku::startThread("motion-feed", [&] {
        auto t = Clock::now();
        for (int i = 0; !stop.load(); ++i) {
            t += std::chrono::milliseconds(200);
            const auto& pic = i % 2 ? b : a;
            if (p.OnMotionFrame(pic.data(), pic.size(), kW, kH, 0, false, 0x10001100, 0, t).detected)
                ++detected;
        }
    });
    motion::MotionDelivery d;
    int taken = 0;
    for (int i = 0; i < 300 || taken == 0 || detected.load() == 0; ++i) {
        AreaRect areas[2] = {{0, 0, 88, 60}, {i % 80, 0, i % 80 + 8, 60}};
        p.SetAreas(1 + i % 2, areas);
        p.SetSensitivity(1 + i % 5);
        p.SetRate(1 + i % 100);
        if (p.TakeDelivery(d)) {
            ++taken;
            EXPECT_EQ(d.image.size(), size_t(kW) * kH * 2);
        }
    }
    stop = true;
    feeder.join();
    EXPECT_GT(taken, 0);
    EXPECT_GT(detected.load(), 0);
}

}  // namespace
