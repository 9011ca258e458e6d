// The receive dispatcher: joining pieces per link and message, the rules of live frames, and what each
// recorder message does to the window's state and hands on to the window.
#include <gtest/gtest.h>

#include <cstring>

#include "DispatchTesting.h"
#include "client/core/ClientMessages.h"
#include "client/core/LiveFrames.h"
#include "client/core/MessageAssembler.h"
#include "client/core/RecorderRequests.h"
#include "libs/codec/KorvoCodec.h"
#include "libs/codec/testing/TestPictures.h"
#include "platform/Bytes.h"

using namespace oku::client;
using namespace dispatchtest;
using Result = MessageAssembler::Result;

namespace {

// The connected slot's keep-alives go unanswered `misses` times.
void MissKeepAlives(MainWindowModel& m, int slot, int misses) {
    m.MessageHeard(slot);
    for (int i = 0; i < misses; ++i) m.KeepAlivePass();
}

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(uint8_t(b));
    return out;
}

// A piece of form 4 (flag) or 5 (end marker) with its stream byte.
std::vector<uint8_t> Piece(uint8_t form, uint16_t code, std::vector<uint8_t> body, bool last, uint8_t stream,
                           uint16_t marker = 0) {
    auto m = Message(form, code, body);
    if (form == 4) {
        m.push_back(last ? 1 : 0);
    } else {
        m.resize(m.size() + 2);
        oku::bytes::storeLe16(m.data() + m.size() - 2, last ? 0xAAAA : marker);
    }
    m.push_back(stream);
    return m;
}

std::vector<uint8_t> Joined(std::span<const uint8_t> c) {
    return {c.begin(), c.end()};
}

}  // namespace

// Forms 4 and 5 join their body pieces behind the form byte and code; a form-5 marker other than 0xAAAA
// is a middle piece; a frame in one piece comes back as it is; unknown forms and short messages are
// nothing to dispatch.
TEST(MessageAssembler, JoinsPiecesOfEachForm) {
    MessageAssembler a;
    const int link = 0;
    std::span<const uint8_t> c;
    ASSERT_EQ(a.Add(&link, 0, Piece(4, 1010, {1, 2}, false, 7), -1, c), Result::kPending);
    ASSERT_EQ(a.Add(&link, 0, Piece(4, 1010, {3}, false, 7), -1, c), Result::kPending);
    ASSERT_EQ(a.Add(&link, 0, Piece(4, 1010, {4, 5}, true, 7), -1, c), Result::kComplete);
    EXPECT_EQ(Joined(c), Message(4, 1010, Bytes({1, 2, 3, 4, 5})));

    ASSERT_EQ(a.Add(&link, 0, Piece(5, 230, {9}, false, 1, 0xAAAB), -1, c), Result::kPending);
    ASSERT_EQ(a.Add(&link, 0, Piece(5, 230, {8}, true, 1), -1, c), Result::kComplete);
    EXPECT_EQ(Joined(c), Message(5, 230, Bytes({9, 8})));

    const auto frame = FrameMessage(kCodecMjpeg, 2, 1, 352, 240, Bytes({1, 2, 3}));
    auto one = frame;
    one.push_back(1);  // a frame in one piece
    ASSERT_EQ(a.Add(&link, 0, one, -1, c), Result::kComplete);
    EXPECT_EQ(c.data(), one.data());
    EXPECT_EQ(Joined(c), frame);
    ASSERT_EQ(a.Add(&link, 0, frame, -1, c), Result::kComplete);  // whole: not a piece by its length
    EXPECT_EQ(c.data(), frame.data());

    EXPECT_EQ(a.Add(&link, 0, Message(2, 80, Bytes({1, 2, 3})), -1, c), Result::kIgnored);
    EXPECT_EQ(a.Add(&link, 0, Bytes({4, 1}), -1, c), Result::kIgnored);
    EXPECT_EQ(a.Add(&link, 0, Bytes({4, 1, 0, 1}), -1, c), Result::kIgnored);
    // 250 and 350 are whole whatever their form byte.
    ASSERT_EQ(a.Add(&link, 0, Message(9, 250, Bytes({1, 0, 0, 0, 0})), -1, c), Result::kComplete);
    EXPECT_EQ(a.PendingSequences(), 0u);
}

