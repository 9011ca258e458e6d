// The playback engine without widgets: a search window whose controls, display and sound are plain
// recorders, over a session that runs on the test's thread with a clock the test moves; and stores
// written in this process, with the picture every stored frame must decode to.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "libs/store/MakeFile.h"
#include "libs/store/Save.h"
#include "libs/store/StorePaths.h"
#include "platform/File.h"
#include "platform/LocalTime.h"
#include "platform/testing/TempRoot.h"
#include "search/core/SearchWindowCore.h"
#include "search/core/TimeBarModel.h"
#include "search/decoder/VideoDecoder.h"
#include "tools/oku-store/SyntheticFrames.h"

namespace oku::search::testing {

using Clock = oku::Executor::Clock;
using std::chrono::milliseconds;
namespace store = oku::storetool;

inline constexpr int kDrive = 3;  // D:
inline constexpr int kBarWidth = 600;

// A store on drive D: of a machine root, filled in this process. Each fill's frames go in with a store
// version of their own; a change of version makes the writer begin a new set. The picture each frame
// decodes to (in stream order, each camera on its own decoder channel) is kept by its side-block title
// ("CAM01 10:00:41").
struct MadeStore {
    oku::testing::TempRoot root;
    std::map<std::string, std::vector<uint8_t>> pictures;
    std::map<std::string, std::vector<uint8_t>> sounds;  // blocks by the title of the frame before them

    struct Fill {
        store::FillPlan plan;
        store::Codec codec = store::Codec::kWavelet;
        std::function<uint32_t(int64_t n)> version;  // store version of the n-th frame; null: 4
    };

    // Makes the store in its root, which becomes the machine root.
    bool Make(const std::vector<Fill>& fills, uint16_t sets = 3) {
        Use();
        root.makeDrive('D');
        CMakeFile mk;
        mk.SetBaseInfo({}, "OkuDat", kDrive);
        mk.SetSparse(true);
        uint16_t count = sets, first = 0;
        if (mk.MakeAndWait(&count, &first, 1) != 1) return false;
        CVideoDecoder decoder;
        if (decoder.Open() != 1) return false;
        std::vector<uint8_t> picture(size_t(CVideoDecoder::kMaxWidth) * CVideoDecoder::kMaxHeight * 2);
        for (const Fill& fill : fills) {
            CSave save;
            save.SetBaseInfo({}, "OkuDat", 1, fill.plan.sound ? store::kSoundCamera : 99, kDrive, {});
            if (save.Save_RUN() != SAVE_DONE) return false;
            std::string error;
            auto encoder = store::MakeEncoder(fill.codec, error);
            if (!encoder) return false;
            std::vector<uint8_t> payload;
            uint8_t side1[kSideBlockSize], side2[kSideBlockSize], sound[kSoundBlockSize];
            for (int64_t n = 0; n < fill.plan.frames(); ++n) {
                const store::PlannedFrame f = store::FrameAt(fill.plan, n);
                if (!encoder->Encode(f.camera, f.time, payload)) return false;
                store::SideBlocks(f.camera, f.time, side1, side2);
                tagFrameInfo info{};
                info.time = f.time;
                info.nCamera = uint8_t(f.camera);
                info.nFlags = store::kFrameFlags;
                info.nLength = int32_t(payload.size());
                if (save.SaveCurImage(&info, side1, side2, payload.data(),
                                      fill.version ? fill.version(n) : 4) != SAVE_DONE)
                    return false;
                const std::string title(reinterpret_cast<const char*>(side1),
                                        strnlen(reinterpret_cast<const char*>(side1), kSideBlockSize));
                if (store::SoundAfter(fill.plan, n)) {
                    store::SoundBlock(f.camera, f.time, sound);
                    if (save.SaveCurSound(sound, uint8_t(f.camera)) != SAVE_DONE) return false;
                    sounds[title].assign(sound, sound + kSoundBlockSize);
                }
                const int codec = PayloadCodecType(payload.data(), uint32_t(payload.size()));
                int width = store::kPictureWidth, height = store::kPictureHeight;
                if (decoder.DecodeFrame(payload.data(), uint32_t(payload.size()), picture.data(),
                                        uint32_t(picture.size()), &width, &height, f.camera, codec, 0,
                                        0) != 1)
                    return false;
                pictures[title].assign(picture.begin(), picture.begin() + long(width) * height * 2);
            }
            if (save.Save_STP() != SAVE_DONE) return false;
        }
        return true;
    }

