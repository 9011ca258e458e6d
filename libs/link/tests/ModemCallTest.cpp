// Placing, answering and ending modem calls against a scripted modem on a pseudo-terminal.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "ModemFixture.h"
#include "libs/link/LinkMessage.h"
#include "libs/link/ModemConfig.h"
#include "libs/link/SerialPort.h"
#include "platform/File.h"

using namespace modemtest;
using oku::link::testing::FakeModem;

namespace {

void Settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The device is free again: nothing of ours holds its lock.
bool DeviceReleased(const std::string& device) {
    return waitFor([&] {
        oku::File f = oku::File::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
        return f && ::flock(f.fd(), LOCK_EX | LOCK_NB) == 0;
    });
}

}  // namespace

TEST_F(ModemTest, DialConnectsExchangesMessagesAndHangsUp) {
    TestTapi tapi;
    tapi.onConnected = [&] {
        auto login = oku::link::LoginRequest("admin", "1234", 0, 0);
        EXPECT_EQ(tapi.RS232c_Send(login.data(), login.size()), 1);
    };
    Connect(tapi, "9,555-1234", 3);
    auto commands = modem.Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "ATE0V1");
    EXPECT_EQ(commands[1], "ATD9,555-1234");

    ASSERT_TRUE(waitFor([&] { return modem.Messages().size() == 1; }));
    EXPECT_EQ(modem.Messages()[0].size(), 41u);  // the login as it was sent, type 0 and address 0

    ASSERT_TRUE(modem.SendMessage({1, 20, 0, 7}));
    ASSERT_TRUE(waitFor([&] { return tapi.Received().size() == 1; }));
    EXPECT_EQ(tapi.Received()[0], (std::vector<uint8_t>{1, 20, 0, 7}));
    EXPECT_EQ(tapi.Tags()[0], 3);

    tapi.HangUp();
    ASSERT_TRUE(tapi.WaitCount("disconnected"));
    // No control lines on a pseudo-terminal: the escape sequence and ATH0 hang the modem up.
    ASSERT_TRUE(waitFor([&] { return modem.Count("ATH") == 1; }));
    EXPECT_EQ(modem.Count("+++"), 1);
    EXPECT_FALSE(modem.DataMode());
    EXPECT_TRUE(DeviceReleased(modem.Device()));
    EXPECT_EQ(tapi.RS232c_Send("x", 1), 0);
    Settle();
    EXPECT_EQ(tapi.Events(), (std::vector<std::string>{"state:DIALING", "state:CONNECTED", "connected",
                                                       "state:DISCONNECTED NORMAL", "disconnected", "idle"}));
}