// Frames of cameras 2 and 3 in interleaved pieces complete apart; neither a heartbeat nor another
// slot's or link's messages cut them short; a joined frame is a whole message of form 1 with the last
// piece's head and the joined length.
TEST(MessageAssembler, InterleavedFramesCompleteApartWhateverComesBetween) {
    MessageAssembler a;
    const int link = 0, other = 0;
    std::vector<uint8_t> data2(9000), data3(7000);
    for (size_t i = 0; i < data2.size(); ++i) data2[i] = uint8_t(i * 3);
    for (size_t i = 0; i < data3.size(); ++i) data3[i] = uint8_t(i * 5 + 1);
    const auto p2 = FramePieces(2, 352, 240, data2, 4000);
    const auto p3 = FramePieces(3, 704, 480, data3, 4000);
    std::span<const uint8_t> c;
    ASSERT_EQ(a.Add(&link, 0, p2[0], -1, c), Result::kPending);
    ASSERT_EQ(a.Add(&link, 0, p3[0], -1, c), Result::kPending);
    ASSERT_EQ(a.Add(&link, 0, Message(1, 100, Bytes({1, 0, 0, 0})), -1, c), Result::kComplete);  // heartbeat
    ASSERT_EQ(a.Add(&other, 1, Message(1, 70), -1, c), Result::kComplete);
    ASSERT_EQ(a.Add(&other, 0, p2[0], -1, c), Result::kPending);  // the same camera on another link
    ASSERT_EQ(a.Add(&link, 0, p2[1], -1, c), Result::kPending);
    ASSERT_EQ(a.Add(&link, 0, p3[1], -1, c), Result::kComplete);
    auto f3 = ReadLiveFrame(c);
    ASSERT_TRUE(f3);
    EXPECT_EQ(c[0], 1);
    const LiveFrameHead head = f3->head;
    EXPECT_EQ(int(head.camera), 3);
    EXPECT_EQ(int(head.width), 704);
    EXPECT_EQ(std::vector<uint8_t>(f3->data.begin(), f3->data.end()), data3);
    ASSERT_EQ(a.Add(&link, 0, p2[2], -1, c), Result::kComplete);
    auto f2 = ReadLiveFrame(c);
    ASSERT_TRUE(f2);
    EXPECT_EQ(std::vector<uint8_t>(f2->data.begin(), f2->data.end()), data2);
    EXPECT_EQ(a.PendingSequences(), 1u);  // the other link's piece
    a.DropLink(&other);
    EXPECT_EQ(a.PendingSequences(), 0u);

    // On a tagged connection the pane is the key, whatever camera the frame names.
    ASSERT_EQ(a.Add(&link, 0, p2[0], 5, c), Result::kPending);
    ASSERT_EQ(a.Add(&link, 0, p3[1], 5, c), Result::kComplete);
    a.DropSlot(0);
    EXPECT_EQ(a.PendingSequences(), 0u);
}

// What never completes is bounded: a sequence past the largest message, the oldest beyond the limits,
// and those left too long go.
TEST(MessageAssembler, SequencesThatNeverCompleteAreDropped) {
    MessageAssembler::Limits limits;
    limits.maxMessage = 10000;
    limits.maxSequences = 4;
    limits.maxPendingBytes = 50000;
    limits.maxAge = std::chrono::seconds(5);
    MessageAssembler a(limits);
    const int link = 0;
    std::span<const uint8_t> c;
    auto t = MessageAssembler::Clock::now();
    const std::vector<uint8_t> body(6000, 1);
    ASSERT_EQ(a.Add(&link, 0, Piece(4, 1010, body, false, 1), -1, c, t), Result::kPending);
    EXPECT_EQ(a.Add(&link, 0, Piece(4, 1010, body, false, 1), -1, c, t), Result::kIgnored);  // too large
    EXPECT_EQ(a.PendingSequences(), 0u);
    EXPECT_EQ(a.Dropped(), 1u);

    for (uint8_t s = 0; s < 6; ++s)
        a.Add(&link, 0, Piece(4, 1010, {s}, false, s), -1, c, t + std::chrono::seconds(s));
    EXPECT_EQ(a.PendingSequences(), 4u);  // streams 0 and 1 went
    EXPECT_EQ(a.Add(&link, 0, Piece(4, 1010, {9}, true, 0), -1, c, t + std::chrono::seconds(6)),
              Result::kComplete);
    EXPECT_EQ(Joined(c), Message(4, 1010, Bytes({9})));  // stream 0 begins again: its old pieces are gone
    // Stream 2's last piece came at 2 s: at 8 s it is too old.
    a.Add(&link, 0, Piece(4, 1010, {1}, false, 9), -1, c, t + std::chrono::seconds(8));
    EXPECT_EQ(a.Add(&link, 0, Piece(4, 1010, {7}, true, 2), -1, c, t + std::chrono::seconds(8)),
              Result::kComplete);
    EXPECT_EQ(Joined(c), Message(4, 1010, Bytes({7})));
    EXPECT_LE(a.PendingBytes(), limits.maxPendingBytes);
}

