/*
 * Runs two drawing threads and one settings thread against the display library at once and checks
 * that no drawing session begins before the previous one has ended. The window handed to
 * _DisplayCreate is also the sink being drawn into, so it sees each beginDraw and endDraw itself.
 * Its results are read after the threads are joined and the display is destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "libs/display/KorvoDisplay.h"
#include "platform/Endpoint.h"
#include "platform/testing/TempRoot.h"

namespace {

// Counts calls and notes whether two drawing calls ever overlapped.
class CountingWindow : public oku::display::DisplayWindow, public oku::display::DrawSink {
public:
    CountingWindow() {
        endpoint_.open("", [](const oku::WindowMessage&) -> int64_t { return 0; });
    }
    uint32_t handle() const override { return endpoint_.id(); }
    RECT clientRect() const override { return RECT{0, 0, 640, 480}; }
    DrawSink& beginDraw() override {
        // exchange returns the old value, so true means another thread is still between beginDraw
        // and endDraw. The flag is never cleared, so a single overlap fails the test.
        if (inside_.exchange(true)) overlapped = true;
        return *this;
    }
    void endDraw() override { inside_ = false; }
    void fillRect(const RECT&, COLORREF) override { ++calls; }
    void drawImage(const uint16_t*, int, int, const oku::display::SourceRect&, const RECT&) override {
        ++calls;
    }
    void drawText(int, int, std::string_view, COLORREF) override { ++calls; }
    void frameRect(const RECT&, COLORREF, int) override { ++calls; }

    std::atomic<bool> overlapped{false};
    int calls = 0;  // only touched inside drawing calls, which the library serialises

private:
    std::atomic<bool> inside_{false};
    oku::Endpoint endpoint_;
};

}  // namespace

TEST(DisplayThreads, ReceiveThreadsDrawWhileTheWindowThreadChangesSettings) {
    oku::testing::TempRoot root;
    CountingWindow window;
    ASSERT_EQ(_DisplayCreate(&window, 0, 0, 0, 1, 2), 1);
    _DisplaySetCam(1, 0xFFFFFF);
    _DisplaySetTime(1, 0xFFFFFF);
    std::vector<uint8_t> frame(352 * 240 * 2, 128);
    tagDisplaySite site{};
    tagDisplaySensor sensor{};

    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            // Each thread converts into its own buffer; only the source frame is shared.
            std::vector<uint8_t> out(352 * 240 * 2);
            for (int i = 0; i < 40; ++i) {
                // The two threads start eight cameras apart and wrap at 16, so 40 rounds take each
                // of them through all 16.
                const int cam = (t * 8 + i) % 16;
                _DisplayDraw(frame.data(), 0, 0, 160, 120, static_cast<BYTE>(cam), i % 2, 352, 240, 0, t,
                             "CAM", "REC", "CIF", "12:00:00");
                _DisplayUYVY_To_RGB555(frame.data(), out.data(), 704, 352, 240);
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 40; ++i) {
            _DisplaySetFull(i % 2, 0, 0, nullptr, 0);
            _DisplaySetZoom(i % 3 == 0, 0, 0, 100, 100, 0, 0, nullptr, 0);
            _DisplaySetAlarm(i % 8, i % 16, 0, site, sensor);
            _DisplayServerChange(i % 8, 0);
            _DisplaySetSignalLoss(0, 0, 160, 120, static_cast<BYTE>(i % 16), 0, 0, 0, 0, i % 2, "T", "X");
            _DisplayUnShowAlarmText();
            if (i % 10 == 0) _DisplayGetActivateCheck();
        }
    });
    for (auto& t : threads) t.join();
    _DisplayDestroy();
    EXPECT_FALSE(window.overlapped);
    // Two threads drawing 40 times make 80 draws, so passing needs more than one recorded call per
    // draw on average.
    EXPECT_GT(window.calls, 80);
}
