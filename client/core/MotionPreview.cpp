/*
 * Samples one camera's decoded pictures on a coarse grid and tells whether enough cells of an area
 * changed since the sample before. OnMotionFrame drives it: it sizes the grid, serves a view
 * request, samples into one of two alternating buffers, lets Detect compare them and has Deliver
 * fill a single pending slot that TakeDelivery empties. The mode, phase, areas and limits set by
 * the other calls decide what a picture leads to. The private steps rely on OnMotionFrame already
 * holding the lock.
 */
#include "client/core/MotionPreview.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>

namespace oku::client::motion {
namespace {

bool OneOf(uint32_t model, std::initializer_list<uint32_t> models) {
    return std::find(models.begin(), models.end(), model) != models.end();
}

// Models whose cells stay 4 lines high at resolution choice 2, where the others take 8. GridOf and
// the cell height in OnMotionFrame must agree on this.
bool WideRowModel(uint32_t model) {
    return OneOf(model, {0x50000000, 0x50000100, 0x50000200, 0x50000300, 0x50000400, 0x50006000, 0x50006100,
                         0x50006200, 0x50006300, 0x50006400, 0x50009480});
}

struct Grid {
    int columns, rows;
};

// The grid a picture gives for its resolution choice; none for a choice outside 0-2.
std::optional<Grid> GridOf(uint32_t model, uint8_t resolution, int width, int height) {
    switch (resolution) {
        case 0:
            return Grid{width / 4, height / 4};
        case 1:
            return Grid{width / 8, height / 4};
        case 2:
            return Grid{width / 8, WideRowModel(model) ? height / 4 : height / 8};
        default:
            return std::nullopt;
    }
}

}  // namespace

// Samples divided by 8 run from 0 to 31, so sensitivity 5 needs a step of 2, such as luma 100 (12)
// to 112 (14). Values outside 0-5 are clamped, and 0 makes every compared cell count as moved.
int MotionThreshold(int sensitivity) {
    static constexpr int kThresholds[6] = {0, 14, 11, 8, 5, 2};
    return kThresholds[std::clamp(sensitivity, 0, 5)];
}

void MotionPreview::Init(bool pal) {
    MutexLock g(m_Lock);
    m_Primed = false;
    // Sample steps this before use, (0xFF - 1) & 1 = 0, so the first sample goes to buffer 0 and
    // the next to buffer 1.
    m_Toggle = 0xFF;
    m_Columns = kGridColumns;
    m_Rows = pal ? 72 : 60;
}

void MotionPreview::SetCamera(int camera) {
    MutexLock g(m_Lock);
    if (camera != m_Camera) m_Primed = false;  // a sample of another camera is no base to compare with
    m_Camera = camera;
}

// Asks for one picture only: OnMotionFrame switches the mode off itself once it has delivered it.
void MotionPreview::StartView() {
    MutexLock g(m_Lock);
    m_Mode = 1;
    m_Phase = 1;
}

void MotionPreview::StartTest() {
    MutexLock g(m_Lock);
    m_Mode = 1;
    m_Phase = 0;
    m_Primed = false;  // the first picture of a test is compared with nothing older
}

// A delivery still waiting is dropped, so TakeDelivery then finds none.
void MotionPreview::Stop() {
    MutexLock g(m_Lock);
    m_Mode = 0;
    m_Phase = 2;
    m_HasPending = false;
}

void MotionPreview::SetAreas(int count, const AreaRect* areas) {
    MutexLock g(m_Lock);
    m_AreaCount = std::clamp(count, 0, kMaxAreas);
    m_Areas.fill(AreaRect{});
    for (int i = 0; i < m_AreaCount && areas; ++i) m_Areas[size_t(i)] = areas[i];
}

void MotionPreview::SetSensitivity(int value) {
    MutexLock g(m_Lock);
    m_Sensitivity = value;
}

void MotionPreview::SetRate(int value) {
    MutexLock g(m_Lock);
    m_Rate = value;
}

bool MotionPreview::Wants(int camera) const {
    MutexLock g(m_Lock);
    return m_Mode == 1 && camera == m_Camera;
}

int MotionPreview::Columns() const {
    MutexLock g(m_Lock);
    return m_Columns;
}

int MotionPreview::Rows() const {
    MutexLock g(m_Lock);
    return m_Rows;
}

MotionPreview::Outcome MotionPreview::OnMotionFrame(const uint8_t* image, size_t size, int width, int height,
                                                    int camera, bool uyvy, uint32_t model, uint8_t resolution,
                                                    Clock::time_point now) {
    Outcome out;
    // Two bytes a pixel must fit in `size`, since Deliver reads that many without checking again.
    if (!image || width <= 0 || height <= 0 || size_t(width) * size_t(height) * 2 > size) return out;
    MutexLock g(m_Lock);
    if (m_Mode != 1 || camera != m_Camera) return out;
    const auto grid = GridOf(model, resolution, width, height);
    if (grid) {
        // The sample buffers hold 90 x 72 cells; a larger picture is sampled over that much of it.
        m_Columns = std::clamp(grid->columns, 0, kGridColumns);
        m_Rows = std::clamp(grid->rows, 0, kGridRows);
    }
    // A view request is answered even when the resolution choice gives no grid. Clearing the mode
    // here also keeps the analysis below from detecting, delivering or beeping for this picture.
    if (m_Phase == 1) {
        Deliver(image, width, height, camera, uyvy, false, false);
        // exchange returns the old flag: the window is told only when nothing was waiting;
        // otherwise the newer picture silently replaces the waiting one.
        out.tell = !std::exchange(m_HasPending, true);
        m_Mode = 0;
        m_Phase = 2;
    }
    if (!grid) return out;
    // Cells of a picture of another size lie elsewhere: the sample before is no base to compare with.
    if (width != m_SampledWidth || height != m_SampledHeight) m_Primed = false;
    m_SampledWidth = width;
    m_SampledHeight = height;
    // Step and skip: by model from the model's line width; for other models from the picture's.
    const int cellWidth = resolution == 0 ? 4 : 8;
    const int cellHeight = resolution == 2 && !WideRowModel(model) ? 8 : 4;
    Sampling s{2 * cellWidth, 0};
    // Bytes from the end of one sampled row to the start of the next. At 352 wide with 4 x 4
    // cells: 2 * 352 * 4 - 88 * 8 = 2112, the first value below.
    const int row = 2 * width * cellHeight - m_Columns * s.step;
    if (OneOf(model, {0x10000000, 0x10000100, 0x10000200, 0x10000400, 0x10000700, 0x10000900, 0x10001000,
                      0x10001100, 0x10001200, 0x30000100, 0x30000200, 0x60000200, 0x60000300, 0x60000400,
                      0x60000500, 0x60000600}))
        s.skip = resolution == 0 ? 2112 : resolution == 1 ? 4224 : 9856;
    else if (OneOf(model, {0x20000000, 0x20000100}))
        s.skip = resolution == 0 ? 1920 : resolution == 1 ? 3840 : 8960;
    else if (model == 0x40000000)
        s.skip = resolution == 0 ? 2160 : resolution == 1 ? 4320 : 10080;
    else if (WideRowModel(model))
        s.skip = resolution == 0 ? 1920 : 3840;
    else
        s.skip = std::max(0, row);

    // The first sample has nothing to be compared with, so it only sets the base and starts the
    // interval.
    if (!m_Primed) {
        Sample(image, size, uyvy, s);
        m_NextSample = now + std::chrono::milliseconds(kSampleIntervalMs);
        m_Primed = true;
        return out;
    }
    if (now < m_NextSample) return out;
    // Counted from this picture, not from the last due time, so a late picture is not followed by
    // a quick one.
    m_NextSample = now + std::chrono::milliseconds(kSampleIntervalMs);
    Sample(image, size, uyvy, s);
    out.detected = Detect();
    // Deliver copies the mask, so it has to run before the mask is cleared.
    if (m_Mode == 1 && m_Phase == 0) {
        Deliver(image, width, height, camera, uyvy, true, out.detected);
        out.tell = !std::exchange(m_HasPending, true) || out.tell;
    }
    // The mask is clear again for the next analysis.
    m_CellMask.fill(0);
    out.beep = out.detected && m_Mode == 1;
    return out;
}

void MotionPreview::Sample(const uint8_t* image, size_t size, bool uyvy, const Sampling& s) {
    m_Toggle = uint8_t((m_Toggle - 1) & 1);
    uint8_t* out = m_Samples[m_Toggle].data();
    // The luma of each sampled pixel; a row that would run past the picture is read as 0.
    size_t at = uyvy ? 1 : 0;
    const size_t walked = size_t(m_Columns) * size_t(s.step);
    for (int y = 0; y < m_Rows; ++y, at += walked + size_t(s.skip)) {
        // Rows are packed by m_Columns, in step with Detect's running index k, while the mask
        // keeps a fixed 90 cells a row.
        uint8_t* line = out + size_t(y) * size_t(m_Columns);
        if (m_Columns == 0) continue;
        // Checking the row's last sample covers the whole row. Zero columns are skipped above
        // because m_Columns - 1 would wrap to a huge offset.
        if (at + size_t(m_Columns - 1) * size_t(s.step) >= size) {
            std::memset(line, 0, size_t(m_Columns));
            continue;
        }
        for (int x = 0; x < m_Columns; ++x) line[x] = image[at + size_t(x) * size_t(s.step)];
    }
}

bool MotionPreview::Detect() {
    const int threshold = MotionThreshold(m_Sensitivity);
    std::array<uint32_t, kMaxAreas> counts{};
    size_t k = 0;
    for (int y = 0; y < m_Rows; ++y) {
        for (int x = 0; x < m_Columns; ++x, ++k) {
            const int a = m_Samples[0][k] / 8, b = m_Samples[1][k] / 8;
            if (m_Mode != 1) continue;
            for (int i = 0; i < m_AreaCount; ++i) {
                const AreaRect& r = m_Areas[size_t(i)];
                // Right and bottom are exclusive. Areas may overlap, and a changed cell then
                // counts for each of them.
                if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
                const bool moved = std::abs(a - b) >= threshold;
                m_CellMask[size_t(y) * kGridColumns + size_t(x)] = moved ? 1 : 0;
                if (moved) ++counts[size_t(i)];
            }
        }
    }
    if (m_Mode != 1 || m_AreaCount == 0) return false;
    for (int i = 0; i < m_AreaCount; ++i) {
        const AreaRect& r = m_Areas[size_t(i)];
        uint64_t cells =
            uint64_t(std::abs(int64_t(r.right) - r.left)) * uint64_t(std::abs(int64_t(r.bottom) - r.top));
        if (cells == 0) cells = 1;
        // Thousandths of the area's cells, rounded down: 3 changed cells in a 10 x 6 area give
        // 3000 / 60 = 50, which reaches a rate of 50 but not 51.
        const uint64_t share = uint64_t(counts[size_t(i)]) * 1000 / cells;
        if (share >= uint64_t(std::max(0, m_Rate))) return true;
    }
    return false;
}

void MotionPreview::Deliver(const uint8_t* image, int width, int height, int camera, bool uyvy, bool withMask,
                            bool detected) {
    MotionDelivery& d = m_Pending;
    const size_t bytes = size_t(width) * size_t(height) * 2;
    d.image.resize(bytes);
    if (uyvy) {
        // The page's picture is YUY2.
        for (size_t i = 0; i + 3 < bytes; i += 4) {
            d.image[i] = image[i + 1];
            d.image[i + 1] = image[i];
            d.image[i + 2] = image[i + 3];
            d.image[i + 3] = image[i + 2];
        }
    } else {
        std::memcpy(d.image.data(), image, bytes);
    }
    d.width = width;
    d.height = height;
    d.camera = uint8_t(camera);
    d.detected = detected ? 1 : 0;
    d.withMask = withMask;
    // The reused buffer may still hold an earlier test's mask, so a still picture has to zero it.
    if (withMask)
        std::memcpy(d.mask.data(), m_CellMask.data(), d.mask.size());
    else
        d.mask.fill(0);
}

bool MotionPreview::TakeDelivery(MotionDelivery& out) {
    MutexLock g(m_Lock);
    if (!m_HasPending) return false;
    m_HasPending = false;
    // Swapping hands the caller's old buffers back for the next Deliver, which overwrites the
    // fields they still hold.
    std::swap(out, m_Pending);
    return true;
}

}  // namespace oku::client::motion