TEST_F(ModemTest, EveryFailedDialEndsWithOneDisconnected) {
    struct Case {
        const char* setupReply;
        const char* dialReply;
        const char* state;
        int dialTimeoutMs;  // short only where the time-out is what the case is about
        int commandTimeoutMs;
    };
    const auto fast = FastSettings();
    const Case cases[] = {
        {"OK", "BUSY", "state:DISCONNECTED BUSY", fast.dialTimeoutMs, fast.commandTimeoutMs},
        {"OK", "NO ANSWER", "state:DISCONNECTED NO ANSWER", fast.dialTimeoutMs, fast.commandTimeoutMs},
        {"OK", "NO DIALTONE", "state:DISCONNECTED NO DIALTONE", fast.dialTimeoutMs, fast.commandTimeoutMs},
        {"OK", "NO CARRIER", "state:DISCONNECTED NO CARRIER", fast.dialTimeoutMs, fast.commandTimeoutMs},
        {"OK", "", "state:DISCONNECTED NO ANSWER", 300, fast.commandTimeoutMs},  // the dial times out
        {"ERROR", "", "state:DISCONNECTED UNAVAIL", fast.dialTimeoutMs,
         fast.commandTimeoutMs},                                          // set-up refused
        {"", "", "state:DISCONNECTED UNAVAIL", fast.dialTimeoutMs, 300},  // nothing answers at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dialReply) + "/" + c.setupReply);
        auto script = FastScript();
        script.setupReply = c.setupReply;
        script.dialReply = c.dialReply;
        modem.SetScript(script);
        auto settings = fast;
        settings.dialTimeoutMs = c.dialTimeoutMs;
        settings.commandTimeoutMs = c.commandTimeoutMs;
        auto tapi = std::make_unique<TestTapi>(settings);
        tapi->onDisconnected = [t = tapi.get()] { t->HangUp(); };  // as a program does on a lost call
        ASSERT_EQ(tapi->Dial("5551234", 1), 1);
        ASSERT_TRUE(tapi->WaitCount("disconnected"));
        EXPECT_TRUE(DeviceReleased(modem.Device()));
        Settle();
        EXPECT_EQ(tapi->Count("disconnected"), 1);
        EXPECT_EQ(tapi->Count("connected"), 0);
        EXPECT_EQ(tapi->Count(c.state), 1) << ::testing::PrintToString(tapi->Events());

        // Nothing is left hanging: the same object dials again and gets through (with time-outs a
        // loaded machine cannot miss).
        if (c.commandTimeoutMs != fast.commandTimeoutMs || c.dialTimeoutMs != fast.dialTimeoutMs) {
            tapi = std::make_unique<TestTapi>(fast);
            tapi->onDisconnected = [t = tapi.get()] { t->HangUp(); };
        }
        modem.SetScript(FastScript());
        const int before = tapi->Count("disconnected");
        Connect(*tapi);
        tapi->HangUp();
        ASSERT_TRUE(tapi->WaitCount("disconnected", before + 1));
        ASSERT_TRUE(DeviceReleased(modem.Device()));
    }
}

TEST_F(ModemTest, NoUsableModemRefusesAtOnce) {
    const std::string file = (root.path() / "not-a-device").string();
    std::ofstream(file) << "x";
    oku::link::SerialPort holder;  // another program holding the modem
    ASSERT_TRUE(holder.Open(modem.Device()));
    struct Case {
        std::string device;
        int setModem;
    };
    const Case cases[] = {
        {"", 0},                    // none configured
        {"/dev/no-such-modem", 0},  // gone
        {file, 0},                  // not a device
        {"/dev/null", 1},           // a device, but no terminal
        {modem.Device(), 1},        // held by another program
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        Configure(c.device);
        TestTapi tapi;
        EXPECT_EQ(tapi.Dial("5551234", 0), 0);
        EXPECT_EQ(tapi.Answer(), 0);
        EXPECT_EQ(tapi.SetModem(0), c.setModem);
        tapi.HangUp();
        Settle();
        EXPECT_TRUE(tapi.Events().empty());
    }
    EXPECT_TRUE(modem.Commands().empty());
}

TEST_F(ModemTest, NumbersThatAreNotPlainDialStringsAreRefused) {
    // Commands smuggled in, nothing to dial, and more than a modem takes in one command line ("D" and
    // the number within the 40 characters every modem accepts after "AT").
    const std::string longest(39, '5');
    for (const std::string& number :
         {std::string("555;H"), std::string("555\rATZ"), std::string("555\nATH"), std::string("12&F"),
          std::string("ATD5"), std::string(""), std::string("5\x01"), std::string("   "), std::string("-,W"),
          std::string("*#"), longest + "5", longest + " "}) {
        SCOPED_TRACE(::testing::PrintToString(number));
        TestTapi tapi;
        EXPECT_EQ(tapi.Dial(number.c_str(), 0), 0);
        EXPECT_EQ(tapi.m_Tag.load(), 0);
    }
    Settle();
    EXPECT_TRUE(modem.Commands().empty());  // not even the set-up string went out
    for (const std::string& number :
         {std::string("0"), std::string("9,,555-1234"), std::string("*70 555 1234#"), std::string("T123"),
          std::string("P9W1!@"), std::string("+82 2 1234"), std::string("tw1p"), longest})
        EXPECT_TRUE(oku::link::IsDialString(number)) << number;
}

