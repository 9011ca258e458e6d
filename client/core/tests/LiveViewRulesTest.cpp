// The live view's button rules, the control lock's decisions and the transfer speed rules, as tables.
#include <gtest/gtest.h>

#include "client/core/ControlLock.h"
#include "client/core/LiveViewRules.h"
#include "client/core/MainWindowModel.h"
#include "client/core/RecorderRequests.h"
#include "client/core/TransferSpeed.h"

using namespace oku::client;

namespace {

// Bit n of the mask becomes element n, so 0x00FF shows cameras 0 to 7 and 0x000A shows cameras 1
// and 3. The shift binds tighter than the &, so each element is 0 or 1.
std::array<uint8_t, 16> Shown(uint16_t mask) {
    std::array<uint8_t, 16> s{};
    for (int n = 0; n < 16; ++n) s[size_t(n)] = mask >> n & 1;
    return s;
}

}  // namespace

TEST(LiveViewRules, CameraRequestMaskPerSplitAndSelection) {
    // With several panes the expected mask covers the page that holds the selection, cut at camera
    // 15 and limited to the shown cameras. For mode 4, selection 10 is on the second page of nine:
    // it starts at camera 9 and would run to 17, so bits 9 to 15 remain, 0xFE00. With mode 1,
    // selection 6 gives cameras 4 to 7, 0x00F0.
    const struct {
        int mode, selected;
        uint16_t shown, mask;
    } cases[] = {
        {0, 0, 0xFFFF, 0x0001},  {0, 5, 0xFFFF, 0x0020},  // one pane: the selected camera alone
        {0, 5, 0xFFDF, 0x0000},                           // ... unless it is not shown
        {1, 0, 0xFFFF, 0x000F},  {1, 6, 0xFFFF, 0x00F0},  // four: the page holding the selection
        {1, 13, 0xFFFF, 0xF000}, {2, 0, 0xFFFF, 0x003F},  // six
        {3, 0, 0xFFFF, 0x00FF},  {4, 0, 0xFFFF, 0x01FF},  // eight, nine
        {4, 10, 0xFFFF, 0xFE00}, {5, 0, 0xFFFF, 0x03FF},  // nine, second page; ten
        {6, 0, 0xFFFF, 0x1FFF},  {7, 0, 0xFFFF, 0xFFFF},  // thirteen, sixteen
        {7, 3, 0x00FF, 0x00FF},  {1, 0, 0x000A, 0x000A},  // cameras not shown are not asked for
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraRequestMask(c.mode, c.selected, Shown(c.shown)), c.mask)
            << "mode " << c.mode << " selected " << c.selected;
}

// A running auto sequence blocks the split buttons on TCP, and a modem link leaves only mode 0,
// the single pane. Modes outside 0 to 7 are refused, so a bad index doesn't act.
TEST(LiveViewRules, SplitButtonsByAutoSequenceAndLinkKind) {
    for (int mode = 0; mode < 8; ++mode) {
        EXPECT_TRUE(SplitButtonActs(mode, false, kLinkTcp)) << mode;
        EXPECT_FALSE(SplitButtonActs(mode, true, kLinkTcp)) << mode;
        EXPECT_EQ(SplitButtonActs(mode, false, kLinkModem), mode == 0) << mode;
    }
    EXPECT_FALSE(SplitButtonActs(8, false, kLinkTcp));
    EXPECT_FALSE(SplitButtonActs(-1, false, kLinkTcp));
}