    // The machine root is this store's.
    void Use() const { ::setenv("OKU_ROOT", root.path().c_str(), 1); }

    // Makes the key frame at entry `entry` of set `file` read as a delta frame (its kind byte), as if
    // the set that held a camera's key frame had been written over.
    bool BreakKeyFrame(uint16_t file, int32_t entry) const {
        const auto folder = root.path() / "drives" / "D" / "OkuDat";
        oku::File idx = oku::File::open(folder / oku::store::SetFileName(file, "idx"), O_RDONLY);
        oku::File dat = oku::File::open(folder / oku::store::SetFileName(file, "dat"), O_RDWR);
        tagFrameInfo e{};
        if (!idx || !dat || !idx.readAt(oku::store::EntryOffset(entry), &e, sizeof e)) return false;
        const uint8_t delta = 0xA1;
        return dat.writeAt(int64_t(e.nOffset) + oku::store::kSideBlocksSize + 3, &delta, 1);
    }
};

// A sound player whose blocks take `length` of the test clock to play.
struct FakeSound : SearchSoundPlayer {
    const Clock::time_point* now = nullptr;
    milliseconds length{1000};
    Clock::time_point busyUntil{};
    std::vector<std::pair<std::vector<uint8_t>, Clock::time_point>> played;

    bool Busy() const override { return *now < busyUntil; }
    void Play(const uint8_t* block) override {
        played.emplace_back(std::vector<uint8_t>(block, block + kSoundBlockSize), *now);
        busyUntil = *now + length;
    }
};

// What the display was asked to draw.
struct Drawn {
    std::string title;  // "CAM01 10:00:41"
    int pane = 0;
    std::vector<uint8_t> pixels;
    Clock::time_point at{};
    std::string Text() const { return title + " p" + std::to_string(pane); }
};

class TestWindow : public SearchWindowCore {
public:
    Clock::time_point now{};
    std::deque<std::function<void()>> gui;
    std::vector<Drawn> drawn;
    std::vector<int> messages;
    std::map<int, bool> enabled;
    std::map<int, bool> checked;
    int scroll = 0;
    int page = 0;
    bool busy = false;
    bool logo = true;
    bool calendarRefuses = false;
    std::shared_ptr<FakeSound> sound = std::make_shared<FakeSound>();
    // What a session step costs on the clock: the time passes as the step hands its result over.
    milliseconds stepCost{0};

    explicit TestWindow(int period = 100) {
        sound->now = &now;
        m_pSession = std::make_unique<SearchSession>(
            [this](std::function<void()> fn) {
                now += stepCost;
                gui.push_back(std::move(fn));
            },
            [this] { return now; });
        EXPECT_EQ(m_pSession->OpenDecoder(), 1);
        StartPlayer(period);
        m_nPeriod = period;
    }
    ~TestWindow() override { m_pSession->Stop(); }

    // Runs the session's due work and the results it delivered until neither has more.
    int Settle() {
        int total = 0;
        for (;;) {
            int n = m_pSession->RunPending();
            while (!gui.empty()) {
                auto fn = std::move(gui.front());
                gui.pop_front();
                fn();
                ++n;
            }
            total += n;
            if (n == 0) return total;
        }
    }
    void Advance(milliseconds d) {
        now += d;
        Settle();
    }
    // The store opened at its newest day, which opens at its latest recorded minute.
    bool Open(uint8_t playSetting = kImageOnly) {
        m_Settings.playSetting = playSetting;
        m_pSession->SetBaseInfo(0xFFFFFFFF, "OkuDat", -1, playSetting);
        if (playSetting != kImageOnly) OpenSoundPlayer();
        StoreSummary summary;
        m_pSession->LoadStore(true, 2000, 1, [&](const StoreSummary& s) { summary = s; });
        Settle();
        if (summary.result != 1) return false;
        EnableControls(true, true);
        OnDaySelected(summary.newest.wYear, summary.newest.wMonth, summary.newest.wDay, 1);
        Settle();
        return true;
    }
    void Press(int id) {
        Command(id);
        Settle();
    }
    // The button's handler alone: what it does before any answer is delivered.
    void Command(int id) {
        if (id >= IDC_SINGLE && id <= IDC_SPLIT16)
            OnSplit(id);
        else if (id == IDC_PANORAMA)
            OnPanorama();
        else if (id == IDC_SECONDS)
            OnSeconds();
        else
            OnTransport(id);
    }
    // A click on the time bar at a minute (seconds mode: a second of the window), the camera kept.
    void Click(int position) {
        OnTimeBarClick(position - scroll, TimeBarModel::kKeepCamera);
        Settle();
    }
    void Jump(int hour, int minute, int second, uint8_t camera) {
        SYSTEMTIME t = m_CurrentTime;
        t.wHour = uint16_t(hour);
        t.wMinute = uint16_t(minute);
        t.wSecond = uint16_t(second);
        GoTo(&t, camera, 0, kNoFile, kNoEntry);
        Settle();
    }
    // The clock moves a period at a time while the player plays, at most `steps` periods.
    void Play(int steps = 1000) {
        for (int i = 0; i < steps && (m_nPlayMode == kPlay || m_nPlayMode == kBackPlay); ++i)
            Advance(milliseconds(m_nPeriod));
    }
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const Drawn& d : drawn) out.push_back(d.Text());
        return out;
    }
    bool Enabled(int id) const {
        auto it = enabled.find(id);
        return it != enabled.end() && it->second;
    }

    int m_nPeriod = 100;

