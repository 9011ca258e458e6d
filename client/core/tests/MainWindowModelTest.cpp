/*
 * Exercises the main window's model without a window: start-up from stored settings, timers, pane
 * rectangles, button faces, and the life of the connection slots. Most tests make a temporary root
 * first and then a started model, because loading the settings creates registry keys and the
 * groups file. Fake timers stand in for the window's own, so periods can be read without waiting.
 * The slot tests feed link events to the model and read the result through its getters and its
 * snapshot. Slot state read or changed directly needs the dispatch section, which some tests hold
 * to their end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "client/core/FieldCipher.h"
#include "client/core/MainWindowModel.h"
#include "platform/File.h"
#include "platform/KeyStore.h"
#include "platform/testing/TempRoot.h"

using namespace oku::client;

namespace {

// Keeps the running timers by id, so a test can compare the whole set. SetTimer returns the id it
// was given, and setting an id again replaces its period, as one map entry can hold only one.
struct FakeTimers : TimerHost {
    std::map<int, int> running;  // id -> period
    int SetTimer(int id, int periodMs) override {
        running[id] = periodMs;
        return id;
    }
    void KillTimer(int id) override { running.erase(id); }
};

// Runs the start-up sequence in its constructor. Member order matters: the model is built from a
// reference to *data, so data must be declared before it and is destroyed after it. Create a
// TempRoot before a Started, so that the files are made under the root and the root outlives the
// model.
struct Started {
    std::unique_ptr<ClientProgramData> data = std::make_unique<ClientProgramData>();
    MainWindowModel model{*data, oku::KeyStore::machine()};
    FakeTimers timers;
    Started() {
        model.ResetState();
        model.LoadSettings(DefaultGroupListPath());
        model.StartTimers(timers);
        model.FillPaneRects();
    }
};

// RECT is a plain Windows structure without an equality operator, so its four edges are compared
// here.
bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(MainWindowModel, StartsWithEmptySlotsAndDefaultSettingsOnAFreshMachine) {
    oku::testing::TempRoot root;
    Started s;
    MainWindowModel& m = s.model;
    EXPECT_EQ(m.Blocks().system.alarmPort, 5824);
    EXPECT_EQ(m.CurrentSlot(), 0);
    // Held to the end of the test, since m_Links and the other slot fields are read directly
    // below.
    oku::RecursiveLock g(m.DispatchSection());
    for (int slot = 0; slot < kSlots; ++slot) {
        EXPECT_EQ(m.Connected(slot), 0);
        EXPECT_EQ(m.SlotKind(slot), kLinkFree);
        EXPECT_EQ(m.SingleCamera(slot), -1);
        EXPECT_EQ(m.KeepAliveMisses(slot), -1);
        EXPECT_EQ(m.ModelCode(slot), 0u);
    }
    for (int pane = 0; pane < kCameras; ++pane) EXPECT_EQ(m.PaneLink(pane), -1);
    EXPECT_TRUE(m.m_Links.empty());
    EXPECT_EQ(m.m_pAlarmClient, nullptr);
    EXPECT_EQ(m.m_bShowNotFound, 1);
    EXPECT_FALSE(m.AnySlotConnected());
    EXPECT_FALSE(m.ScheduleWanted());

    // The loaded keys were created with their defaults; the groups file exists, empty.
    auto system = oku::KeyStore::machine().read("Software\\ZUR_Iduviv\\System");
    // An ASSERT, not an EXPECT, because the next lines dereference the optional and index its
    // bytes.
    ASSERT_TRUE(system.has_value());
    ASSERT_EQ(system->data.size(), 9586u);
    // The port lies at offset 4, low byte first: 5824 is 0x16C0, so byte 4 is 0xC0 and byte 5 is
    // 0x16.
    EXPECT_EQ(system->data[4] | system->data[5] << 8, 5824);
    auto info = oku::KeyStore::machine().read("Software\\ZEZ_Ezuz\\DVR_System_Info");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->data[0], 5);
    EXPECT_TRUE(std::filesystem::exists(root.path() / "MultiGroupList.lgr"));
    EXPECT_TRUE(m.Groups().empty());
}

TEST(MainWindowModel, StoredSettingsReplaceTheDefaults) {
    oku::testing::TempRoot root;
    {
        // The first model lives only in this block; what the second one sees must have come
        // through the two saved sections. Changing a block alone stores nothing, so each section
        // is saved explicitly.
        Started first;
        first.model.Blocks().system.autoSwitch = 4;
        first.model.Blocks().system.alarmPort = 6000;
        first.model.Blocks().schedule.use = 1;
        first.model.Registry().SaveRegistrySection(oku::kSectionSystem);
        first.model.Registry().SaveRegistrySection(oku::kSectionSchedule);
    }
    Started s;
    EXPECT_EQ(s.model.Blocks().system.alarmPort, 6000);
    EXPECT_TRUE(s.model.ScheduleWanted());
    // Setting 4, saved above, maps to timer 170 with a period of one minute, which shows the
    // stored value is the one used.
    EXPECT_EQ(s.model.StartAutoTimer(s.timers), 170);
    EXPECT_EQ(s.timers.running[170], 60000);
}

TEST(MainWindowModel, TimersRunWithTheirPeriodsAndStopAtShutDown) {
    oku::testing::TempRoot root;
    Started s;
    MainWindowModel& m = s.model;
    // Only the blink and keep-alive timers run after start-up; the auto and reopen timers start on
    // demand and hold -1 until then.
    EXPECT_EQ(s.timers.running, (std::map<int, int>{{110, 300}, {120, 20000}}));
    EXPECT_EQ(m.AutoTimer(), -1);
    EXPECT_EQ(m.ReopenTimer(), -1);
    EXPECT_EQ(m.TimerActions(110), std::vector<TimerAction>{TimerAction::StatusBlink});
    EXPECT_EQ(m.TimerActions(120), std::vector<TimerAction>{TimerAction::KeepAlive});
    // 130 is a valid auto timer id, but no auto timer is running, so it triggers nothing. Nor may
    // -1 match the timers that are unset and hold that same value.
    EXPECT_TRUE(m.TimerActions(130).empty());
    EXPECT_TRUE(m.TimerActions(-1).empty());

    // Settings 0 to 6 each have their own id and period. The rows 7, 9 and 255 fall back to timer
    // 200 with ten seconds, so an out-of-range stored byte still gives a usable timer.
    const struct {
        uint8_t setting;
        TimerSetting timer;
    } table[] = {{0, {130, 10000}}, {1, {140, 15000}},  {2, {150, 20000}},  {3, {160, 30000}},
                 {4, {170, 60000}}, {5, {180, 120000}}, {6, {190, 180000}}, {7, {200, 10000}},
                 {9, {200, 10000}}, {255, {200, 10000}}};
    for (auto c : table) EXPECT_EQ(AutoSequenceTimer(c.setting), c.timer) << int(c.setting);

    m.Blocks().system.autoSwitch = 9;
    EXPECT_EQ(m.StartAutoTimer(s.timers), 200);
    EXPECT_EQ(m.TimerActions(200), std::vector<TimerAction>{TimerAction::AutoStep});
    m.Blocks().system.autoSwitch = 1;
    // The ids differ between intervals, so starting 140 would not overwrite 200: the old timer has
    // to be killed, or both would step the sequence.
    m.StartAutoTimer(s.timers);  // a new interval replaces the running one
    EXPECT_EQ(s.timers.running.count(200), 0u);
    EXPECT_EQ(s.timers.running[140], 15000);
    EXPECT_EQ(m.StartReopenTimer(s.timers), 210);
    EXPECT_EQ(s.timers.running[210], 300);

    // Returns true when there was something to stop. It also sets the ids back to -1, so the
    // second call below finds nothing and returns false.
    EXPECT_TRUE(m.KillTimers(s.timers));
    EXPECT_TRUE(s.timers.running.empty());
    EXPECT_EQ(m.BlinkTimer(), -1);
    EXPECT_EQ(m.KeepAliveTimer(), -1);
    EXPECT_EQ(m.AutoTimer(), -1);
    EXPECT_EQ(m.ReopenTimer(), -1);
    EXPECT_FALSE(m.KillTimers(s.timers));
}

TEST(MainWindowModel, PaneRectanglesOfBothLayouts) {
    oku::testing::TempRoot root;
    Started s;
    const auto& r = s.model.m_PaneRect;
    // Layout 0 divides a 720 by 576 area and insets each pane by 2; layout 1 divides 1024 by 768
    // and insets by 3. Pane 5 of layout 1, mode 7 is column 1, row 1 of a four by four grid: 256
    // to 512 across and 192 to 384 down, which gives 259, 195, 509, 381. Panes past the end of a
    // split, such as pane 4 of mode 1, stay all zero.
    const struct {
        int layout, mode, pane;
        RECT rect;
    } cases[] = {
        {0, 1, 0, {2, 2, 358, 286}},      {1, 7, 5, {259, 195, 509, 381}},  {0, 0, 0, {2, 2, 718, 574}},
        {0, 0, 1, {182, 146, 538, 430}},  {0, 0, 2, {88, 70, 648, 502}},    {1, 0, 2, {3, 3, 1021, 765}},
        {0, 2, 0, {2, 2, 478, 382}},      {0, 2, 2, {482, 194, 718, 382}},  {1, 2, 5, {686, 515, 1021, 765}},
        {0, 3, 0, {2, 2, 538, 430}},      {0, 3, 7, {542, 434, 718, 574}},  {1, 4, 4, {344, 259, 680, 509}},
        {0, 5, 1, {362, 2, 718, 286}},    {0, 5, 9, {542, 434, 718, 574}},  {0, 6, 0, {182, 146, 538, 430}},
        {0, 6, 6, {542, 146, 718, 286}},  {0, 6, 12, {542, 434, 718, 574}}, {0, 7, 15, {542, 434, 718, 574}},
        {1, 1, 3, {515, 387, 1021, 765}}, {0, 1, 4, {0, 0, 0, 0}},          {0, 2, 6, {0, 0, 0, 0}},
    };
    for (auto c : cases)
        EXPECT_TRUE(same(r[c.layout][c.mode][c.pane], c.rect))
            << c.layout << "/" << c.mode << "/" << c.pane << ": " << r[c.layout][c.mode][c.pane].left << ","
            << r[c.layout][c.mode][c.pane].top << "," << r[c.layout][c.mode][c.pane].right << ","
            << r[c.layout][c.mode][c.pane].bottom;
}

TEST(MainWindowModel, ButtonFacesOfTheServerAndConnectButtons) {
    // In these rows slot n has three faces starting at 3098 + 3n: 3104, 3105 and 3106 for slot 2.
    // With the first flag set the pair is the second and third face. With it clear the second face
    // stays in place and the second flag picks the third face over the first. The last flag
    // overrides all this with faces that the two slot 3 rows take from outside the range.
    EXPECT_EQ(ServerButtonFaces(0, true, false, false), (ButtonFaces{3099, 3100}));
    EXPECT_EQ(ServerButtonFaces(2, false, false, false), (ButtonFaces{3104, 3105}));
    EXPECT_EQ(ServerButtonFaces(2, false, true, false), (ButtonFaces{3106, 3105}));
    EXPECT_EQ(ServerButtonFaces(7, true, true, false), (ButtonFaces{3120, 3121}));
    EXPECT_EQ(ServerButtonFaces(3, true, true, true), (ButtonFaces{3164, 3173}));
    EXPECT_EQ(ServerButtonFaces(3, false, true, true), (ButtonFaces{3173, 3173}));
    EXPECT_EQ(ConnectButtonFaces(false), (ButtonFaces{3029, 3028}));
    EXPECT_EQ(ConnectButtonFaces(true), (ButtonFaces{3028, 3029}));
}

TEST(MainWindowModel, SilentSlotsAreGivenUpAfterTheirKeepAlivePasses) {
    oku::testing::TempRoot root;
    Started s;
    MainWindowModel& m = s.model;
    // A fresh connection starts at -1 and a message puts the count one step ahead, at 0. Slot 5
    // therefore runs out on the fourth pass and slot 2 on the fifth.
    m.ConnectUp(2);  // never answers: -1, 0, 1, 2, 3, then out
    m.ConnectUp(5);
    m.MessageHeard(5);  // heard from once
    std::vector<std::vector<int>> passes;
    for (int k = 0; k < 5; ++k) passes.push_back(m.KeepAlivePass());
    // Slot 5 is listed again in the fifth pass: the pass only reports silent slots, and the caller
    // has to drop them.
    EXPECT_EQ(passes, (std::vector<std::vector<int>>{{}, {}, {}, {5}, {2, 5}}));
    EXPECT_EQ(m.KeepAliveMisses(0), -1);  // free slots are not counted
}

// A slot's life through its link events, as the locked snapshot shows it after each step.
TEST(MainWindowModel, LinkEventsCarryASlotFromChoiceToDropAndTheSnapshotFollows) {
    oku::testing::TempRoot root;
    Started s;
    MainWindowModel& m = s.model;
    using Link = MainWindowModel::SlotLink;
    // One event and the state expected after it. The link values are for slot 3, while
    // configReceived belongs to the whole model.
    struct Step {
        const char* what;
        std::function<void()> act;
        Link link;
        uint32_t configReceived;
    };
    // The steps build on each other, so each row's expectation includes what earlier rows left
    // behind; inserting or moving a step changes the rows after it.
    const Step steps[] = {
        {"a dynamic site chosen", [&] { m.ConnectTargetChosen(3, kLinkDynamic, 6); },
         {0, kLinkDynamic, 6, "", 0, 0, 0, false, 0, 0}, 0},
        {"its name", [&] { m.ConnectAddressChosen(3, "cam.example"); },
         {0, kLinkDynamic, 6, "cam.example", 0, 0, 0, false, 0, 0}, 0},
        {"found by the lookup", [&] { m.ConnectReachedAt(3, "10.0.0.7"); },
         {0, kLinkTcp, 6, "10.0.0.7", 0, 0, 0, false, 0, 0}, 0},
        {"up", [&] { m.ConnectUp(3); }, {1, kLinkTcp, 6, "10.0.0.7", 0, 0, 0, false, 0, 0}, 0},
        {"a login reply without the configuration",
         [&] {
             // The section is taken for login, configuration and reset events; the connect events
             // are called without it. A login without the configuration sets the model and
             // capabilities but leaves configArrivals at 0.
             oku::RecursiveLock g(m.DispatchSection());
             m.RecorderLoggedIn(3, 0x10001100, 2, 4, false);
         },
         {1, kLinkTcp, 6, "10.0.0.7", 0x10001100, 2, 4, false, 0, 0}, 0},
        {"the configuration refreshed",
         [&] {
             oku::RecursiveLock g(m.DispatchSection());
             m.WholeConfigArrived(3);
         },
         {1, kLinkTcp, 6, "10.0.0.7", 0x10001100, 2, 4, true, 0, 1}, 1},
        {"a whole login reply",
         [&] {
             // This counts as a second arrival for the slot, so configArrivals goes to 2 while
             // ConfigReceived stays at 1.
             oku::RecursiveLock g(m.DispatchSection());
             m.RecorderLoggedIn(3, 0x10001100, 2, 4, true);
         },
         {1, kLinkTcp, 6, "10.0.0.7", 0x10001100, 2, 4, true, 0, 2}, 1},
        {"another slot up, this one dropped",
         [&] {
             // Slot 1 is brought up first so that dropping slot 3 does not leave the model without
             // a connection; ConfigReceived then keeps its 1. The reset frees the kind, site row
             // and model and raises the slot's configEpoch, but the address and capabilities
             // remain.
             m.ConnectUp(1);
             oku::RecursiveLock g(m.DispatchSection());
             m.ResetSlot(3);
         },
         {0, kLinkFree, 0, "10.0.0.7", 0, 2, 4, false, 1, 2}, 1},
        {"the last slot dropped",
         [&] {
             // With no slot connected any more, ConfigReceived goes back to 0. Slot 3's own epoch
             // stays at 1, because epochs are counted per slot.
             oku::RecursiveLock g(m.DispatchSection());
             m.ResetSlot(1);
         },
         {0, kLinkFree, 0, "10.0.0.7", 0, 2, 4, false, 1, 2}, 0},
        {"a dial-out that gave up", [&] {
             // Giving up frees the kind only: the chosen site row 2 remains, and the epoch does
             // not move since the link was never up.
             m.ConnectTargetChosen(3, kLinkModem, 2);
             m.ConnectGaveUp(3);
         },
         {0, kLinkFree, 2, "10.0.0.7", 0, 2, 4, false, 1, 2}, 0},
    };
    for (const Step& step : steps) {
        step.act();
        // The snapshot is a copy, so its fields belong to one moment and can be compared one by
        // one.
        const Link l = m.Link(3);
        EXPECT_EQ(l.connected, step.link.connected) << step.what;
        EXPECT_EQ(l.kind, step.link.kind) << step.what;
        EXPECT_EQ(l.siteRow, step.link.siteRow) << step.what;
        EXPECT_EQ(l.address, step.link.address) << step.what;
        EXPECT_EQ(l.model, step.link.model) << step.what;
        EXPECT_EQ(l.capabilityA, step.link.capabilityA) << step.what;
        EXPECT_EQ(l.capabilityB, step.link.capabilityB) << step.what;
        EXPECT_EQ(l.configWhole, step.link.configWhole) << step.what;
        EXPECT_EQ(l.configEpoch, step.link.configEpoch) << step.what;
        EXPECT_EQ(l.configArrivals, step.link.configArrivals) << step.what;
        EXPECT_EQ(m.ConfigReceived(), step.configReceived) << step.what;
        // The readers agree with the snapshot.
        EXPECT_EQ(m.Connected(3), l.connected) << step.what;
        EXPECT_EQ(m.SlotKind(3), l.kind) << step.what;
        EXPECT_EQ(m.SiteRow(3), l.siteRow) << step.what;
        EXPECT_EQ(m.SiteAddress(3), l.address) << step.what;
    }

    // Slots outside 0-7: events change nothing, readers see a free slot.
    for (int slot : {-1, 8, 1000}) {
        // Bad slot numbers must be dropped without touching a neighbour. The checks after the loop
        // confirm that no slot became connected and that the shown slot is still 0.
        m.ConnectTargetChosen(slot, kLinkTcp, 4);
        m.ConnectAddressChosen(slot, "x");
        m.ConnectUp(slot);
        m.MessageHeard(slot);
        m.SwitchSlot(slot);
        EXPECT_EQ(m.Connected(slot), 0) << slot;
        EXPECT_EQ(m.SlotKind(slot), kLinkFree) << slot;
        EXPECT_EQ(m.SiteAddress(slot), "") << slot;
        EXPECT_EQ(m.KeepAliveMisses(slot), -1) << slot;
        EXPECT_EQ(m.Link(slot).connected, 0) << slot;
    }
    EXPECT_EQ(m.ConnectedSlots(), (std::array<uint8_t, kSlots>{}));
    EXPECT_EQ(m.CurrentSlot(), 0);
}

// Switching slots keeps the shown slot's loss marks and brings back the next one's; the alarm data
// follow the shown slot.
TEST(MainWindowModel, SwitchingSlotsKeepsEachSlotsLossMarks) {
    oku::testing::TempRoot root;
    Started s;
    MainWindowModel& m = s.model;
    oku::RecursiveLock g(m.DispatchSection());
    const auto marked = [](int pane) {
        std::array<uint8_t, kCameras> marks{};
        marks[size_t(pane)] = 1;
        return marks;
    };
    // Slot 0 is the shown slot here, so its marks have to be put away when slot 4 is shown and
    // brought back later. Camera 2 is used for slot 0 and camera 9 for slot 4, so a mix-up between
    // the slots shows in either direction.
    m.CamerasLost(0, marked(2));
    m.SwitchSlot(4);
    EXPECT_EQ(m.CurrentSlot(), 4);
    EXPECT_EQ(m.AlarmDataSlot(), 4);
    EXPECT_EQ(m.LossMarks(4), (std::array<uint8_t, kCameras>{}));
    m.CamerasLost(4, marked(9));
    m.SwitchSlot(0);
    EXPECT_EQ(m.LossMarks(0)[2], 1);
    EXPECT_EQ(m.LossMarks(0)[9], 0);
    m.SwitchSlot(4);
    EXPECT_EQ(m.LossMarks(4)[2], 0);
    EXPECT_EQ(m.LossMarks(4)[9], 1);
}

// The control lock answers by tool: asked means waiting; a login reply's bytes or a 155 answer set them.
TEST(MainWindowModel, ControlLockAnswersAreKeptByTool) {
    oku::testing::TempRoot root;
    Started s;
    MainWindowModel& m = s.model;
    // Asking sets only that tool's reply to 255, which means waiting; tool 0 keeps its 0.
    m.LockAsked(1);
    EXPECT_EQ(m.LockReply(1), 255);
    EXPECT_EQ(m.LockReply(0), 0);
    m.LockAnswered(1, 1);
    m.LockAnswered(2, 255);
    // Tools run from 0 to 2. An answer or a request outside that range is ignored, and reading
    // such a tool gives 0.
    m.LockAnswered(3, 1);  // no such tool
    m.LockAsked(-1);
    EXPECT_EQ(m.LockReply(0), 0);
    EXPECT_EQ(m.LockReply(1), 1);
    EXPECT_EQ(m.LockReply(2), 255);
    EXPECT_EQ(m.LockReply(3), 0);
}

TEST(MainWindowModel, StartMakesNoKeyAndCountsUnreadableGroupPasswordsForTheNotice) {
    oku::testing::TempRoot root;
    {
        Started fresh;
        // Starting and loading must not create the installation key file, and an empty group list
        // gives no password notice.
        EXPECT_FALSE(std::filesystem::exists(oku::FieldCipher::installationKeyPath()));
        EXPECT_FALSE(fresh.model.Registry().TakePasswordNotice());
    }
    // A key other than this installation's, so the password protected with it cannot be read back
    // here.
    oku::FieldCipher::Key otherKey{};
    otherKey.fill(9);
    std::vector<oku::MultiConnectGroup> groups(2);
    // An unprotected password is loaded as it stands and does not count as unreadable.
    std::strcpy(groups[0].block.entries[1].password, "plain");
    ASSERT_TRUE(oku::FieldCipher(otherKey).protect(
        "other", "MultiConnect/4/password", groups[1].block.entries[4].password, oku::kPasswordFieldSize));
    // The groups file is the plain array of MultiConnectGroup structures, so a change to their
    // layout changes the file format.
    ASSERT_TRUE(oku::writeFileAtomic(DefaultGroupListPath(), {reinterpret_cast<const uint8_t*>(groups.data()),
                                                              sizeof(oku::MultiConnectGroup) * 2}));
    Started s;
    ASSERT_EQ(s.model.Groups().size(), 2u);
    EXPECT_STREQ(s.model.Groups()[0].block.entries[1].password, "plain");
    // A password that cannot be read comes back empty, and the other group still loads. Only this
    // one is counted, so UnreadablePasswords is 1.
    EXPECT_STREQ(s.model.Groups()[1].block.entries[4].password, "");
    EXPECT_EQ(s.model.Registry().UnreadablePasswords(), 1);
    EXPECT_TRUE(s.model.Registry().TakePasswordNotice());
    // Taking the notice clears it, so the user is told once per load.
    EXPECT_FALSE(s.model.Registry().TakePasswordNotice());
}
