// Placing, answering and ending modem calls against a scripted modem on a pseudo-terminal.
#include <fcntl.h>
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

using namespace modemtest;
using oku::link::testing::FakeModem;

namespace {

void Settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The device is free again: nothing of ours holds it open.
bool DeviceReleased(const std::string& device) {
    return waitFor([&] {
        oku::link::SerialPort p;
        return p.Open(device);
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

TEST_F(ModemTest, CommandsSmuggledInTheNumberAreRefused) {
    for (const char* number : {"555;H", "555\rATZ", "555\nATH", "12&F", "ATD5", "", "5\x01"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(number)));
        TestTapi tapi;
        EXPECT_EQ(tapi.Dial(number, 0), 0);
        EXPECT_EQ(tapi.m_Tag.load(), 0);
    }
    Settle();
    EXPECT_TRUE(modem.Commands().empty());  // not even the set-up string went out
    for (const char* number : {"0", "9,,555-1234", "*70 555 1234#", "T123", "P9W1!@", "+82 2 1234", "tw1p"})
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
        int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowest);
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
