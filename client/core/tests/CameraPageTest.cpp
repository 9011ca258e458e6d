// The recorder camera page without widgets: the record schedule's cells and drag selection, the
// page's lists by model, each control writing exactly its bytes (and the same-setting rule copying
// them to the other cameras), stored values outside a list, and the dialogs' results going back.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "client/core/DvrCameraPageCore.h"
#include "client/core/RecordSchedule.h"

using namespace oku::client::setup;
using namespace oku::client::schedule;
using oku::RecorderConfig;
using Core = DvrCameraPageCore;
namespace cam = oku::camera_record;
namespace sys = oku::dvr_system;

namespace {

constexpr size_t kRec = oku::kCameraRecordSize;

std::string Skin(int id) {
    switch (id) {
        case 124:
            return "Highest";
        case 126:
            return "Standard";
        case 128:
            return "Lowest";
        default:
            return "?";
    }
}

// Offsets of `after` that differ from `before`.
std::vector<size_t> Diff(std::span<const uint8_t> before, std::span<const uint8_t> after) {
    std::vector<size_t> out;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i]) out.push_back(i);
    return out;
}

std::vector<size_t> Span(size_t first, size_t last) {
    std::vector<size_t> v(last - first + 1);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// A recorder of four cameras in use, each recording at resolution 1, quality 2, 7 fps, 3 pre and 4
// post frames, continuously all week; its other bytes a pattern.
std::unique_ptr<RecorderConfig> Sample(uint8_t videoStandard = 0) {
    auto c = std::make_unique<RecorderConfig>();
    for (size_t i = 0; i < c->cameras.size(); ++i) c->cameras[i] = uint8_t(i * 3 + 1);
    c->systemConfig().setU8(sys::kVideoStandard, videoStandard);
    c->systemConfig().setU8(sys::kCompression, 0);
    c->systemConfig().setU8(sys::kUvvUse, 0);
    for (int n = 0; n < 16; ++n) {
        auto r = c->camera(n);
        r.setText(cam::kTitle, cam::kTitleSize, "CAM");
        r.setU8(cam::kInUse, n < 4);
        const uint8_t recording[] = {1, 2, 7, 3, 4};
        for (size_t i = 0; i < 5; ++i) r.setU8(cam::kRecording + i, recording[i]);
        for (size_t h = 0; h < 168; ++h) r.setU8(cam::kSchedule + h, kContinuous);
        r.setU8(cam::kPtz, 0);
        r.setU8(cam::kPtz + 1, 1);
    }
    c->camera(0).setU8(cam::kSameForAll, 0);
    return c;
}

struct Page {
    explicit Page(const RecorderConfig& slot, Core::Slot s = {0x10001100, 1, 16}) {
        core.CopyIn(slot);
        core.Configure(s, Skin);
    }
    std::span<const uint8_t> Cameras() const { return core.Copy().section(oku::kTagCameras); }
    Core core;
};

// ---- the schedule model ----------------------------------------------------------------------------

TEST(RecordSchedule, DragSetsExactlyTheHourCellsItCovers) {
    struct Case {
        int pressRow, pressColumn, dragRow, dragColumn;
        int firstDay, lastDay, firstHour, lastHour;  // the cells set; firstDay -1: none
    };
    const Case cases[] = {
        {2, 9, 2, 18, 1, 1, 8, 17},     // Monday 08:00-17:00
        {7, 24, 1, 1, 0, 6, 0, 23},     // the whole week, dragged backwards
        {3, 5, 5, 5, 2, 4, 4, 4},       // one hour over three days
        {0, 0, 2, 3, 0, 1, 0, 2},       // from the corner heading: the hour cells only
        {0, 4, 0, 10, -1, 0, 0, 0},     // along the hour heading: no hour cell
        {1, 0, 7, 0, -1, 0, 0, 0},      // along the day heading: none
        {6, 20, 12, 40, 5, 6, 19, 23},  // dragged out past the grid
    };
    for (const Case& c : cases) {
        std::array<uint8_t, kCells> week{};
        week.fill(kWatch);
        CellSelection s;
        s.Press(c.pressRow, c.pressColumn);
        s.DragTo(c.dragRow, c.dragColumn);
        s.Release();
        s.DragTo(1, 1);  // no longer dragging: the block stays
        WeekSchedule w(week);
        const int n = w.Set(s.Range(), kMotion);
        std::vector<size_t> expected;
        if (c.firstDay >= 0)
            for (int d = c.firstDay; d <= c.lastDay; ++d)
                for (int h = c.firstHour; h <= c.lastHour; ++h) expected.push_back(size_t(d * kHours + h));
        std::array<uint8_t, kCells> before{};
        EXPECT_EQ(Diff(before, week), expected) << c.pressRow << "," << c.pressColumn;
        EXPECT_EQ(n, int(expected.size()));
        for (size_t i : expected) EXPECT_EQ(w.Mode(int(i) / kHours, int(i) % kHours), kMotion);
    }
    CellSelection none;
    std::array<uint8_t, kCells> week{};
    EXPECT_EQ(WeekSchedule(week).Set(none.Range(), kMotion), 0);  // nothing selected: nothing set
}

TEST(RecordSchedule, EventModesFollowUvvUseAndEveryModeHasItsLook) {
    std::array<uint8_t, kCells> week{};
    week[0] = kEvent;
    week[1] = kEventUvv;
    week[2] = 9;
    WeekSchedule w(week);
    EXPECT_TRUE(w.NormaliseEvents(true));
    EXPECT_EQ(week[0], kEventUvv);
    EXPECT_EQ(week[1], kEventUvv);
    EXPECT_FALSE(w.NormaliseEvents(true));
    EXPECT_TRUE(w.NormaliseEvents(false));
    EXPECT_EQ(week[0], kEvent);
    EXPECT_EQ(week[2], 9);  // no mode: left alone

    struct Look {
        uint8_t mode;
        const char* letter;
        Colour colour;
    };
    const Look looks[] = {{kWatch, "W", {255, 255, 255}},
                          {kMotion, "M", {51, 138, 95}},
                          {kEvent, "V", {152, 56, 36}},
                          {kPos, "P", {129, 129, 129}},
                          {kEventUvv, "E", {152, 56, 36}}};
    for (const Look& l : looks) {
        ModeLook m;
        ASSERT_TRUE(LookOf(l.mode, m));
        EXPECT_STREQ(m.letter, l.letter);
        EXPECT_EQ(m.colour, l.colour);
    }
    ModeLook m;
    EXPECT_FALSE(LookOf(8, m));
}

// ---- lists ------------------------------------------------------------------------------------------

TEST(CameraPage, ListsFollowModelVideoStandardAndCompression) {
    using V = std::vector<std::string>;
    EXPECT_EQ(CameraResolutions(0x40000000, false), (V{"360x288", "720x288", "720x576"}));
    EXPECT_EQ(CameraResolutions(0x40000000, true), (V{"360x240", "720x240", "720x480"}));
    EXPECT_EQ(CameraResolutions(0x50009480, false), (V{"320x240", "640x240", "640x480"}));
    EXPECT_EQ(CameraResolutions(0x30000000, true), (V{"320x240"}));
    EXPECT_EQ(CameraResolutions(0x30000200, false), (V{"352x282", "704x282", "704x564"}));
    EXPECT_TRUE(CameraResolutions(0x12345678, true).empty());

    EXPECT_EQ(CameraQualities(1, 2, Skin), (V{"Highest", "High", "Standard", "Low", "Lowest"}));
    EXPECT_EQ(CameraQualities(0, 0, Skin),
              (V{"85(Highest)", "75", "65", "55(Standard)", "45", "35(Lowest)"}));
    EXPECT_EQ(CameraQualities(0, 1, Skin),
              (V{"10:1(Highest)", " 20:1", " 40:1", "60:1(Standard)", " 80:1", "100:1(Lowest)"}));
    EXPECT_TRUE(CameraQualities(0, 2, Skin).empty());

    // PAL (byte 0 = 1) offers 25 frames per second, anything else 30.
    auto pal = Sample(1);
    Page p(*pal, {0x40000000, 0, 4});
    EXPECT_EQ(p.core.SpeedCount(), 25);
    EXPECT_EQ(p.core.ResolutionItems()[2], "720x576");
    EXPECT_FALSE(p.core.PrePostShown());
    Page n(*Sample(0), {0x40000000, 1, 4});
    EXPECT_EQ(n.core.SpeedCount(), 30);
    EXPECT_TRUE(n.core.PrePostShown());
    EXPECT_EQ(std::string(PtzProtocolName(20)), "KVDN_RX1");
    EXPECT_EQ(PtzProtocolName(23), nullptr);
}

// ---- controls and their bytes -----------------------------------------------------------------------

TEST(CameraPage, NothingChangesBeforeACameraIsChosenOrByChoosingOne) {
    auto slot = Sample();
    slot->camera(1).setText(cam::kTitle, cam::kTitleSize, "A title of twenty ch");  // longer than the edit
    Page p(*slot);
    EXPECT_FALSE(p.core.Set(Core::kIdcSpeed, {3, {}}));
    EXPECT_EQ(p.core.SetScheduleMode(Core::kIdcModeMotion, {1, 1, 7, 24, true}), 0);
    EXPECT_FALSE(p.core.CameraEnabled(5));  // not in use on the System page
    EXPECT_FALSE(p.core.Choose(5));
    EXPECT_FALSE(p.core.ModeButtonEnabled(Core::kIdcModeWatch));
    ASSERT_TRUE(p.core.Choose(1));
    EXPECT_EQ(p.core.ShownValues()[Core::kIdcTitle].text, "A title of twenty ch");
    EXPECT_FALSE(p.core.Modified());
    RecorderPage* pages[] = {&p.core};
    EXPECT_FALSE(WriteBackPages(pages, *slot).Any());
    // The model that offers its first camera only.
    Page one(*slot, {0x10001200, 1, 4});
    EXPECT_TRUE(one.core.CameraEnabled(0));
    EXPECT_FALSE(one.core.CameraEnabled(1));
}

TEST(CameraPage, EachControlWritesItsOwnBytesOfTheChosenCamera) {
    struct Case {
        int control;
        FieldValue value;
        std::vector<size_t> offsets;  // in camera 3's record
    };
    const Case cases[] = {
        {Core::kIdcTitle, {0, "Gate"}, {2, 3, 4, 5}},  // "CAM" -> "Gate"
        {Core::kIdcHideScreen, {1, {}}, {132}},       {Core::kIdcResolution, {2, {}}, {133}},
        {Core::kIdcQuality, {0, {}}, {134}},          {Core::kIdcSpeed, {29, {}}, {135}},  // 30 fps
        {Core::kIdcPreFrames, {7, {}}, {136}},        {Core::kIdcPostFrames, {0, {}}, {137}},
        {Core::kIdcPtzUse, {1, {}}, {458}},
    };
    auto slot = Sample();
    for (const Case& c : cases) {
        Page p(*slot);
        ASSERT_TRUE(p.core.Choose(3));
        const std::vector<uint8_t> before(p.Cameras().begin(), p.Cameras().end());
        ASSERT_TRUE(p.core.Set(c.control, c.value)) << c.control;
        std::vector<size_t> expected;
        for (size_t o : c.offsets) expected.push_back(3 * kRec + o);
        EXPECT_EQ(Diff(before, p.Cameras()), expected) << c.control;
        EXPECT_TRUE(p.core.Modified());
        // Written back, only the camera section goes, with the camera page's flag.
        auto copy = std::make_unique<RecorderConfig>(*slot);
        RecorderPage* pages[] = {&p.core};
        const ConfigWriteBack w = WriteBackPages(pages, *copy);
        EXPECT_EQ(w.sections, oku::kSendCameras);
        EXPECT_EQ(w.flags.bytes, (std::array<uint8_t, 7>{0, 1, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Diff(slot->cameras, copy->cameras), expected);
        EXPECT_EQ(copy->system, slot->system);
    }
    // Values no list item has, and texts the field cannot carry, are refused.
    Page p(*slot);
    ASSERT_TRUE(p.core.Choose(0));
    EXPECT_FALSE(p.core.Set(Core::kIdcSpeed, {30, {}}));
    EXPECT_FALSE(p.core.Set(Core::kIdcPreFrames, {-1, {}}));
    EXPECT_FALSE(p.core.Set(Core::kIdcTitle, {0, "\xF0\x9F\x98\x80"}));  // no such character in CP949
    EXPECT_FALSE(p.core.Set(Core::kIdcModeMotion, {1, {}}));
    EXPECT_FALSE(p.core.Modified());
    // The title keeps at most 16 bytes, never half a character.
    ASSERT_TRUE(p.core.SetTitleBytes("ABCDEFGHIJKLMNO\xB0\xA1"));
    EXPECT_EQ(p.core.Copy().camera(0).text(cam::kTitle, cam::kTitleSize), "ABCDEFGHIJKLMNO");
}

TEST(CameraPage, ModeButtonSetsTheSelectedCellsOfTheChosenCamera) {
    auto slot = Sample();
    slot->systemConfig().setU8(sys::kUvvUse, 1);
    slot->camera(2).setU8(cam::kSchedule + 5, kEvent);  // shown as the UVV event mode
    Page p(*slot, {0x20000000, 1, 4});
    ASSERT_TRUE(p.core.Choose(2));
    EXPECT_EQ(p.core.Copy().camera(2).u8(cam::kSchedule + 5), kEventUvv);
    EXPECT_FALSE(p.core.ModeButtonEnabled(Core::kIdcModeSensor));  // not on this model
    EXPECT_FALSE(p.core.ModeButtonEnabled(Core::kIdcModeMotionSensor));
    EXPECT_TRUE(p.core.ModeButtonEnabled(Core::kIdcModeEvent));
    const std::vector<uint8_t> before(p.Cameras().begin(), p.Cameras().end());

    // Monday 08:00-17:00 "Motion", then Saturday 23:00 "Event".
    CellSelection s;
    s.Press(2, 9);
    s.DragTo(2, 18);
    EXPECT_EQ(p.core.SetScheduleMode(Core::kIdcModeMotion, s.Range()), 10);
    s.Press(7, 24);
    EXPECT_EQ(p.core.SetScheduleMode(Core::kIdcModeEvent, s.Range()), 1);
    std::vector<size_t> expected = Span(2 * kRec + 138 + 24 + 8, 2 * kRec + 138 + 24 + 17);
    expected.push_back(2 * kRec + 305);
    EXPECT_EQ(Diff(before, p.Cameras()), expected);
    EXPECT_EQ(p.Cameras()[2 * kRec + 138 + 24 + 8], kMotion);
    EXPECT_EQ(p.Cameras()[2 * kRec + 305], kEventUvv);
}

TEST(CameraPage, SameSettingCopiesToEveryCamera) {
    auto slot = Sample();
    Page p(*slot, {0x10001100, 1, 4});
    ASSERT_TRUE(p.core.Choose(2));
    ASSERT_TRUE(p.core.Set(Core::kIdcSpeed, {9, {}}));
    ASSERT_TRUE(p.core.Set(Core::kIdcResolution, {0, {}}));
    ASSERT_TRUE(p.core.Set(Core::kIdcTitle, {0, "Yard"}));
    ASSERT_TRUE(p.core.Set(Core::kIdcPtzUse, {1, {}}));
    std::vector<uint8_t> before(p.Cameras().begin(), p.Cameras().end());

    // Switched on: the chosen camera's bytes 134-305 go to the 15 others; titles, resolution,
    // pan/tilt and the colour block stay theirs.
    ASSERT_TRUE(p.core.Set(Core::kIdcSameSetting, {1, {}}));
    EXPECT_EQ(p.Cameras()[0], 1);
    for (int c = 0; c < 16; ++c) {
        const auto r = p.core.Copy().camera(c);
        EXPECT_EQ(r.u8(135), 10) << c;
        EXPECT_EQ(r.u8(133), c == 2 ? 0 : 1) << c;
        EXPECT_EQ(r.text(cam::kTitle, 16), c == 2 ? "Yard" : "CAM") << c;
        EXPECT_EQ(r.u8(cam::kPtz), c == 2 ? 1 : 0) << c;
        EXPECT_EQ(r.u8(cam::kColourBlock), before[c * kRec + cam::kColourBlock]) << c;
    }
    // While on, a speed or a schedule change reaches all sixteen cameras.
    ASSERT_TRUE(p.core.Set(Core::kIdcSpeed, {0, {}}));
    CellSelection s;
    s.Press(1, 1);
    s.DragTo(7, 24);
    EXPECT_EQ(p.core.SetScheduleMode(Core::kIdcModeWatch, s.Range()), 168);
    for (int c = 0; c < 16; ++c) {
        const auto r = p.core.Copy().camera(c);
        EXPECT_EQ(r.u8(135), 1) << c;
        for (size_t h = 0; h < 168; ++h) ASSERT_EQ(r.u8(cam::kSchedule + h), kWatch) << c;
    }
    // A model that records every camera at one resolution, same setting or not.
    Page shared(*slot, {0x30000100, 1, 4});
    ASSERT_TRUE(shared.core.Choose(1));
    ASSERT_TRUE(shared.core.Set(Core::kIdcResolution, {2, {}}));
    ASSERT_TRUE(shared.core.Set(Core::kIdcQuality, {0, {}}));
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(shared.core.Copy().camera(c).u8(133), 2) << c;
        EXPECT_EQ(shared.core.Copy().camera(c).u8(134), c == 1 ? 0 : 2) << c;
    }
}

TEST(CameraPage, StoredValuesOutsideTheListsAreShownClampedAndFlagged) {
    auto slot = Sample();
    auto r = slot->camera(0);
    r.setU8(133, 9);                  // resolution past the list
    r.setU8(135, 0);                  // speed below 1
    r.setU8(136, 200);                // pre frames past 8
    r.setU8(cam::kPtz + 1, 40);       // no such protocol
    r.setU8(cam::kSchedule + 3, 12);  // no such mode
    Page p(*slot);
    ASSERT_TRUE(p.core.Choose(0));
    FormValues v = p.core.ShownValues();
    EXPECT_EQ(v[Core::kIdcResolution].number, 2);
    EXPECT_EQ(v[Core::kIdcSpeed].number, 0);
    EXPECT_EQ(v[Core::kIdcPreFrames].number, 7);
    EXPECT_EQ(v[Core::kIdcPostFrames].number, 3);  // 4 frames
    EXPECT_EQ(p.core.ProtocolName(), "");
    EXPECT_EQ(p.core.OutOfRange(),
              (std::vector<int>{Core::kIdcResolution, Core::kIdcSpeed, Core::kIdcPreFrames,
                                Core::kIdcProtocolName, Core::kIdcScheduleGrid}));
    // An unknown model offers no resolution: nothing is selected.
    Page unknown(*slot, {0x7777, 1, 4});
    ASSERT_TRUE(unknown.core.Choose(1));
    EXPECT_EQ(unknown.core.ShownValues()[Core::kIdcResolution].number, -1);
    EXPECT_EQ(unknown.core.OutOfRange(), (std::vector<int>{Core::kIdcResolution}));
    EXPECT_FALSE(unknown.core.Set(Core::kIdcResolution, {0, {}}));

    // The bytes stay as stored until the operator picks an item, even the one shown.
    EXPECT_FALSE(p.core.Modified());
    ASSERT_TRUE(p.core.Set(Core::kIdcSpeed, {0, {}}));
    EXPECT_EQ(p.core.Copy().camera(0).u8(135), 1);
    EXPECT_EQ(p.core.Copy().camera(0).u8(136), 200);
    EXPECT_EQ(p.core.Copy().camera(0).u8(133), 9);
}

// ---- results of the advanced sheet and the pan/tilt dialog -------------------------------------------

TEST(CameraPage, DialogResultsComeBackIntoTheCopy) {
    auto slot = Sample();
    for (size_t i = 0; i < 160; ++i) slot->system[sys::kHolidays + i] = 0;
    Page p(*slot);
    ASSERT_TRUE(p.core.Choose(1));

    // Pan/tilt: the block and the byte after it, for the chosen camera.
    auto ptz = p.core.PtzSetting();
    EXPECT_EQ(ptz[0], 1);  // protocol
    ptz[0] = 20;
    ptz[2] = 3;
    ptz[36] = 0x5A;
    p.core.ApplyPtzSetting(ptz);
    EXPECT_EQ(p.core.ProtocolName(), "KVDN_RX1");
    EXPECT_EQ(Diff(slot->cameras, p.Cameras()), (std::vector<size_t>{kRec + 459, kRec + 461, kRec + 495}));

    // Pre/post frames of every camera from the sheet's copy of the section.
    std::vector<uint8_t> sheet(slot->cameras.begin(), slot->cameras.end());
    sheet[3 * kRec + 1124] ^= 1;
    sheet[3 * kRec + 1126] = 60;
    sheet[3 * kRec + 1127] = 0x77;  // not the sheet's to give back
    p.core.ApplyPrePostFrames(
        std::span<const uint8_t, oku::kDvrCameraConfigSize>(sheet.data(), sheet.size()));
    EXPECT_EQ(Diff(slot->cameras, p.Cameras()),
              (std::vector<size_t>{kRec + 459, kRec + 461, kRec + 495, 3 * kRec + 1124, 3 * kRec + 1126}));

    // Holidays: only once changed do they go back into the slot's system section; the system section is
    // then sent along with the camera section, under the camera page's flag.
    slot->system[sys::kHolidays + 200] = 0;
    auto refreshed = std::make_unique<RecorderConfig>(*slot);
    refreshed->system[sys::kHolidays] = 0xAA;  // a refresh arrived while the sheet was open
    {
        auto copy = std::make_unique<RecorderConfig>(*refreshed);
        RecorderPage* pages[] = {&p.core};
        WriteBackPages(pages, *copy);
        EXPECT_EQ(copy->system, refreshed->system);
    }
    std::array<uint8_t, 160> holidays{};
    holidays[0] = 0xE9;  // 2025-01-01
    holidays[1] = 0x07;
    holidays[2] = 1;
    holidays[3] = 1;
    p.core.ApplyHolidays(holidays);
    EXPECT_EQ(p.core.m_bHolidayChanged, 1);
    RecorderPage* pages[] = {&p.core};
    const ConfigWriteBack w = WriteBackPages(pages, *refreshed);
    EXPECT_EQ(w.sections, oku::kSendCameras | oku::kSendSystem);
    EXPECT_EQ(w.flags.bytes, (std::array<uint8_t, 7>{0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Diff(slot->system, refreshed->system), (std::vector<size_t>{1662, 1663, 1664, 1665}));
    EXPECT_EQ(refreshed->system[1662], 0xE9);
}

}  // namespace