TEST(LiveViewRules, ButtonsPerStateAndModel) {
    const auto shown = Shown(0x00FF);
    // The rows cross the enable flag with the two kinds of model. The model decides what is shown
    // and the flag what can be pressed: a disabled multi-pane model still shows its splits and
    // auto button, while the single-pane model hides them in both states.
    const struct {
        bool enable;
        uint32_t model;
        bool multiShown, multiEnabled, oneEnabled, autoShown, autoEnabled, tools;
    } cases[] = {
        {true, 0x10001000, true, true, true, true, true, true},
        {false, 0x10001000, true, false, false, true, false, false},
        {true, kSinglePaneModel, false, false, true, false, false, true},
        {false, kSinglePaneModel, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const ButtonRules r = LiveButtonRules(c.enable, shown, c.model);
        SCOPED_TRACE(testing::Message() << "enable " << c.enable << " model " << std::hex << c.model);
        EXPECT_TRUE(r.splitShown[0]);
        EXPECT_EQ(r.splitEnabled[0], c.oneEnabled);
        for (int mode : {1, 2, 4, 5, 7}) {
            EXPECT_EQ(r.splitShown[size_t(mode)], c.multiShown) << mode;
            EXPECT_EQ(r.splitEnabled[size_t(mode)], c.multiEnabled) << mode;
        }
        // Modes 3 and 6 have no button in any of the four rows, though CameraRequestMask accepts
        // both modes. The || makes the check fail if either flag is set.
        for (int mode : {3, 6}) EXPECT_FALSE(r.splitShown[size_t(mode)] || r.splitEnabled[size_t(mode)]);
        EXPECT_EQ(r.autoShown, c.autoShown);
        EXPECT_EQ(r.autoEnabled, c.autoEnabled);
        EXPECT_EQ(r.toolsEnabled, c.tools);
        // Camera buttons follow the shown cameras whatever the state.
        for (int n = 0; n < 16; ++n) EXPECT_EQ(r.cameraEnabled[size_t(n)], n < 8) << n;
    }
}

// In the single-pane mode 7 case a press is ignored even while the sequence runs, whereas mode 0
// can still stop it.
TEST(LiveViewRules, AutoRecordAndSiteMapButtons) {
    EXPECT_EQ(AutoButtonPress(7, false), AutoPress::Ignored);
    EXPECT_EQ(AutoButtonPress(7, true), AutoPress::Ignored);
    EXPECT_EQ(AutoButtonPress(1, false), AutoPress::Start);
    EXPECT_EQ(AutoButtonPress(0, true), AutoPress::Stop);
    EXPECT_EQ(AutoSequenceTimer(9), (TimerSetting{200, 10000}));

    std::array<uint8_t, 8> flags{};
    // The slot's own flag is looked at first: clear everywhere gives TurnOn, set gives TurnOff.
    // Slot 3 is refused because its own flag is clear while slot 2 holds the recording.
    EXPECT_EQ(RecordButtonPress(2, flags), RecordPress::TurnOn);
    flags[2] = 1;
    EXPECT_EQ(RecordButtonPress(2, flags), RecordPress::TurnOff);
    EXPECT_EQ(RecordButtonPress(3, flags), RecordPress::Refused);  // "Other Server Record Used."

    // The first four bytes are the little-endian count of the bytes after them: here 3, for 1,
    // 0x72 and 0x01. The other requests tested below are framed the same way, so an added byte
    // must also raise the count.
    EXPECT_EQ(SiteMapRequest(), (std::vector<uint8_t>{3, 0, 0, 0, 1, 0x72, 0x01}));
    // Which argument decides depends on the link. On TCP and on a dial-out call it is the last
    // one, the user's right; on an answered call it is the third, where 2 passes without the right
    // and 1 fails with it. A multi link is refused even with both.
    EXPECT_FALSE(SiteMapAllowed(kLinkMulti, false, 2, true));
    EXPECT_TRUE(SiteMapAllowed(kLinkTcp, false, 0, true));
    EXPECT_FALSE(SiteMapAllowed(kLinkTcp, false, 2, false));
    EXPECT_TRUE(SiteMapAllowed(kLinkModem, true, 2, false));  // an answered call needs its login
    EXPECT_FALSE(SiteMapAllowed(kLinkModem, true, 1, true));
    EXPECT_TRUE(SiteMapAllowed(kLinkModem, false, 0, true));  // a dial-out call: the user's right
}

TEST(ControlLock, RequestsAndDecisionsPerCaller) {
    EXPECT_EQ(ControlLockRequest(2), (std::vector<uint8_t>{4, 0, 0, 0, 1, 155, 0, 2}));
    // Tool, then state.
    EXPECT_EQ(ControlStateRequest(1, 0), (std::vector<uint8_t>{5, 0, 0, 0, 1, 156, 0, 1, 0}));
    // The setup sheet and the advanced dialog share tool 0 and open when no answer comes; the
    // colour dialog and the PTZ panel have their own tools and are refused then.
    const struct {
        LockCaller caller;
        uint8_t tool;
        LockOutcome noAnswer;
    } callers[] = {
        {LockCaller::SetupSheet, 0, LockOutcome::Open},
        {LockCaller::AdvancedDialog, 0, LockOutcome::Open},
        {LockCaller::ColorDialog, 1, LockOutcome::Refused},
        {LockCaller::PtzPanel, 2, LockOutcome::Refused},
    };
    for (const auto& c : callers) {
        EXPECT_EQ(ToolOf(c.caller), c.tool);
        EXPECT_EQ(LockDecision(c.caller, kLockGranted, 0), LockOutcome::Open);
        EXPECT_EQ(LockDecision(c.caller, kLockRefused, 0), LockOutcome::Refused);  // at once
        // The deadline itself counts as expired: one millisecond earlier the decision is still
        // Pending, and at kControlLockDeadlineMs the caller's own no-answer outcome applies.
        EXPECT_EQ(LockDecision(c.caller, kLockWaiting, kControlLockDeadlineMs - 1), LockOutcome::Pending);
        EXPECT_EQ(LockDecision(c.caller, kLockWaiting, kControlLockDeadlineMs), c.noAnswer);
    }
    EXPECT_TRUE(LockAskable(kLinkTcp, 2));
    EXPECT_TRUE(LockAskable(kLinkModem, 2));
    EXPECT_FALSE(LockAskable(kLinkTcp, 1));
    EXPECT_FALSE(LockAskable(kLinkMulti, 2));
    EXPECT_FALSE(LockAskable(kLinkDynamic, 2));
}

TEST(TransferSpeed, PopupAndButtonsPerLinkKind) {
    // All three conditions must hold; each of the next three lines breaks just one of them.
    EXPECT_TRUE(SpeedPopupApplies(1, true, 1));
    EXPECT_FALSE(SpeedPopupApplies(0, true, 1));
    EXPECT_FALSE(SpeedPopupApplies(1, false, 1));
    EXPECT_FALSE(SpeedPopupApplies(1, true, 0));
    // The middle button depends on more than the link: TCP with compression 1 hides it for a LAN
    // site and shows it for a dial site. With compression 0 a TCP LAN site gets no buttons, but a
    // modem link keeps all three.
    const struct {
        uint8_t kind, compression, siteType;
        SpeedButtons shown;
    } cases[] = {
        {kLinkModem, 0, oku::kSiteDial, {true, true, true}},
        {kLinkTcp, 1, oku::kSiteLan, {true, false, true}},
        {kLinkTcp, 1, oku::kSiteDial, {true, true, true}},
        {kLinkTcp, 0, oku::kSiteLan, {}},
        {kLinkMulti, 1, oku::kSiteLan, {true, false, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeedButtonsShown(c.kind, c.compression, c.siteType), c.shown) << int(c.kind);
}

TEST(TransferSpeed, WhatIsStoredAndSent) {
    EXPECT_EQ(SpeedRequest(kCodeSpeedTcp, 3), (std::vector<uint8_t>{4, 0, 0, 0, 1, 160, 0, 3}));
    // The code is sent low byte first: 290 is 0x0122, hence 0x22, 0x01.
    EXPECT_EQ(SpeedRequest(kCodeSpeedModem, 1), (std::vector<uint8_t>{4, 0, 0, 0, 1, 0x22, 0x01, 1}));
    // A button press sends the speed itself by the site type; only a changed speed on TCP restarts
    // the key frames; a slot without a link sends nothing.
    const struct {
        // The site type picks the code, not the link: a dial site reached over TCP still sends
        // 290. The multi link row sends nothing and restarts nothing, yet its speed is stored.
        uint8_t speed, stored, siteType, kind;
        bool restart;
        std::optional<SpeedSend> send;
    } presses[] = {
        {3, 1, oku::kSiteLan, kLinkTcp, true, SpeedSend{160, 3}},
        {1, 1, oku::kSiteLan, kLinkTcp, false, SpeedSend{160, 1}},
        {2, 1, oku::kSiteDial, kLinkModem, false, SpeedSend{290, 2}},
        {3, 1, oku::kSiteDial, kLinkTcp, true, SpeedSend{290, 3}},
        {3, 1, oku::kSiteLan, kLinkMulti, false, std::nullopt},
    };
    for (const auto& p : presses) {
        const auto plan = SpeedButtonPlan(p.speed, p.stored, p.siteType, p.kind);
        EXPECT_EQ(plan.store, p.speed);
        EXPECT_EQ(plan.restartKeyFrames, p.restart) << int(p.speed) << " " << int(p.kind);
        EXPECT_EQ(plan.send, p.send) << int(p.speed) << " " << int(p.kind);
    }
    // A speed chosen elsewhere: TCP speaks 4 and 5 for the ends, a modem call 1; nothing while the
    // popup is closed; an MJPEG recorder keeps speed 1.
    const struct {
        // Here the link kind picks the code, and on TCP speeds 1, 2 and 3 go out as 4, 1 and 5.
        // With compression 0, a chosen 3 is first lowered to 1, so 1 is stored and 4 is sent. A
        // closed popup stops the sending but not the storing.
        uint8_t speed, compression, kind;
        bool popup;
        uint8_t store;
        std::optional<SpeedSend> send;
    } chosen[] = {
        {1, 1, kLinkTcp, true, 1, SpeedSend{160, 4}}, {3, 1, kLinkTcp, true, 3, SpeedSend{160, 5}},
        {2, 1, kLinkTcp, true, 2, SpeedSend{160, 1}}, {3, 1, kLinkModem, true, 3, SpeedSend{290, 1}},
        {3, 1, kLinkTcp, false, 3, std::nullopt},     {3, 0, kLinkTcp, true, 1, SpeedSend{160, 4}},
        {3, 1, kLinkMulti, true, 3, std::nullopt},
    };
    for (const auto& c : chosen) {
        const auto plan = TransferSpeedFor(c.speed, c.compression, c.kind, c.popup);
        EXPECT_EQ(plan.store, c.store);
        EXPECT_EQ(plan.send, c.send) << int(c.speed) << " " << int(c.kind) << " " << c.popup;
    }
}