TEST_F(ModemTest, SettingsLiveInTheKeyStore) {
    EXPECT_EQ(oku::link::LoadModemConfig().device, modem.Device());
    oku::testing::TempRoot fresh;
    auto c = oku::link::LoadModemConfig();
    EXPECT_EQ(c.device, "");
    EXPECT_EQ(c.setup, oku::link::kDefaultModemSetup);
    ASSERT_TRUE(oku::link::SaveModemConfig({"/dev/ttyS1", "&C1&D2"}));
    c = oku::link::LoadModemConfig();
    EXPECT_EQ(c.device, "/dev/ttyS1");
    EXPECT_EQ(oku::link::SetupCommand(c), "AT&C1&D2");
    EXPECT_EQ(oku::link::SetupCommand({"", "atz"}), "atz");

    // SetModem shows the program's dialog only over a window, and keeps what it returns.
    int shown = 0;
    CTapi::SetModemDialog([&](long window, oku::link::ModemConfig& config) {
        ++shown;
        EXPECT_EQ(window, 42);
        config.device = "/dev/null";
        return true;
    });
    TestTapi tapi;
    EXPECT_EQ(tapi.SetModem(0), 0);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(tapi.SetModem(42), 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(oku::link::LoadModemConfig().device, "/dev/null");
    CTapi::SetModemDialog(nullptr);
}

TEST_F(ModemTest, AnswersOnTheSecondRing) {
    TestTapi tapi;
    ASSERT_EQ(tapi.Answer(), 1);
    ASSERT_TRUE(waitFor([&] { return modem.Count("ATE0V1") == 1; }));
    Settle();  // the set-up's OK is in
    modem.Ring();
    ASSERT_TRUE(tapi.WaitCount("ring:1"));
    Settle();
    EXPECT_EQ(modem.Count("ATA"), 0);
    modem.Ring();
    ASSERT_TRUE(tapi.WaitCount("connected"));
    EXPECT_EQ(modem.Count("ATA"), 1);
    // On an answered call the recorder speaks first.
    ASSERT_TRUE(modem.SendMessage({1, 14, 1}));
    ASSERT_TRUE(waitFor([&] { return tapi.Received().size() == 1; }));
    EXPECT_EQ(tapi.Events(), (std::vector<std::string>{"state:OFFERING", "ring:1", "ring:2", "state:ACCEPTED",
                                                       "state:CONNECTED", "connected"}));
}

TEST_F(ModemTest, RingCountStartsAgainAfterAPause) {
    auto settings = FastSettings();
    settings.ringGapMs = 150;
    TestTapi tapi(settings);
    ASSERT_EQ(tapi.Answer(), 1);
    ASSERT_TRUE(waitFor([&] { return modem.Count("ATE0V1") == 1; }));
    Settle();
    modem.Ring();
    ASSERT_TRUE(tapi.WaitCount("ring:1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    modem.Ring();
    ASSERT_TRUE(tapi.WaitCount("ring:1", 2));
    Settle();
    EXPECT_EQ(tapi.Count("ring:2"), 0);
    EXPECT_EQ(modem.Count("ATA"), 0);
}

TEST_F(ModemTest, HangUpDuringDataStopsDeliveryAndHangsUpOnce) {
    TestTapi tapi;
    Connect(tapi);
    std::atomic<bool> stop{false};
    std::thread stream([&] {
        while (!stop.load()) {
            modem.SendMessage(std::vector<uint8_t>(300, 0x55));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_TRUE(waitFor([&] { return tapi.Received().size() >= 5; }));
    tapi.HangUp();
    const auto seen = tapi.Received().size();
    // The modem answers the escape with data still pouring in around it.
    EXPECT_TRUE(waitFor([&] { return modem.Count("+++") == 1; }));
    stop.store(true);
    stream.join();
    EXPECT_TRUE(waitFor([&] { return modem.Count("ATH") == 1; }));
    EXPECT_TRUE(tapi.WaitCount("idle"));
    EXPECT_EQ(tapi.Received().size(), seen);  // nothing after HangUp returned
    EXPECT_EQ(tapi.Count("disconnected"), 1);
}

TEST_F(ModemTest, CarrierLossEndsTheCall) {
    // Lost between two messages, in the middle of one, and the device gone altogether.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        TestTapi tapi;
        tapi.onDisconnected = [&] { tapi.HangUp(); };
        Connect(tapi);
        if (way == 1) {
            auto m = oku::link::MakeLinkMessage(std::vector<uint8_t>(100, 1));
            ASSERT_TRUE(modem.Send(m.data(), 50));
        }
        if (way == 2) {
            modem.Unplug();
        } else {
            modem.DropCarrier();
        }
        ASSERT_TRUE(tapi.WaitCount("disconnected"));
        Settle();
        EXPECT_EQ(tapi.Count("disconnected"), 1);
        EXPECT_EQ(tapi.Count("state:DISCONNECTED NO CARRIER"), 1);
        EXPECT_TRUE(tapi.Received().empty());
        if (way == 2) break;
        EXPECT_TRUE(DeviceReleased(modem.Device()));
    }
}

TEST_F(ModemTest, RequestsFromInsideHandlersDoNotReenter) {
    // The answer side waits for the next call from its Disconnected handler; a message handler hangs
    // up from the receive thread.
    TestTapi tapi;
    tapi.onDisconnected = [&] { EXPECT_EQ(tapi.Answer(), 1); };
    tapi.onReceive = [](TestTapi& t, const std::vector<uint8_t>& payload) -> unsigned long {
        if (payload == std::vector<uint8_t>{9}) t.HangUp();
        return 1;
    };
    ASSERT_EQ(tapi.Answer(), 1);
    for (int call = 1; call <= 3; ++call) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(waitFor([&] { return modem.Count("ATE0V1") == call; }));
        Settle();
        modem.Ring();
        modem.Ring();
        ASSERT_TRUE(tapi.WaitCount("connected", call))
            << ::testing::PrintToString(tapi.Events()) << ::testing::PrintToString(modem.Commands());
        ASSERT_TRUE(waitFor([&] { return modem.DataMode(); }));
        if (call == 2) {
            modem.SendMessage({9});
        } else {
            modem.DropCarrier();
        }
        ASSERT_TRUE(tapi.WaitCount("disconnected", call));
    }
    Settle();
    EXPECT_EQ(tapi.Count("disconnected"), 3);
    EXPECT_EQ(modem.Count("ATH"), 1);  // the call hung up from the receive thread
}

TEST_F(ModemTest, ConnectedCallWithoutDataLineHangsUp) {
    TestTapi tapi;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // No descriptor can be had for the data line while the base handler runs.
    tapi.beforeConnected = [&] {
        const int lowest = oku::File::open("/dev/null", O_RDONLY).fd();  // the lowest free number
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(lowest);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    };
    tapi.onConnected = [&] {
        ::setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(tapi.RS232c_Send("x", 1), 0);
    };
    ASSERT_EQ(tapi.Dial("5551234", 0), 1);
    ASSERT_TRUE(tapi.WaitCount("disconnected"));
    EXPECT_TRUE(waitFor([&] { return modem.Count("ATH") == 1; }));
    Settle();
    EXPECT_EQ(tapi.Count("connected"), 1);
    EXPECT_EQ(tapi.Count("disconnected"), 1);
}

TEST_F(ModemTest, HangUpWithoutACallDoesNothing) {
    TestTapi tapi;
    tapi.HangUp();
    tapi.RS232c_Close();
    Settle();
    EXPECT_TRUE(tapi.Events().empty());
    EXPECT_TRUE(modem.Commands().empty());
    EXPECT_EQ(tapi.RS232c_Open(-1), 0);
}

TEST_F(ModemTest, CallsComeAndGoQuickly) {
    // Dialling, hanging up at every stage and dialling again; run under ThreadSanitizer as well.
    TestTapi tapi;
    auto script = FastScript();
    script.dialDelayMs = 20;
    modem.SetScript(script);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(tapi.Dial("5551234", static_cast<unsigned char>(round)), 1);
        if (round % 2) {
            ASSERT_TRUE(tapi.WaitCount("connected", (round + 1) / 2));
        }
        std::thread other([&] { tapi.HangUp(); });
        tapi.HangUp();
        other.join();
        ASSERT_TRUE(tapi.WaitCount("disconnected", round + 1));
        ASSERT_TRUE(DeviceReleased(modem.Device()));
    }
    Settle();
    EXPECT_EQ(tapi.Count("disconnected"), 8);
}

TEST_F(ModemTest, CarrierLossIsSeenOnTheLineOrInTheTextWhicheverComesFirst) {
    using Lines = FakeModem::Lines;
    struct Case {
        const char* what;
        Lines lines;
        const char* setup;
        bool quietFall;  // the carrier detect falls soon after CONNECT and no text comes
    };
    const Case cases[] = {
        {"carrier detect falls before the first poll", Lines::Full, "ATE0V1", true},
        {"no carrier detect wire", Lines::NoDcdWire, "ATE0V1", false},
        {"carrier detect held on (&C0)", Lines::Full, "ATE0V1&C0", false},
        {"no control lines", Lines::None, "ATE0V1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto script = FastScript();
        if (c.quietFall) {
            script.carrierLossAfterMs = 110;
            script.carrierLossText = false;
        }
        Wire(c.lines, script);
        Configure(modem.Device(), c.setup);
        auto settings = Settings();
        settings.carrierPollMs = 250;  // as real
        TestTapi tapi(settings);
        tapi.onDisconnected = [&] { tapi.HangUp(); };
        Connect(tapi);
        if (!c.quietFall) modem.DropCarrier();
        ASSERT_TRUE(tapi.WaitCount("disconnected")) << ::testing::PrintToString(tapi.Events());
        EXPECT_EQ(tapi.Count("state:DISCONNECTED NO CARRIER"), 1);
        EXPECT_TRUE(tapi.WaitCount("idle"));
        EXPECT_TRUE(DeviceReleased(modem.Device()));
    }
}

TEST_F(ModemTest, AFailedSetUpForCallsIsReportedAndTriedAgain) {
    struct Case {
        const char* what;
        std::string setupReply;
        int setupDelayMs;
        bool unplug;
    };
    const Case cases[] = {
        {"refused", "ERROR", 0, false},
        {"answered late", "OK", 900, false},
        {"modem unplugged while waiting", "OK", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = FastScript();
        bad.setupReply = c.setupReply;
        bad.setupDelayMs = c.setupDelayMs;
        FakeModem line(bad);
        ASSERT_TRUE(line.Start());
        Configure(line.Device());
        auto settings = FastSettings();
        settings.controlLines = line.Signals();
        settings.commandTimeoutMs = 300;  // the late answer misses it
        TestTapi tapi(settings);
        // As the client's answer link does: wait for the next call after each end.
        tapi.onDisconnected = [&] { tapi.Answer(); };
        ASSERT_EQ(tapi.Answer(), 1);
        if (c.unplug) {
            ASSERT_TRUE(waitFor([&] { return line.Count("ATE0V1") == 1; }));
            Settle();
            line.Unplug();
        }
        // The program hears of it.
        ASSERT_TRUE(tapi.WaitCount("disconnected")) << ::testing::PrintToString(tapi.Events());
        EXPECT_GE(tapi.Count("state:DISCONNECTED UNAVAIL"), 1);
        if (c.unplug) continue;
        // The modem recovers: the set-up is tried again and calls are taken.
        line.SetScript(FastScript());
        const int tried = line.Count("ATE0V1");
        ASSERT_TRUE(waitFor([&] { return line.Count("ATE0V1") > tried; }));
        EXPECT_TRUE(RingUntilAnswered(line, tapi)) << ::testing::PrintToString(tapi.Events());
        tapi.Shutdown();
    }
}

TEST_F(ModemTest, EscapeHangUpChecksEachAnswer) {
    using Lines = FakeModem::Lines;
    struct Case {
        const char* what;
        Lines lines;
        bool escape;              // the modem takes "+++"
        std::string hangUpReply;  // to ATH
        bool onHook;              // the line gets the modem on hook after all
    };
    const Case cases[] = {
        {"escape unanswered", Lines::None, false, "OK", false},
        {"ATH0 unanswered", Lines::None, true, "", false},
        {"escape unanswered, DTR dropped instead", Lines::DtrOnly, false, "OK", true},
        {"both answered", Lines::None, true, "OK", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto script = FastScript();
        script.escape = c.escape;
        script.hangUpReply = c.hangUpReply;
        Wire(c.lines, script);
        auto settings = Settings();
        settings.commandTimeoutMs = 300;
        TestTapi tapi(settings);
        Connect(tapi);
        // Data right up to the hang-up: the guard must be kept from the last byte.
        const auto idle = oku::link::ModemIdleMessage();
        ASSERT_EQ(tapi.RS232c_Send(idle.data(), idle.size()), 1);
        tapi.HangUp();
        ASSERT_TRUE(tapi.WaitCount("disconnected"));
        if (c.onHook) {
            ASSERT_TRUE(tapi.WaitCount("idle")) << ::testing::PrintToString(tapi.Events());
            EXPECT_FALSE(modem.DataMode());
            EXPECT_EQ(tapi.Count("error:4"), 0);
        } else {
            ASSERT_TRUE(tapi.WaitCount("error:4")) << ::testing::PrintToString(tapi.Events());
            Settle();
            EXPECT_EQ(tapi.Count("idle"), 0);
        }
        // Nothing meant for the modem reaches the recorder.
        EXPECT_EQ(modem.DataBytes().find("AT"), std::string::npos);
        modem.DropCarrier();
        tapi.Shutdown();
    }
}

TEST_F(ModemTest, AStalledLineHoldsUpNeitherHangUpNorQueuedRequests) {
    Wire(FakeModem::Lines::Full);
    auto settings = Settings();
    settings.line.sendWaitMs = 60000;       // the stall outlasts the test
    settings.line.handshakeWaitMs = 60000;  // a hang-up must not wait for it
    TestTapi tapi(settings);
    oku::link::ModemRequestQueue queue;
    const auto big = oku::link::MakeLinkMessage(std::vector<uint8_t>(200000, 3));
    std::atomic<bool> answering{false};
    tapi.onReceive = [&](TestTapi& t, const std::vector<uint8_t>&) {
        answering.store(true);
        return queue.Answer(t, true, [] { return 1ul; });
    };
    Connect(tapi);
    queue.Queue(big.data(), big.size());
    modem.HoldCts(true);
    Settle();
    ASSERT_TRUE(modem.SendMessage({1, 100, 0}));
    ASSERT_TRUE(waitFor([&] { return answering.load(); }));
    Settle();

    // The window queues a request meanwhile: it joins the queue without waiting for the line.
    std::atomic<bool> queued{false};
    std::thread window([&] {
        const uint8_t request[] = {1, 0, 0, 0, 7};
        queue.Queue(request, sizeof request);
        queued.store(true);
    });
    EXPECT_TRUE(waitFor([&] { return queued.load(); }, 5000));
    // A hang-up makes the stalled send give up at once.
    std::atomic<bool> hungUp{false};
    std::thread hanger([&] {
        tapi.HangUp();
        hungUp.store(true);
    });
    EXPECT_TRUE(waitFor([&] { return hungUp.load(); }, 5000));
    modem.HoldCts(false);
    window.join();
    hanger.join();
    EXPECT_TRUE(tapi.WaitCount("disconnected"));
}

TEST_F(ModemTest, NumericResultsAndLinesEndingInCarriageReturnAreRead) {
    Configure(modem.Device(), "ATE1V0");
    TestTapi tapi;
    Connect(tapi);
    // Nothing of the result is left to be taken for data.
    ASSERT_TRUE(modem.SendMessage({1, 20, 0}));
    ASSERT_TRUE(waitFor([&] { return tapi.Received().size() == 1; }));
    EXPECT_EQ(tapi.Received()[0], (std::vector<uint8_t>{1, 20, 0}));
    tapi.HangUp();
    ASSERT_TRUE(tapi.WaitCount("idle"));
    EXPECT_EQ(modem.Count("ATH"), 1);

    // Ringing and answering in numeric results.
    TestTapi answer;
    ASSERT_EQ(answer.Answer(), 1);
    ASSERT_TRUE(waitFor([&] { return modem.Count("ATE1V0") == 2; }));
    ASSERT_TRUE(RingUntilAnswered(modem, answer)) << ::testing::PrintToString(answer.Events());
    ASSERT_TRUE(modem.SendMessage({1, 14, 1}));
    ASSERT_TRUE(waitFor([&] { return answer.Received().size() == 1; }));
    EXPECT_EQ(answer.Received()[0], (std::vector<uint8_t>{1, 14, 1}));
    answer.Shutdown();

    // A maker's own code cannot be read safely: the dial ends at once, with a word why.
    auto script = FastScript();
    script.dialReply = "12";
    modem.SetScript(script);
    TestTapi other;
    ASSERT_EQ(other.Dial("5551234", 0), 1);
    ASSERT_TRUE(other.WaitCount("disconnected"));
    EXPECT_EQ(other.Count("state:DISCONNECTED UNAVAIL"), 1) << ::testing::PrintToString(other.Events());
    EXPECT_EQ(other.Count("error:2"), 1);
}

TEST_F(ModemTest, TwoLinksShareOneModem) {
    // One waits for calls while the other dials; after the dialled call the first still takes calls.
    TestTapi answer, dial;
    ASSERT_EQ(answer.Answer(), 1);
    ASSERT_TRUE(waitFor([&] { return modem.Count("ATE0V1") == 1; }));
    Settle();
    Connect(dial);
    EXPECT_EQ(answer.Count("connected"), 0);
    dial.HangUp();
    ASSERT_TRUE(dial.WaitCount("idle"));
    ASSERT_TRUE(waitFor([&] { return modem.Count("ATE0V1") == 3; }));  // set up again for calls
    ASSERT_TRUE(RingUntilAnswered(modem, answer)) << ::testing::PrintToString(answer.Events());
    EXPECT_EQ(dial.Count("connected"), 1);
    EXPECT_EQ(dial.Dial("5551234", 0), 0);  // the modem is in a call
    answer.HangUp();
    ASSERT_TRUE(answer.WaitCount("disconnected"));
}

namespace {
// Threads and descriptors return to what they were (threads of ended calls may take a moment to go).
void ExpectCountsAsBefore(const ProcessCounts& before) {
    ProcessCounts after;
    EXPECT_TRUE(waitFor([&] {
        after = ProcessCounts::Now();
        return after.threads == before.threads && after.descriptors == before.descriptors;
    }));
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.descriptors, before.descriptors);
}
}  // namespace

TEST_F(ModemTest, FiftyDialledCallsLeaveThreadsAndDescriptorsAsTheyWere) {
    Wire(FakeModem::Lines::Full);
    const auto before = ProcessCounts::Now();
    {
        TestTapi dial(Settings());
        for (int call = 1; call <= 50; ++call) {
            SCOPED_TRACE(call);
            Connect(dial);
            ASSERT_TRUE(modem.SendMessage({1, 20, 0}));
            ASSERT_TRUE(waitFor([&] { return dial.Received().size() == static_cast<size_t>(call); }));
            dial.HangUp();
            ASSERT_TRUE(dial.WaitCount("idle", call));
        }
    }
    ExpectCountsAsBefore(before);
}

TEST_F(ModemTest, FiftyAnsweredCallsLeaveThreadsAndDescriptorsAsTheyWere) {
    Wire(FakeModem::Lines::Full);
    const auto before = ProcessCounts::Now();
    {
        TestTapi answer(Settings());
        answer.onDisconnected = [&] { answer.Answer(); };
        ASSERT_EQ(answer.Answer(), 1);
        for (int call = 1; call <= 50; ++call) {
            SCOPED_TRACE(call);
            ASSERT_TRUE(RingUntilAnswered(modem, answer, call)) << ::testing::PrintToString(answer.Events());
            ASSERT_TRUE(waitFor([&] { return modem.DataMode(); }));
            ASSERT_TRUE(modem.SendMessage({1, 14, 1}));
            ASSERT_TRUE(waitFor([&] { return answer.Received().size() == static_cast<size_t>(call); }));
            modem.DropCarrier();
            ASSERT_TRUE(answer.WaitCount("disconnected", call));
        }
    }
    ExpectCountsAsBefore(before);
}
