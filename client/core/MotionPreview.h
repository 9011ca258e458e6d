// The live motion preview of the set-up sheet's motion page, without widgets. While the sheet is open
// the decoded pictures of the camera the page registered come here instead of the live view: on a
// view request the next one is handed to the page once, as the still picture its areas are drawn on;
// during a test one picture every 200 ms or more is sampled on a grid of 4 x 4 (or 8) pixel cells,
// compared with the sample before, and handed over with the cells that changed and whether an area's
// share of changed cells reached the rate (which also beeps).
//
// Pictures arrive on the decoding threads; the page's calls come from the window's thread. Everything
// is kept under one lock, and the areas are the preview's own copy: editing the page's areas during a
// test never touches what the test runs with. What is to be shown waits here (the newest only) until
// the window takes it; nothing is allocated per picture once the buffers have grown.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "client/core/MotionAreas.h"
#include "platform/ThreadSafety.h"

namespace oku::client::motion {

inline constexpr int kGridColumns = 90;
inline constexpr int kGridRows = 72;
inline constexpr int kGridSize = kGridColumns * kGridRows;
inline constexpr int kSampleIntervalMs = 200;
// The beep on a detection.
inline constexpr int kBeepHz = 3200;
inline constexpr int kBeepMs = 50;

// The smallest difference of a cell's two samples (each divided by 8) that counts as motion.
int MotionThreshold(int sensitivity);

// A picture for the page: packed YUY2, and with a test's result its cells (60 rows of 90, 1 = motion).
struct MotionDelivery {
    std::vector<uint8_t> image;
    int width = 0;
    int height = 0;
    uint8_t camera = 0;
    uint8_t detected = 0;
    bool withMask = false;
    std::array<uint8_t, kMaskSize> mask{};
};

class MotionPreview {
public:
    using Clock = std::chrono::steady_clock;

    struct Outcome {
        bool tell = false;      // a delivery waits that the window has not been told of
        bool detected = false;  // the picture was analysed and motion found
        bool beep = false;
    };

    // The sampling grid for the video standard: 90 x 72 (PAL) or 90 x 60.
    void Init(bool pal);
    // The page's calls.
    void SetCamera(int camera);
    void StartView();
    void StartTest();
    void Stop();
    void SetAreas(int count, const AreaRect* areas);
    void SetSensitivity(int value);
    void SetRate(int value);

    // The preview looks at this camera's pictures now.
    bool Wants(int camera) const;
    // A decoded picture (packed 4:2:2 of width x height, UYVY when `uyvy`) of `camera`; `model` and
    // `resolution` (camera record byte 133) set the sampling grid.
    Outcome OnMotionFrame(const uint8_t* image, size_t size, int width, int height, int camera, bool uyvy,
                          uint32_t model, uint8_t resolution, Clock::time_point now);
    // The window: the waiting delivery into `out` (whose buffers are reused); false when none waits.
    bool TakeDelivery(MotionDelivery& out);

    int Columns() const;
    int Rows() const;

private:
    struct Sampling {
        int step = 8;  // bytes from one sampled pixel to the next
        int skip = 0;  // bytes after each grid row, on top of the row walked
    };
    void Deliver(const uint8_t* image, int width, int height, int camera, bool uyvy, bool withMask,
                 bool detected) OKU_REQUIRES(m_Lock);
    void Sample(const uint8_t* image, size_t size, bool uyvy, const Sampling& s) OKU_REQUIRES(m_Lock);
    bool Detect() OKU_REQUIRES(m_Lock);

    mutable Mutex m_Lock;
    int m_Camera OKU_GUARDED_BY(m_Lock) = 0;
    uint8_t m_Mode OKU_GUARDED_BY(m_Lock) = 0;   // 1 on
    uint8_t m_Phase OKU_GUARDED_BY(m_Lock) = 0;  // 0 testing, 1 a view requested, 2 stopped
    int m_AreaCount OKU_GUARDED_BY(m_Lock) = 0;
    std::array<AreaRect, kMaxAreas> m_Areas OKU_GUARDED_BY(m_Lock){};
    int m_Sensitivity OKU_GUARDED_BY(m_Lock) = 0;
    int m_Rate OKU_GUARDED_BY(m_Lock) = 0;
    int m_Columns OKU_GUARDED_BY(m_Lock) = kGridColumns;
    int m_Rows OKU_GUARDED_BY(m_Lock) = 60;
    std::array<std::array<uint8_t, kGridSize>, 2> m_Samples OKU_GUARDED_BY(m_Lock){};
    uint8_t m_Toggle OKU_GUARDED_BY(m_Lock) = 0xFF;
    std::array<uint8_t, kGridSize> m_CellMask OKU_GUARDED_BY(m_Lock){};
    bool m_Primed OKU_GUARDED_BY(m_Lock) = false;
    int m_SampledWidth OKU_GUARDED_BY(m_Lock) = 0;  // the picture size the last sample was taken of
    int m_SampledHeight OKU_GUARDED_BY(m_Lock) = 0;
    Clock::time_point m_NextSample OKU_GUARDED_BY(m_Lock);
    MotionDelivery m_Pending OKU_GUARDED_BY(m_Lock);
    bool m_HasPending OKU_GUARDED_BY(m_Lock) = false;
};

}  // namespace oku::client::motion