protected:
    struct RecordingDisplay : PlaybackDisplay {
        explicit RecordingDisplay(TestWindow* window) : w(window) {}
        TestWindow* w;
        int DrawImage(const uint8_t* image, int width, int height, int pane, int, const char* title,
                      const char*, const char*, const char*, const char*) override {
            Drawn d;
            d.title.assign(title, strnlen(title, kSideBlockSize));
            d.pane = pane;
            d.pixels.assign(image, image + size_t(width) * height * 2);
            d.at = w->now;
            w->drawn.push_back(std::move(d));
            w->logo = false;
            return 1;
        }
        void Split(int) override {}
        void Show_Logo(int, int) override { w->logo = true; }
        void ReDraw() override {}
        void EraseAll() override { w->logo = false; }
        void SetDrawStartFlag(int) override {}
        void SetEventMode(int) override {}
        void Overlay_Change(int) override {}
        void OverlayWindow_Resize() override {}
    } m_Display{this};

    PlaybackDisplay& Display() override { return m_Display; }
    void EnableControl(int id, bool on) override { enabled[id] = on; }
    void SetCheck(int id, bool on) override { checked[id] = on; }
    bool IsChecked(int id) const override {
        auto it = checked.find(id);
        return it != checked.end() && it->second;
    }
    int ScrollOffset() const override { return scroll; }
    void SetScrollOffset(int offset) override { scroll = std::clamp(offset, 0, kDayMinutes - kBarWidth); }
    void SetCameraPageSlider(int p) override { page = p; }
    int TimeBarWidth() const override { return kBarWidth; }
    void TimeBarChanged() override {}
    bool TimeBarBusy() const override { return busy; }
    void SetTimeBarBusy(bool b) override { busy = b; }
    void UpdateCameraButton(int, bool) override {}
    void FrameTextsChanged() override {}
    void DrawReasonLamps(uint8_t bits) override { m_nLampBits = bits; }
    void StatusTextChanged() override {}
    void ShowMessage(int id) override { messages.push_back(id); }
    bool CalendarSelectDay(uint16_t year, uint16_t month, uint16_t day) override {
        if (calendarRefuses) return false;
        OnDaySelected(year, month, day, 0);
        return true;
    }
    std::shared_ptr<SearchSoundPlayer> MakeSoundPlayer(int& startResult) override {
        startResult = 0;
        return sound;
    }
};

// "CAM01 10:00:41 p0" ... for a camera's frames, one a second, all in one pane.
inline std::vector<std::string> Seconds(int camera, int from, int to, int pane = 0) {
    std::vector<std::string> out;
    for (int s = from; s <= to; ++s) {
        char text[40];
        std::snprintf(text, sizeof text, "CAM%02d %02d:%02d:%02d p%d", camera + 1, s / 3600, s / 60 % 60,
                      s % 60, pane);
        out.push_back(text);
    }
    return out;
}
inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Seconds of the day.
constexpr int At(int h, int m, int s) {
    return h * 3600 + m * 60 + s;
}

}  // namespace oku::search::testing
