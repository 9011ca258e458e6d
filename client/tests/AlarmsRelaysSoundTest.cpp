// Alarms, relay outputs and two-way audio end to end: the real main window on the offscreen platform
// against the test recorder. A pushed alarm from a recorder of the site table connects a slot with the
// call-back account and shows the alarm camera alone (picture build/client/OkuClient-alarm.png); one
// from an address the table does not list changes nothing. A relay click shows its new face only once
// the recorder confirms the state. Two-way audio carries the test capture device's 1 kHz tone to the
// recorder and plays the recorder's blocks through the silent device.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>

#include "ClientWindowFixture.h"
#include "client/CSetupPage.h"
#include "client/CSetupSheet.h"
#include "client/core/CAlarmClient.h"
#include "client/core/CallbackAccount.h"
#include "client/core/ClientMessages.h"
#include "client/core/ClientPageModels.h"
#include "client/core/SiteValue.h"
#include "common/core/DisplayMessages.h"
#include "outside/sound/GsmBlock.h"
#include "outside/sound/testing/ToneCheck.h"
#include "platform/KeyStore.h"
#include "platform/Log.h"

using namespace oku::client;
using clienttest::saveShot;
using oku::testing::pumpUntil;

namespace {

constexpr int kRelay = CClientMainDlg::IDC_RELAY_FIRST;

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

class AlarmsRelaysSound : public clienttest::ClientWindowFixture {
protected:
    // The recorder with the call-back account beside the operator's; `args` added.
    void StartRecorder(std::vector<std::string> args = {}) {
        const std::string users = (root.path() / "users.txt").string();
        std::ofstream(users) << "admin admin 0\nkorvo 3907716 0\n";
        args.insert(args.end(), {"--fps", "5", "--site", "oku-recsim", "--users", users});
        StartSim(sim, args);
    }
    CClientMainDlg& Connect(int displayMode = 1) {
        CClientMainDlg& w =
            Open([&](CClientMainDlg& d) { d.Model().Blocks().system.displayMode = uint8_t(displayMode); });
        ChooseSite("oku-recsim");
        Login("admin", "admin");
        EXPECT_TRUE(Settled());
        EXPECT_EQ(w.Model().Connected(0), 1);
        return w;
    }
    // The window's alarm listener on a free port, the recorder pushing to it.
    void ListenForAlarms(CClientMainDlg& w) {
        w.Model().m_pAlarmClient = new CAlarmClient(w.LinkHost(), oku::link::LinkSettings{.answerTimeoutMs = 15000});
        ASSERT_EQ(w.Model().m_pAlarmClient->AlarmStart(0), 1);
        ASSERT_TRUE(sim.Command("alarm-to 127.0.0.1:" + std::to_string(w.Model().m_pAlarmClient->AlarmPort())));
    }
    int SiteRowOf(CClientMainDlg& w, const char* name) {
        for (int r = 0; r < oku::SiteTable::kRows; ++r)
            if (oku::SiteValue(w.Model().Blocks().sites, r, 0, oku::kSiteColumnName).text == name) return r;
        return -1;
    }
};

}  // namespace

