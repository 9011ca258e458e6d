// The recorder system page without widgets: lists and enabled states by model, values outside a list
// shown clamped and kept, and camera use / spot out sending the camera section with the camera flag.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/core/SetupDriver.h"

using namespace oku::client::setup;
using oku::RecorderConfig;
namespace cr = oku::camera_record;

namespace {

std::unique_ptr<RecorderConfig> Sample() {
    auto c = std::make_unique<RecorderConfig>();
    c->systemConfig().setU16(oku::dvr_system::kServerPort, 5823);
    c->system[1660] = 5;  // auto switch 5 s
    for (int i = 0; i < 16; ++i) c->camera(i).setU8(cr::kInUse, 1);
    return c;
}

std::vector<size_t> Differ(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    std::vector<size_t> out;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) out.push_back(i);
    return out;
}

TEST(DvrSystemPage, ListsAndStatesFollowModelAndCameraCount) {
    struct Case {
        uint32_t model;
        int cameras;
        size_t splits, soundCameras;
        int cameraUseEnabled, spotOutEnabled;
        bool watchdog;
    } cases[] = {
        {0x10000000, 16, 6, 16, 16, 16, true},  // split-6, spot out
        {0x10000000, 4, 6, 16, 4, 4, true},     // four cameras: 5-16 off, their spot out too
        {0x30000100, 16, 4, 16, 16, 0, true},   // split-4, no spot out
        {0x40000000, 16, 4, 16, 16, 0, false},  // no watchdog
        {0x10001200, 1, 1, 17, 1, 1, true},     // single camera
        {0x77777777, 16, 0, 16, 16, 0, true},   // unknown model: no split list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.model << " cameras " << std::dec << c.cameras);
        DvrSystemPageCore page;
        page.SetRecorder(c.model, c.cameras);
        page.CopyIn(*Sample());
        EXPECT_EQ(page.InitialDisplayItems().size(), c.splits);
        EXPECT_EQ(page.SoundCameraItems().size(), c.soundCameras);
        const DvrSystemStates s = page.States();
        EXPECT_EQ(std::count(s.cameraUse.begin(), s.cameraUse.end(), true), c.cameraUseEnabled);
        EXPECT_EQ(std::count(s.spotOut.begin(), s.spotOut.end(), true), c.spotOutEnabled);
        EXPECT_EQ(s.watchdogShown, c.watchdog);
        EXPECT_EQ(page.PageForm().Binding(kIdcInitialDisplay) != nullptr, c.splits > 0);
    }
    DvrSystemPageCore page;
    page.SetRecorder(0x10000000, 16);
    EXPECT_EQ(page.InitialDisplayItems()[2], "  6");
    page.SetRecorder(0x10001200, 1);
    EXPECT_EQ(page.InitialDisplayItems()[0], "    1  ");
}

TEST(DvrSystemPage, EnabledStatesFollowTheBytes) {
    DvrSystemPageCore page;
    page.SetRecorder(0x10000000, 16);
    auto slot = Sample();
    slot->system[1649] = 2;  // reboot use other than 0/1: day and time stay disabled
    slot->camera(3).setU8(cr::kInUse, 0);
    page.CopyIn(*slot);
    DvrSystemStates s = page.States();
    EXPECT_FALSE(s.reboot);
    EXPECT_FALSE(s.port);
    EXPECT_FALSE(s.spotOut[3]);
    EXPECT_TRUE(page.Shown()[kIdcScheduleReboot].number);  // shown checked all the same
    ASSERT_FALSE(page.Store({{kIdcScheduleReboot, {1, ""}}, {kIdcNetworkUse, {1, ""}}}));
    EXPECT_EQ(page.Copy().system[1649], 2);  // the operator left it checked: byte kept
    ASSERT_FALSE(page.Store({{kIdcScheduleReboot, {0, ""}}}));
    ASSERT_FALSE(page.Store({{kIdcScheduleReboot, {1, ""}}}));
    s = page.States();
    EXPECT_TRUE(s.reboot);
    EXPECT_TRUE(s.port);
    // Clearing a camera's use disables its spot out and keeps its spot-out byte.
    page.Copy().camera(5).setU8(cr::kSpotMonitor, 1);
    ASSERT_FALSE(page.Store({{kIdcCameraUseFirst + 5, {0, ""}}}));
    EXPECT_FALSE(page.States().spotOut[5]);
    EXPECT_EQ(page.Copy().camera(5).u8(cr::kSpotMonitor), 1);
}