TEST(LiveFrames, SizesAndFiltersFollowTheTables) {
    EXPECT_EQ(DisplayResolution(0x10001100, true, 2), (FrameSize{352, 144}));
    EXPECT_EQ(DisplayResolution(0x10001100, false, 2), (FrameSize{352, 112}));
    EXPECT_EQ(DisplayResolution(0x30000200, true, 1), (FrameSize{352, 282}));
    EXPECT_EQ(DisplayResolution(0x40000000, false, 3), (FrameSize{180, 112}));
    EXPECT_EQ(DisplayResolution(0x50009480, true, 1), (FrameSize{320, 240}));
    EXPECT_EQ(DisplayResolution(0x50009480, false, 1), (FrameSize{320, 240}));
    EXPECT_FALSE(DisplayResolution(0x12345678, true, 1));
    EXPECT_FALSE(DisplayResolution(0x10001100, true, 4));

    struct Case {
        uint8_t sizeClass;
        int w, h;
        bool drops;
    } cases[] = {{1, 176, 112, true}, {1, 352, 240, false}, {3, 176, 112, false},
                 {3, 352, 240, true}, {2, 352, 112, false}, {2, 352, 240, true},
                 {2, 176, 112, true}, {0, 176, 112, false}, {7, 352, 240, false}};
    for (const Case& c : cases) EXPECT_EQ(SizeClassDrops(c.sizeClass, c.w, c.h), c.drops) << int(c.sizeClass);

    EXPECT_TRUE(FrameDrawable(704, 480));
    EXPECT_FALSE(FrameDrawable(705, 480));
    EXPECT_FALSE(FrameDrawable(150, 112));
    EXPECT_TRUE(FrameDrawable(152, 112));
    EXPECT_FALSE(FrameDrawable(353, 240));  // packed pixels come in pairs
    EXPECT_FALSE(FrameDrawable(352, 0));
    EXPECT_FALSE(FrameDrawable(352, 577));

    auto m = FrameMessage(0, 1, 1, 352, 240, Bytes({1, 2, 3, 4}));
    ASSERT_TRUE(ReadLiveFrame(m));
    m.pop_back();  // shorter than the length it announces
    EXPECT_FALSE(ReadLiveFrame(m));
    EXPECT_FALSE(ReadLiveFrame(std::span(m).first(13)));
}