TEST_F(AlarmsRelaysSound, PushedAlarmFromAListedRecorderConnectsAndShowsItsCamera) {
    StartRecorder({"--cameras", "4"});
    CClientMainDlg& w = Open();
    ListenForAlarms(w);
    const int row = SiteRowOf(w, "oku-recsim");
    ASSERT_GE(row, 0);

    // Not listed (the row names another address): logged and ignored, nothing connects or sounds.
    // A sink copied by a logging thread may run after it is replaced: it holds its own flag.
    const auto ignored = std::make_shared<std::atomic<bool>>(false);
    const auto previousSink =
        oku::log::setSink([ignored](oku::log::Level, std::string_view, std::string_view message) {
            if (message.find("alarm report from 127.0.0.1 ignored") != std::string_view::npos)
                *ignored = true;
        });
    oku::SiteValue(w.Model().Blocks().sites, row, 1, oku::kSiteColumnAddress, "10.9.9.9");
    ASSERT_TRUE(sim.Command("alarm 2 1 1"));
    ASSERT_TRUE(sim.WaitForLog("alarm camera=2"));
    const bool decided = pumpUntil([&] { return ignored->load(); }, 60000);
    oku::log::setSink(previousSink);
    ASSERT_TRUE(decided);
    EXPECT_EQ(w.Model().ConnectedSlots(), (std::array<uint8_t, kSlots>{}));
    EXPECT_EQ(w.AlarmSoundsPlayed(), 0u);
    EXPECT_TRUE(clienttest::Received(sim).empty());

    // Listed: slot 0 connects with the call-back account (18 connections) and shows camera 3 alone.
    oku::SiteValue(w.Model().Blocks().sites, row, 1, oku::kSiteColumnAddress, "127.0.0.1");
    oku::testing::LoopWatch watch;
    ASSERT_TRUE(sim.Command("alarm 2 1 1"));
    ASSERT_TRUE(pumpUntil([&] { return w.Model().Connected(0) && w.m_AlarmConnected[0]; }, 60000));
    EXPECT_EQ(w.AlarmSoundsPlayed(), 1u);
    EXPECT_EQ(w.Model().SingleCamera(0), 2);
    EXPECT_EQ(w.Model().RecordFlag(0), 1);
    EXPECT_EQ(w.Model().SiteRow(0), row);
    EXPECT_EQ(oku::SiteValue(w.Model().Blocks().sites, row, 0, oku::kSiteColumnSpeed).number, 1);
    std::vector<std::string> sessions;
    ASSERT_TRUE(sim.Command("sessions", &sessions));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_NE(sessions[0].find("id=korvo"), std::string::npos);
    // The shown camera's request goes out as the alarm view is set up: waited for at the recorder.
    EXPECT_TRUE(pumpUntil([&] { return !sim.LogLines("rx 16 50").empty(); }));
    EXPECT_EQ(sim.LogLines("rx 0 30").size() + sim.LogLines("rx 15 30").size(), 2u);
    EXPECT_EQ(sim.LogLines("rx 16 50").size(), 1u);
    ASSERT_TRUE(pumpUntil(
        [&] {
            return w.Overlay()->View().mode() == 0 && w.Overlay()->View().cameraInPane(0) == 2 &&
                   !w.Overlay()->CameraPicture(2).isNull();
        },
        60000));
    EXPECT_EQ(w.Faces(CClientMainDlg::IDC_SERVER_FIRST), (ButtonFaces{3161, 3170}));
    saveShot(w, "OkuClient-alarm.png");
    EXPECT_EQ(watch.deepestLoop(), 0);

    // A flood from the recorder raises the window and sounds at most once more and drops no slot.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(sim.Command("alarm 1 1 0"));
    QTest::qWait(2000);
    EXPECT_LE(w.AlarmSoundsPlayed(), 2u);
    EXPECT_EQ(w.Model().Connected(0), 1);
    for (int s = 1; s < kSlots; ++s) EXPECT_EQ(w.Model().Connected(s), 0) << s;
    EXPECT_EQ(sim.LogLines("rx 17 10").size(), 1u);  // one login only
}

TEST_F(AlarmsRelaysSound, RelayButtonShowsItsNewStateOnlyOnceTheRecorderConfirms) {
    StartRecorder();
    CClientMainDlg& w = Connect();
    // The recorder's four outputs are in use: four buttons in the relay column, all off.
    ASSERT_TRUE(pumpUntil([&] { return w.Control(kRelay + 3)->isVisible(); }));
    for (int n = 0; n < 4; ++n) {
        EXPECT_TRUE(w.Control(kRelay + n)->isEnabled()) << n;
        EXPECT_EQ(w.Control(kRelay + n)->geometry(), [&] {
            const auto r = clienttest::clientSkin().layoutRect(1111 + n);
            return QRect(r[0], r[1], r[2], r[3]);
        }()) << n;
        EXPECT_EQ(w.Faces(kRelay + n), (ButtonFaces{3208 + 3 * n, 3208 + 3 * n})) << n;
    }
    EXPECT_FALSE(w.Control(kRelay + 4)->isVisible());

    // An alarm notice for a slot that is not the current one shows nothing.
    w.Messages().post(WM_ALARM_DISPLAY, 1, 3);
    QTest::qWait(300);
    EXPECT_EQ(w.AlarmSoundsPlayed(), 0u);
    EXPECT_EQ(w.Model().SingleCamera(3), -1);

    // The recorder holds its answer back: the request is out, the face still off.
    ASSERT_TRUE(sim.Command("log clear"));
    ASSERT_TRUE(sim.Command("stall 2500"));
    Click(w.Control(kRelay + 2));
    ASSERT_TRUE(pumpUntil([&] { return !sim.LogLines("rx 17 152 5 output=2 state=1").empty(); }, 30000));
    EXPECT_EQ(w.Faces(kRelay + 2), (ButtonFaces{3214, 3214}));
    ASSERT_TRUE(pumpUntil([&] { return w.Faces(kRelay + 2) == ButtonFaces{3213, 3213}; }, 30000));
    saveShot(w, "OkuClient-relay-on.png");

    // A second click switches it off again, once confirmed.
    Click(w.Control(kRelay + 2));
    ASSERT_TRUE(pumpUntil([&] { return w.Faces(kRelay + 2) == ButtonFaces{3214, 3214}; }, 30000));
    EXPECT_EQ(sim.LogLines("rx 17 152 5 output=2 state=0").size(), 1u);
}