TEST(DvrSystemPage, OutOfListValuesAreShownClampedAndKept) {
    struct Case {
        int control;
        size_t offset;
        uint8_t stored;
        int64_t shown;
        bool flagged;
        int64_t pick;     // item the operator picks
        uint8_t written;  // what that stores
    } cases[] = {
        {kIdcRecorderAutoSwitch, 1660, 10, 5, false, 6, 15},
        {kIdcRecorderAutoSwitch, 1660, 7, 6, true, 6, 15},  // 7 shows the 15 s item
        {kIdcRecorderAutoSwitch, 1660, 0, 0, true, 1, 2},
        {kIdcRecorderAutoSwitch, 1660, 250, 11, true, 0, 1},
        {kIdcRebootDay, 1650, 9, 7, true, 2, 2},
        {kIdcSoundCamera, 136, 40, 15, true, 3, 3},
        {kIdcInitialDisplay, 1659, 12, 5, true, 1, 1},
        {kIdcTimeLimitDays, 1824, 14, 5, false, 0, 3},
        {kIdcTimeLimitDays, 1824, 9, 5, true, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.control << " stored " << int(c.stored));
        DvrSystemPageCore page;
        page.SetRecorder(0x10000000, 16);
        auto slot = Sample();
        slot->system[c.offset] = c.stored;
        page.CopyIn(*slot);
        std::vector<int> flagged;
        FormValues v = page.Shown(&flagged);
        EXPECT_EQ(v[c.control].number, c.shown);
        EXPECT_EQ(std::count(flagged.begin(), flagged.end(), c.control), c.flagged ? 1 : 0);
        // Left as shown, the recorder's byte is kept; picked, the item's value is stored.
        ASSERT_FALSE(page.StoreShown(v));
        EXPECT_EQ(page.Copy().system[c.offset], c.stored);
        EXPECT_FALSE(page.Modified());
        ASSERT_FALSE(page.Store({{c.control, {c.pick, ""}}}));
        EXPECT_EQ(page.Copy().system[c.offset], c.written);
    }
    // The bandwidth and the reboot time: clamped, flagged, kept until set.
    DvrSystemPageCore page;
    auto slot = Sample();
    slot->system[1648] = 30;
    slot->system[1651] = 25;
    page.CopyIn(*slot);
    bool flagged = false;
    EXPECT_EQ(page.Bandwidth(&flagged), 10);
    EXPECT_TRUE(flagged);
    const ShownTime t = page.RebootTime();
    EXPECT_EQ(t.hour, 23);
    EXPECT_TRUE(t.flagged);
    EXPECT_FALSE(page.Modified());
    page.SetBandwidth(11);  // not an index: ignored
    page.SetRebootTime(24, 0, 0);
    EXPECT_FALSE(page.Modified());
    page.SetBandwidth(3);
    page.SetRebootTime(4, 5, 6);
    EXPECT_EQ(Differ(slot->system, page.Copy().system), (std::vector<size_t>{1648, 1651, 1652, 1653}));
}

TEST(DvrSystemPage, CameraUseAndSpotOutSendTheCameraSectionToo) {
    for (size_t byte : {cr::kInUse, cr::kSpotMonitor}) {
        SCOPED_TRACE(byte);
        auto slot = Sample();
        DvrSystemPageCore page;
        page.SetRecorder(0x10000000, 16);
        page.CopyIn(*slot);
        const int control = (byte == cr::kInUse ? kIdcCameraUseFirst : kIdcSpotOutFirst) + 2;
        ASSERT_FALSE(page.Store({{control, {byte == cr::kInUse ? 0 : 1, ""}}}));
        slot->cameras[100] = 0xAB;  // a refresh meanwhile: kept
        const auto before = std::make_unique<RecorderConfig>(*slot);
        RecorderPage* pages[] = {&page};
        const ConfigWriteBack w = WriteBackPages(pages, *slot);
        EXPECT_EQ(w.sections, oku::kSendSystem | oku::kSendCameras);
        EXPECT_EQ(w.flags.bytes, (std::array<uint8_t, 7>{1, 1, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Differ(before->cameras, slot->cameras),
                  (std::vector<size_t>{2 * oku::kCameraRecordSize + byte}));
        EXPECT_EQ(before->system, slot->system);
    }
    // Any other field: the system section alone.
    auto slot = Sample();
    DvrSystemPageCore page;
    page.CopyIn(*slot);
    ASSERT_FALSE(page.Store({{kIdcOverwrite, {1, ""}}}));
    RecorderPage* pages[] = {&page};
    const ConfigWriteBack w = WriteBackPages(pages, *slot);
    EXPECT_EQ(w.sections, oku::kSendSystem);
    EXPECT_EQ(w.flags.bytes, (std::array<uint8_t, 7>{1, 0, 0, 0, 0, 0, 0}));
    // The page names only the bytes it edits: never the holiday list or the rest of a camera record.
    for (const ByteRange& r : page.Ranges()) {
        if (r.block == BlockOfTag(oku::kTagCameras)) {
            EXPECT_EQ(r.size, 1u);
            EXPECT_TRUE(r.offset % oku::kCameraRecordSize == cr::kInUse ||
                        r.offset % oku::kCameraRecordSize == cr::kSpotMonitor);
        } else {
            EXPECT_TRUE(r.offset + r.size <= 1662 || r.offset >= 1822) << r.offset;
        }
    }
}

}  // namespace