// An accepted login: marks for the cameras without signal, shown flags by the user's rights, the
// window told; a refused one: the slot given up, the text shown, the connection closed, no keep-alive.
TEST(ReceiveDispatcher, LoginRepliesSetMarksAndFlagsOrGiveTheSlotUp) {
    Rig rig;
    oku::RecorderConfig config;
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        config = rig.data->configs[0];
    }
    config.camera(4).setU8(oku::camera_record::kHidden, 1);  // covert
    MissKeepAlives(*rig.model, 0, 2);
    ASSERT_EQ(rig.Dispatch(0, LoginReplyMessage(2, 0x0005, config)), 1);
    EXPECT_EQ(rig.model->KeepAliveMisses(0), 0);
    EXPECT_EQ(rig.live->m_LoginResult.load(), 2);
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        for (int n = 0; n < 16; ++n) {
            EXPECT_EQ(rig.model->LossMarks(0)[size_t(n)], n == 0 || n == 2 ? 0 : 1) << n;
            EXPECT_EQ(rig.model->ShownCameras(0)[size_t(n)], n == 4 ? 0 : 1) << n;
        }
        EXPECT_EQ(rig.model->ModelCode(0), 0x10001100u);
    }
    EXPECT_TRUE(rig.owner->Has({Event::kLogin, 0}));
    EXPECT_EQ(rig.owner->Count(Event::kView), 1u);

    // A user kept from cameras 1 and 4 sees the covert camera 4 no more and camera 1 not at all; its
    // marks are not touched.
    auto user = config.user(3);
    user.setU8(oku::user_record::kHideCameras, 1);
    user.setU8(oku::user_record::kHiddenCamera + 1, 1);
    user.setU8(oku::user_record::kHiddenCamera + 4, 1);
    ASSERT_EQ(rig.Dispatch(0, LoginReplyMessage(3, 0xFFFF, config, 3)), 1);
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        EXPECT_EQ(rig.model->ShownCameras(0)[1], 0);
        EXPECT_EQ(rig.model->ShownCameras(0)[4], 0);
        EXPECT_EQ(rig.model->LossMarks(0)[1], 1);  // as before
        EXPECT_EQ(rig.model->LossMarks(0)[3], 0);
    }

    // A login reply for another slot marks that slot's cameras, not the ones on the screen.
    ASSERT_EQ(rig.Dispatch(1, LoginReplyMessage(2, 0, config), -1, 1), 1);
    EXPECT_EQ(rig.dial->QueuedRequests(), 1u);  // the modem slot's main data request
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        EXPECT_EQ(rig.model->LossMarks(0)[3], 0);
        EXPECT_EQ(rig.model->LossMarks(1)[3], 1);
    }

    rig.owner->events.clear();
    MissKeepAlives(*rig.model, 0, 2);
    EXPECT_EQ(rig.Dispatch(0, LoginReplyMessage(12, 0, config)), 0);
    EXPECT_EQ(rig.model->KeepAliveMisses(0), 2);
    EXPECT_TRUE(rig.owner->Has({Event::kPost, WM_LINK_LOST, 0, 1}));
    EXPECT_TRUE(rig.owner->Has({Event::kWarn, 1134}));
    rig.owner->events.clear();
    EXPECT_EQ(rig.Dispatch(2, LoginReplyMessage(0, 0, config)), 0);  // multi-connection: the text only
    EXPECT_EQ(rig.owner->Count(Event::kPost), 0u);
    EXPECT_TRUE(rig.owner->Has({Event::kWarn, 1}));
}

