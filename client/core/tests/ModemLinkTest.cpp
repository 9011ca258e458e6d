// The client's modem links against a scripted modem on a pseudo-terminal: what they do when the line
// misbehaves, and the dial-out and answer-side links sharing the one modem.
#include <gtest/gtest.h>

#include "LinkTestHost.h"
#include "client/core/CAnswerLink.h"
#include "client/core/CDialLink.h"
#include "client/core/ClientMessages.h"
#include "libs/link/ModemConfig.h"
#include "libs/link/testing/FakeModem.h"

using namespace linktest;
using oku::link::testing::FakeModem;

namespace {

class ModemLinkTest : public ::testing::Test {
protected:
    void Start(const FakeModem::Script& script) {
        modem.SetScript(script);
        ASSERT_TRUE(modem.Start());
        ASSERT_TRUE(oku::link::SaveModemConfig({modem.Device(), "ATE0V1"}));
    }
    oku::link::ModemSettings Settings() {
        auto s = FastModem();
        s.controlLines = modem.Signals();
        return s;
    }
    bool RingUntil(const std::function<bool()>& answered) {
        for (int ring = 0; ring < 150 && !answered(); ++ring) {
            modem.Ring();
            waitFor(answered, 100);
        }
        return answered();
    }

    oku::testing::TempRoot root;
    TestHost host{root};
    FakeModem modem;
};

FakeModem::Script Wired() {
    FakeModem::Script s;
    s.lines = FakeModem::Lines::Full;
    return s;
}

}  // namespace

TEST_F(ModemLinkTest, ADialledCallWhoseLoginCannotBeSentIsHungUp) {
    auto script = Wired();
    script.holdAtConnect = true;  // nothing the client sends gets through
    Start(script);
    auto settings = Settings();
    settings.line.sendWaitMs = 300;
    CDialLink dial(host, settings);
    dial.SetAccount("admin", "pw");
    ASSERT_EQ(dial.Dial("5551234", 2), 1);
    ASSERT_TRUE(host.WaitPost({WM_LINK_LOST, 2, 1}));
    EXPECT_EQ(dial.m_Connected.load(), 0);
    EXPECT_TRUE(waitFor([&] { return !modem.DataMode(); }));  // off the line
    EXPECT_TRUE(modem.Messages().empty());
}

TEST_F(ModemLinkTest, TheClientDialsWhileItWaitsForRecorderCalls) {
    Start(Wired());
    host.model.SwitchSlot(4);
    CAnswerLink answer(host, Settings());
    CDialLink dial(host, Settings());
    dial.SetAccount("admin", "pw");
    ASSERT_EQ(answer.Answer(), 1);
    ASSERT_TRUE(waitFor([&] { return modem.Count("ATE0V1") == 1; }));

    ASSERT_EQ(dial.Dial("5551234", 1), 1);
    ASSERT_TRUE(waitFor([&] { return modem.Messages().size() == 1; }));
    EXPECT_EQ(modem.Messages()[0].size(), 41u);  // the dialled call's login
    // The link counts itself connected once its login is out, a moment after the modem has it.
    EXPECT_TRUE(waitFor([&] { return dial.m_Connected.load() == 1; }));
    EXPECT_EQ(answer.m_Connected.load(), 0);
    dial.HangUp();
    ASSERT_TRUE(host.WaitPost({WM_LINK_LOST, 1, 1}));

    // Calls are still taken afterwards.
    ASSERT_TRUE(RingUntil([&] { return answer.m_Connected.load() == 1; }));
    EXPECT_EQ(host.model.AnswerCall(), 1);
    EXPECT_EQ(answer.m_Tag.load(), 4);
    EXPECT_EQ(dial.Dial("5551234", 1), 0);  // the modem is in the recorder's call
    modem.DropCarrier();
    ASSERT_TRUE(host.WaitPost({WM_LINK_LOST, 4, 0}));
    EXPECT_EQ(host.model.AnswerCall(), 0);
}