TEST_F(AlarmsRelaysSound, TwoWayAudioCarriesTheToneAndPlaysTheRecordersSound) {
    StartRecorder();
    CClientMainDlg& w = Open([](CClientMainDlg& d) { d.Model().Blocks().system.displayMode = 1; });
    w.Model().Blocks().system.soundUse = 1;
    ChooseSite("oku-recsim");
    Login("admin", "admin");
    ASSERT_TRUE(Settled());

    // The sound connections (310 on type 25, 330 on type 24), then the tone arrives at the recorder.
    ASSERT_TRUE(pumpUntil([&] { return w.LiveSound() && w.TwoWayAudio(); }, 30000));
    EXPECT_EQ(sim.LogLines("rx 25 310").size(), 1u);
    EXPECT_EQ(sim.LogLines("rx 24 330").size(), 1u);
    std::vector<std::string> sound;
    ASSERT_TRUE(pumpUntil(
        [&] {
            sound.clear();
            return sim.Command("sound", &sound) && sound.size() == 2 && sound[0] != "blocks=0" &&
                   sound[0] != "blocks=1";
        },
        30000));
    EXPECT_FALSE(sim.LogLines("rx 25 350 1632").empty());
    const std::vector<uint8_t> block = FromHex(sound[1]);
    ASSERT_EQ(block.size(), oku::sound::kBlockBytes);
    oku::sound::GsmCodec codec;
    std::vector<int16_t> pcm(oku::sound::kBlockSamples);
    ASSERT_TRUE(codec.Decode(block.data(), pcm.data()));
    // The decoder settles within its first frames.
    EXPECT_TRUE(oku::sound::testing::IsKiloHertz(pcm.data() + 800, pcm.size() - 800));

    // The recorder's blocks play through the silent device while camera 1's button is lit.
    ASSERT_TRUE(pumpUntil([&] { return w.AudioLink() && w.AudioLink()->BlocksPlayed() >= 2; }, 30000));
    // The search program's start pauses playback; its end resumes it.
    ASSERT_TRUE(w.m_LiveSoundPlayback);
    w.m_LiveSoundPlayback(false);
    EXPECT_FALSE(w.AudioLink()->PlaybackEnabled());
    w.Messages().post(WM_SEARCH_CLOSED, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return w.AudioLink()->PlaybackEnabled(); }));

    // The recorder ends audio: its text, and the operator's sound setting stays.
    ClearBoxes();
    ASSERT_TRUE(sim.Command("audio-stop"));
    ASSERT_TRUE(pumpUntil([&] { return !w.LiveSound() && !w.TwoWayAudio() && !w.AudioLink(); }, 30000));
    ASSERT_TRUE(pumpUntil(
        [&] { return BoxShown("Can't execute Client'sound!   First of all, Excute Main'Sound!"); }));
    EXPECT_EQ(w.Model().Blocks().system.soundUse, 1);

    // Without a capture device audio ends at once with its text.
    ClearBoxes();
    ::setenv("OKU_SOUND_DEVICE", "no-input", 1);
    w.Messages().post(WM_TWOWAY_AUDIO, 1, 0);
    ASSERT_TRUE(pumpUntil([&] { return BoxShown("There is no Sound Card!"); }));
    EXPECT_FALSE(w.TwoWayAudio());
    ::setenv("OKU_SOUND_DEVICE", "tone", 1);

    // A refused sound connection: the recorder's refusal text.
    ClearBoxes();
    ASSERT_TRUE(sim.Command("audio-refuse 2"));
    w.Messages().post(WM_TWOWAY_AUDIO, 1, 0);
    ASSERT_TRUE(pumpUntil(
        [&] {
            return BoxShown(
                "Can't execute this Client'sound!!  Because of already execution of another Client'Sound.");
        },
        30000));
    EXPECT_FALSE(w.TwoWayAudio());
}

TEST_F(AlarmsRelaysSound, SoundSwitchedInTheSetUpSheetStartsAndStopsAudio) {
    StartRecorder();
    CClientMainDlg& w = Connect();
    ASSERT_FALSE(w.TwoWayAudio());
    const auto switchSound = [&] {
        Click(w.Control(CClientMainDlg::IDC_SETUP));
        CSetupSheet* sheet = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (sheet = w.SetupSheet()) && sheet->isVisible(); }));
        Click(sheet->Page(0)->findChild<QWidget*>(QString::number(setup::kIdcSoundUse)));
        Click(sheet->OkButton());
        ASSERT_TRUE(pumpUntil([&] { return w.SetupSheet() == nullptr && !w.Model().SetupOpen(); }));
    };
    // On: two-way audio starts with the connected recorder.
    ASSERT_NO_FATAL_FAILURE(switchSound());
    EXPECT_EQ(w.Model().Blocks().system.soundUse, 1);
    ASSERT_TRUE(pumpUntil([&] { return w.LiveSound() && w.TwoWayAudio(); }, 30000));
    // Off: audio stops and the setting stays off.
    ASSERT_NO_FATAL_FAILURE(switchSound());
    ASSERT_TRUE(pumpUntil([&] { return !w.LiveSound() && !w.TwoWayAudio() && !w.AudioLink(); }, 30000));
    EXPECT_EQ(w.Model().Blocks().system.soundUse, 0);
}