// Status and refresh keep the marks in step; lock replies, states, alarms, the call-back request and
// sound land where they belong; indexes out of range and short bodies are ignored.
TEST(ReceiveDispatcher, RecorderMessagesReachTheirState) {
    Rig rig;
    oku::RecorderConfig config;
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        config = rig.data->configs[0];
    }
    rig.Dispatch(1, LoginReplyMessage(2, 0x0005, config), -1, 1);
    rig.dial->RS232c_Close();
    const size_t queued = rig.dial->QueuedRequests();
    rig.owner->events.clear();
    const auto status = Message(1, 100, Bytes({0x05, 0, 0, 0}));
    rig.model->SwitchSlot(1);
    rig.Dispatch(1, status, -1, 1);
    EXPECT_EQ(rig.owner->Count(Event::kView), 0u);      // the same mask changes no mark
    EXPECT_EQ(rig.dial->QueuedRequests(), queued + 1);  // and is answered with 70
    rig.Dispatch(1, Message(1, 100, Bytes({0x07, 0, 0, 0})), -1, 1);
    EXPECT_EQ(rig.owner->Count(Event::kView), 1u);
    rig.model->SwitchSlot(0);

    // Relay and output states.
    rig.Dispatch(0, Message(1, 157, Bytes({3, 1, 1})));
    rig.Dispatch(0, Message(1, 157, Bytes({16, 1, 1})));
    rig.Dispatch(0, Message(1, 157, Bytes({5, 1, 0})));
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        EXPECT_EQ(rig.model->RelayStates(0)[3], 1);
        EXPECT_EQ(rig.model->RelayStates(0)[5], 1);
        EXPECT_EQ(rig.model->RelaysReported(0), (1u << 3) | (1u << 5));
        EXPECT_EQ(rig.model->RelayStates(1), (std::array<uint8_t, 16>{}));  // other slots keep theirs
        EXPECT_EQ(rig.data->configs[0].sensor(5).u8(oku::sensor_record::kOutputState), 1);
    }
    EXPECT_EQ(rig.owner->Count(Event::kRelays), 2u);

    // Control locks: the colour tool brings the sixteen colour blocks; short or unknown replies change
    // nothing.
    std::vector<uint8_t> colour = {0, 0, 1};
    for (int n = 0; n < 16; ++n)
        for (int i = 0; i < 152; ++i) colour.push_back(uint8_t(n + i));
    rig.Dispatch(0, Message(1, 155, colour));
    EXPECT_EQ(rig.model->LockReply(kToolColor), 0);
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        EXPECT_EQ(rig.data->configs[0].camera(7).u8(oku::camera_record::kColourBlock + 10), 17);
    }
    rig.model->LockAsked(kToolPtz);
    rig.Dispatch(0, Message(1, 155, Bytes({1, 0, 2, 1, 2})));
    rig.Dispatch(0, Message(1, 155, Bytes({1, 0, 3})));
    EXPECT_EQ(rig.model->LockReply(kToolPtz), 255);
    rig.Dispatch(0, Message(1, 155, Bytes({1, 0, 0})));
    EXPECT_EQ(rig.model->LockReply(kToolSetup), 1);

    // A refresh brings the new configuration and tells the window.
    config.camera(2).setText(oku::camera_record::kTitle, oku::camera_record::kTitleSize, "Yard");
    std::vector<uint8_t> refresh = Message(1, 230);
    refresh.resize(oku::kConfigRefreshSize);
    oku::bytes::storeLe32(refresh.data() + 3, 0xFFFF);
    for (int tag = oku::kTagSystem; tag <= oku::kTagUsers; ++tag) {
        const auto s = config.section(tag);
        std::copy(s.begin(), s.end(),
                  refresh.begin() + std::ptrdiff_t(oku::RecorderConfig::refreshOffset(tag)));
    }
    rig.Dispatch(0, refresh);
    EXPECT_TRUE(rig.owner->Has({Event::kRefresh, 0}));
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        EXPECT_EQ(rig.data->configs[0].camera(2).text(oku::camera_record::kTitle, 128), "Yard");
    }
    refresh.pop_back();
    rig.owner->events.clear();
    rig.Dispatch(0, refresh);
    EXPECT_FALSE(rig.owner->Has({Event::kRefresh, 0}));

    // Alarms: a modem slot's is shown on the slot; a TCP slot's goes to the alarm report with the
    // recorder's port and address, as its handler reads them; a multi-connection slot's is dropped.
    const auto alarm = Message(1, 250, Bytes({6, 0x58, 0x1B, 1, 0}));
    rig.Dispatch(1, alarm, -1, 1);
    EXPECT_TRUE(rig.owner->Has({Event::kPost, WM_ALARM_DISPLAY, 6, 1}));
    rig.Dispatch(0, alarm);
    EXPECT_TRUE(rig.owner->Has({Event::kPost, WM_ALARM_REPORT, AlarmReportParam{7000, 6, 1, 0}.pack(), 0}));
    EXPECT_EQ(rig.model->AlarmKind(), 1);
    rig.owner->events.clear();
    rig.Dispatch(2, alarm);
    EXPECT_EQ(rig.owner->Count(Event::kPost), 0u);

    // A call-back request counts only on a modem call; a TCP recorder's is ignored.
    rig.owner->events.clear();
    rig.Dispatch(0, Message(1, 270, Bytes({9})));
    EXPECT_EQ(rig.owner->Count(Event::kCallback), 0u);
    rig.Dispatch(1, Message(1, 270, Bytes({9})), -1, 2);
    EXPECT_TRUE(rig.owner->Has({Event::kCallback, 1, 9}));
    EXPECT_EQ(rig.model->AnswerCall(), 1);

    // Sound: a refused sound connection closes and counts as nothing heard; blocks go on only while
    // sound runs; the sound links' slot 5 + s touches no slot's state.
    MissKeepAlives(*rig.model, 0, 2);
    EXPECT_EQ(rig.Dispatch(0, Message(1, 320, Bytes({2, 0}))), 0);
    EXPECT_EQ(rig.model->SoundState(), 6);
    EXPECT_EQ(rig.model->KeepAliveMisses(0), 2);
    std::vector<uint8_t> block(1 + 1625, 3);
    block[0] = 4;
    rig.Dispatch(9, Message(1, 350, block));
    EXPECT_EQ(rig.owner->Count(Event::kSound), 0u);
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        rig.model->TwoWayAudioSet(true);
        rig.model->LiveSoundSet(true);
    }
    rig.Dispatch(9, Message(1, 350, block));
    EXPECT_TRUE(rig.owner->Has({Event::kSound, 1625, 3}));
    EXPECT_EQ(rig.owner->Count(Event::kSoundCamera), 1u);
    EXPECT_EQ(rig.Dispatch(9, LoginReplyMessage(2, 0, config)), 1);  // nothing but sound there
    rig.Dispatch(12, Message(1, 360));
    EXPECT_TRUE(rig.owner->Has({Event::kPost, WM_TWOWAY_AUDIO, 0, 0}));
    rig.Dispatch(0, Message(1, 380, Bytes({1, 2})));  // site-map answers are dropped
}

