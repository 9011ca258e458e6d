#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/TempRoot.h"
#include "search/core/AviClip.h"
#include "search/core/CImageExport.h"
#include "search/core/tests/ToolOutput.h"

namespace fs = std::filesystem;
using namespace oku::search;

namespace {

// Bottom-up B, G, R of a picture whose top half is red and bottom half blue.
std::vector<uint8_t> Halves(int width, int height) {
    std::vector<uint8_t> p(size_t(width) * height * 3);
    for (int row = 0; row < height; ++row)  // row 0 is the bottom row
        for (int x = 0; x < width; ++x) {
            uint8_t* px = p.data() + (size_t(row) * width + x) * 3;
            const bool top = row >= height / 2;
            px[0] = top ? 0 : 255;
            px[2] = top ? 255 : 0;
        }
    return p;
}

class Window : public AviPreviewWindow {
public:
    int ClientWidth() const override { return 800; }
    int ClientHeight() const override { return 600; }
    void DrawCaption(uint8_t* frame, int width, int height, const std::string& caption) override {
        captions.push_back(caption);
        // A white mark where the caption goes, bottom left.
        frame[0] = frame[1] = frame[2] = 255;
        (void)width, (void)height;
    }
    void ShowPreview(const uint8_t*, int width, int height, int x, int y) override {
        previews.push_back({x, y, width, height});
    }
    std::vector<std::string> captions;
    std::vector<std::array<int, 4>> previews;
};

size_t FilesIn(const fs::path& dir) {
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Whether a library whose file name holds `part` is loaded in this process.
bool Loaded(const char* part) {
    return dl_iterate_phdr(
               [](dl_phdr_info* info, size_t, void* wanted) {
                   return info->dlpi_name && std::strstr(info->dlpi_name, static_cast<const char*>(wanted)) ? 1 : 0;
               },
               const_cast<char*>(part)) != 0;
}

}  // namespace

// FFmpeg is not loaded with the search program's libraries (the MPEG-4 decoder among them); the first
// clip loads libavformat. Run in a process of its own, so that no earlier clip loaded it.
TEST(AviClip, LibavformatIsLoadedByTheFirstClipOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int code = 0;
            if (Loaded("libavformat") || Loaded("libavcodec")) code = 1;
            oku::testing::TempRoot root;
            AviClipFile clip;
            if (code == 0 && !clip.Open(root.path() / "clip.avi", 5, 5000, 64, 48)) code = 2;
            if (code == 0 && !Loaded("libavformat")) code = 3;
            clip.Abandon();
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(AviClip, FramesAreScaledCaptionedAndCountedIntoAnMjpegClip) {
    oku::testing::TempRoot root;
    CImageExport exporter;
    ASSERT_EQ(exporter.Allocate(), 1);
    Window window;
    exporter.SetPreviewWindow(&window);
    const fs::path clip = root.path() / "clip.AVI";
    ASSERT_EQ(exporter.OpenAvi(clip, 5500, 1), 1);
    // Centred in an 800 x 600 window.
    EXPECT_EQ(exporter.PreviewX(), 240);
    EXPECT_EQ(exporter.PreviewY(), 180);
    // Nothing at the target until the clip is complete.
    EXPECT_FALSE(fs::exists(clip));

    auto big = Halves(720, 576);
    auto small = Halves(352, 240);
    EXPECT_EQ(exporter.WriteAviFrame(big.data(), "first", 720, 576, 1), 1);
    // The caller's picture now holds the composed 320 x 240 frame: top half red, bottom half blue.
    EXPECT_EQ(big[2], 255);  // the caption's mark at the bottom left
    EXPECT_EQ(big[(size_t(10) * 320 + 5) * 3 + 0], 255);
    EXPECT_EQ(big[(size_t(200) * 320 + 5) * 3 + 2], 255);
    EXPECT_EQ(exporter.WriteAviFrame(small.data(), "second", 352, 240, 0), 1);
    EXPECT_EQ(exporter.WriteAviFrame(small.data(), "third", 352, 240, 1), 1);
    EXPECT_EQ(exporter.AviFrameCount(), 3);
    EXPECT_EQ(window.captions, (std::vector<std::string>{"first", "second", "third"}));
    ASSERT_EQ(window.previews.size(), 2u);
    EXPECT_EQ(window.previews[0], (std::array<int, 4>{240, 180, 320, 240}));
    // A picture larger than the buffers is refused and not counted.
    EXPECT_EQ(exporter.WriteAviFrame(small.data(), "x", 800, 600, 0), 0);
    EXPECT_EQ(exporter.CloseAvi(), 1);
    EXPECT_EQ(exporter.CloseAvi(), 0);

    EXPECT_EQ(oku::testing::ProbeClip(clip), "mjpeg,320,240,1/1,3");
    EXPECT_EQ(FilesIn(root.path()), 1u);  // no scratch file left behind
}

TEST(AviClip, AClipStopsTakingFramesAtItsLimitAndStaysReadable) {
    oku::testing::TempRoot root;
    AviClipFile clip;
    const fs::path path = root.path() / "limit.avi";
    ASSERT_TRUE(clip.Open(path, 5, 10000, 320, 240));
    clip.SetSizeLimit(40000);
    const auto frame = Halves(320, 240);
    int written = 0;
    std::string error;
    while (written < 100 && clip.WriteFrame(frame.data(), written, &error)) ++written;
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 100);
    EXPECT_EQ(error, "the clip reached its size limit");
    EXPECT_LE(clip.BytesWritten(), 40000u);
    ASSERT_TRUE(clip.Close());
    EXPECT_EQ(oku::testing::ProbeClip(path), "mjpeg,320,240,5/1," + std::to_string(written));
}

TEST(AviClip, FailuresLeaveNothingBehind) {
    oku::testing::TempRoot root;
    AviClipFile clip;
    std::string error;
    EXPECT_FALSE(clip.Open(root.path() / "missing" / "a.avi", 5, 8000, 320, 240, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(clip.Open(root.path() / "a.avi", 0, 8000, 320, 240));
    EXPECT_FALSE(clip.Open(root.path() / "a.avi", 31, 8000, 320, 240));
    EXPECT_FALSE(clip.WriteFrame(nullptr, 0));

    // A clip given up, and an existing target that a clip never completed, stay as they were.
    const fs::path kept = root.path() / "kept.avi";
    {
        std::FILE* f = std::fopen(kept.c_str(), "w");
        std::fputs("old", f);
        std::fclose(f);
    }
    ASSERT_TRUE(clip.Open(kept, 5, 8000, 320, 240));
    const auto frame = Halves(320, 240);
    EXPECT_TRUE(clip.WriteFrame(frame.data(), 0));
    clip.Abandon();
    EXPECT_EQ(FilesIn(root.path()), 1u);
    EXPECT_EQ(fs::file_size(kept), 3u);
    // A name whose protocol prefix libavformat would otherwise act on is just a file name.
    const fs::path odd = root.path() / "pipe:1.avi";
    ASSERT_TRUE(clip.Open(odd, 5, 8000, 320, 240));
    EXPECT_TRUE(clip.WriteFrame(frame.data(), 0));
    EXPECT_TRUE(clip.Close());
    EXPECT_TRUE(fs::exists(odd));
}

TEST(AviClip, CaptionsAreOutlinedAndPicturesTakeTheNearestPixel) {
    const auto strokes = CaptionStrokes(320, 240, 100, 14);
    // x = (320 - 100) / 2 = 110, y = 240 - 14 = 226: black around, white at (x, y - 3).
    const CaptionStroke expected[5] = {
        {109, 222, false}, {109, 224, false}, {111, 222, false}, {111, 224, false}, {110, 223, true}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(strokes[size_t(i)].x, expected[i].x);
        EXPECT_EQ(strokes[size_t(i)].y, expected[i].y);
        EXPECT_EQ(strokes[size_t(i)].white, expected[i].white);
    }

    // 4 x 2 to 2 x 1: columns 0 and 2 of row 0.
    std::vector<uint8_t> source(4 * 2 * 3);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i);
    std::vector<uint8_t> target(2 * 1 * 3);
    StretchBgr(source.data(), 4, 2, target.data(), 2, 1);
    EXPECT_EQ(target, (std::vector<uint8_t>{0, 1, 2, 6, 7, 8}));
    EXPECT_EQ(JpegQuality(10000), 100);
    EXPECT_EQ(JpegQuality(8000), 80);
    EXPECT_EQ(JpegQuality(5500), 55);
    EXPECT_EQ(JpegQuality(0), 1);
}