// Live frames of the shown slot reach the pipeline by pane and become pictures; others are filtered by
// slot, size class and size; a frame clears its pane's loss mark; wavelet panes wait for a key frame.
TEST(ReceiveDispatcher, LiveFramesOfTheShownSlotBecomePictures) {
    Rig rig;
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        for (int s = 0; s < 3; ++s) rig.model->CamerasShown(s, kAllPanes);
        std::array<uint8_t, kCameras> marks{};
        marks[5] = 1;
        rig.model->CamerasLost(0, marks);
    }
    const auto jpeg = MjpegPayload(352, 240);
    MissKeepAlives(*rig.model, 0, 3);
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 5, 1, 352, 240, jpeg));
    EXPECT_EQ(rig.model->KeepAliveMisses(0), 0);
    EXPECT_EQ(rig.owner->Count(Event::kView), 1u);
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        EXPECT_EQ(rig.model->LossMarks(0)[5], 0);
    }
    rig.Dispatch(1, FrameMessage(kCodecMjpeg, 6, 1, 352, 240, jpeg), -1, 1);  // not the current slot
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 7, 1, 705, 240, jpeg));         // too wide to draw
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 8, 1, 352, 1000, jpeg));        // too high: a bad frame
    MissKeepAlives(*rig.model, 0, 3);
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 9, 1, 176, 112, jpeg));  // size class 1 drops it
    EXPECT_EQ(rig.model->KeepAliveMisses(0), 3);
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 16, 1, 352, 240, jpeg));                    // no such camera
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 3, 1, 352, 240, jpeg), 16);                 // no such pane
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 10, 1, 352, 240, MjpegPayload(320, 240)));  // another size
    rig.pipeline->RunPending();
    auto pictures = rig.pipeline->TakePictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->pane, 5);
    EXPECT_EQ(pictures[0]->width, 352);
    EXPECT_EQ(rig.pipeline->GetStats().failed, 1u);  // the JPEG of the wrong size: counted, not drawn
    EXPECT_EQ(rig.dispatcher->GetStats().badFrames, 3u);

    // A tagged connection draws into its pane; multi-connection frames too small show the notice.
    rig.model->SwitchSlot(2);
    rig.Dispatch(2, FrameMessage(kCodecMjpeg, 0, 0, 352, 240, jpeg), 11);
    rig.Dispatch(2, FrameMessage(kCodecMjpeg, 0, 0, 176, 112, jpeg), 12);
    rig.pipeline->RunPending();
    pictures = rig.pipeline->TakePictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->pane, 11);
    const auto changes = rig.dispatcher->TakeViewChanges();
    EXPECT_TRUE(changes.what & ReceiveDispatcher::kViewFastImage);
    EXPECT_EQ(changes.fastImagePanes, 1u << 12);
    rig.model->SwitchSlot(0);

    // Wavelet: nothing before the first key frame; a restart waits for the next one.
    WAVELET_EncoderInit();
    const auto source = oku::testing::MakePacked(352, 240, false);
    auto wavelet = [&](bool key) {
        std::vector<uint8_t> out(352 * 240 * 3);
        int length = 0;
        WAVELET_Encoder(reinterpret_cast<const char*>(source.data()), uint32_t(source.size()),
                        reinterpret_cast<char*>(out.data()), uint32_t(out.size()), 352, 240, 0, &length, 80,
                        key ? 1 : 0, 0, 0, 0, 0, 0, 0);
        out.resize(size_t(length));
        return out;
    };
    const auto key = wavelet(true), delta = wavelet(false);
    ASSERT_EQ(key[3], kWaveletKeyFrame);
    ASSERT_NE(delta[3], kWaveletKeyFrame);
    const uint64_t before = rig.pipeline->GetStats().submitted;
    rig.Dispatch(0, FrameMessage(kCodecWavelet, 2, 1, 352, 240, delta));
    EXPECT_EQ(rig.pipeline->GetStats().submitted, before);
    rig.Dispatch(0, FrameMessage(kCodecWavelet, 2, 1, 352, 240, key));
    rig.Dispatch(0, FrameMessage(kCodecWavelet, 2, 1, 352, 240, delta));
    EXPECT_EQ(rig.pipeline->GetStats().submitted, before + 2);
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        rig.model->KeyFramesRestarted(0);
    }
    rig.Dispatch(0, FrameMessage(kCodecWavelet, 2, 1, 352, 240, delta));
    EXPECT_EQ(rig.pipeline->GetStats().submitted, before + 2);
    rig.pipeline->RunPending();
    EXPECT_EQ(rig.pipeline->TakePictures().size(), 1u);
    WAVELET_EncoderDestroy();
}

// A wavelet recorder whose frames come at another speed class than the site row's: the new speed is
// kept (once), the link's key frames cleared, the window told to store it.
TEST(ReceiveDispatcher, FramesOfAnotherSpeedAreFollowed) {
    Rig rig;
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        rig.data->configs[0].systemConfig().setU8(oku::dvr_system::kCompression, 1);
    }
    rig.model->Blocks().system.speedUse = 1;
    rig.model->ConnectTargetChosen(0, rig.model->SlotKind(0), 4);
    oku::SiteRecord* row = rig.model->Blocks().sites.row(4);
    row->speed = 1;
    rig.live->m_KeyFrameSeen[3] = 1;
    const auto jpeg = MjpegPayload(352, 240);
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 3, 1, 352, 240, jpeg));
    EXPECT_EQ(rig.owner->Count(Event::kSpeed), 0u);
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 3, 2, 352, 112, jpeg));
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 3, 2, 352, 112, jpeg));
    EXPECT_EQ(rig.owner->Count(Event::kSpeed), 1u);
    EXPECT_TRUE(rig.owner->Has({Event::kSpeed, 0, 2}));
    EXPECT_EQ(rig.live->m_KeyFrameSeen[3].load(), 0);
}

// While the set-up sheet is open no frame is drawn; the camera the motion preview looks at is still
// decoded for it, the others are not.
TEST(ReceiveDispatcher, WithTheSetupSheetOpenOnlyThePreviewsCameraIsDecoded) {
    Rig rig;
    {
        oku::RecursiveLock g(rig.model->DispatchSection());
        rig.model->CamerasShown(0, kAllPanes);
    }
    rig.model->SetupSheetOpened();
    rig.model->m_MotionPreview.SetCamera(4);
    const auto jpeg = MjpegPayload(352, 240);
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 4, 1, 352, 240, jpeg));
    EXPECT_EQ(rig.pipeline->GetStats().submitted, 0u);  // no view or test asked for
    rig.model->m_MotionPreview.StartView();
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 4, 1, 352, 240, jpeg));
    rig.Dispatch(0, FrameMessage(kCodecMjpeg, 5, 1, 352, 240, jpeg));
    EXPECT_EQ(rig.pipeline->GetStats().submitted, 1u);
    rig.pipeline->RunPending();
    EXPECT_EQ(rig.pipeline->GetStats().decoded, 1u);
    EXPECT_TRUE(rig.pipeline->TakePictures().empty());
}
