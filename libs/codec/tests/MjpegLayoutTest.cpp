// MjpegCodec against libjpeg's and TurboJPEG's own decoding of the same frames, over the sampling
// layouts cameras and encoders use: packed output must carry exactly libjpeg's samples (nearest-left,
// as its plain upsampling gives), B, G, R output exactly TurboJPEG's.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "libs/codec/MjpegCodec.h"

// clang-format off
#include <jpeglib.h>
// clang-format on

using oku::codec::MjpegCodec;

namespace {

struct Layout {
    const char* name;
    int comps;
    int factors[3][2];  // h, v per component
};

constexpr Layout kLayouts[] = {
    {"4:4:4", 3, {{1, 1}, {1, 1}, {1, 1}}},
    {"4:2:2", 3, {{2, 1}, {1, 1}, {1, 1}}},
    {"4:2:0", 3, {{2, 2}, {1, 1}, {1, 1}}},
    {"4:4:0", 3, {{1, 2}, {1, 1}, {1, 1}}},
    {"4:1:1", 3, {{4, 1}, {1, 1}, {1, 1}}},
    {"4:1:0", 3, {{4, 2}, {1, 1}, {1, 1}}},
    {"grey", 1, {{1, 1}}},
    {"2x2 2x1 2x1", 3, {{2, 2}, {2, 1}, {2, 1}}},
    {"2x1 1x1 2x1", 3, {{2, 1}, {1, 1}, {2, 1}}},
};

// A noisy gradient in YCbCr (or grey), compressed with the layout's sampling factors.
std::vector<uint8_t> Compress(const Layout& l, int w, int h, bool progressive) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = l.comps;
    c.in_color_space = l.comps == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    for (int i = 0; i < l.comps; ++i) {
        c.comp_info[i].h_samp_factor = l.factors[i][0];
        c.comp_info[i].v_samp_factor = l.factors[i][1];
    }
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * l.comps);
    uint32_t noise = 1;
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>(noise >> 26);
            const int value[3] = {x * 3 + y * 2 + n, 100 + x + n, 200 - y - n};
            for (int k = 0; k < l.comps; ++k) row[x * l.comps + k] = static_cast<uint8_t>(value[k]);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buf, buf + size);
    std::free(buf);
    jpeg_destroy_compress(&c);
    return out;
}

// libjpeg's Y, Cb, Cr (or grey) per pixel with plain (replicating) upsampling and the fast DCT.
std::vector<uint8_t> ReferenceSamples(const std::vector<uint8_t>& jpeg, int& comps) {
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_start_decompress(&d);
    comps = d.output_components;
    const size_t stride = static_cast<size_t>(d.output_width) * comps;
    std::vector<uint8_t> out(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = out.data() + d.output_scanline * stride;
        jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

}  // namespace

TEST(MjpegLayoutTest, DecodesEveryLayoutToTheLibrariesSamples) {
    MjpegCodec codec;
    tjhandle tj = tjInitDecompress();
    ASSERT_NE(tj, nullptr);
    for (const Layout& l : kLayouts) {
        // 116 wide: rows of 58 pairs take every step of each packer (32 pairs and a masked rest; 16
        // pairs, 8 pairs, single pairs). The small sizes stay whole until they are packed; 706x404 goes
        // through strips, the last one hanging over the picture.
        for (auto [w, h, progressive] : {std::tuple{74, 42, false}, std::tuple{116, 24, false},
                                         std::tuple{352, 240, true}, std::tuple{706, 404, false}}) {
            SCOPED_TRACE(testing::Message() << l.name << " " << w << "x" << h);
            const auto jpeg = Compress(l, w, h, progressive);
            int comps = 0;
            const auto ref = ReferenceSamples(jpeg, comps);
            for (bool uyvy : {false, true}) {
                std::vector<uint8_t> expect(static_cast<size_t>(w) * h * 2);
                for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
                    const size_t pair = p & ~size_t{1};
                    expect[2 * p + (uyvy ? 1 : 0)] = ref[p * comps];
                    // Chroma of a pixel pair comes from its left pixel: U in the first, V in the second.
                    expect[2 * p + (uyvy ? 0 : 1)] = comps == 1 ? 128 : ref[pair * comps + 1 + (p & 1)];
                }
                for (auto widest : {MjpegCodec::PACK_AVX512, MjpegCodec::PACK_AVX2, MjpegCodec::PACK_SSE2}) {
                    MjpegCodec::LimitPackVectors(widest);
                    std::vector<uint8_t> packed(expect.size());
                    const bool ok = codec.DecodeToPacked(jpeg.data(), jpeg.size(), w, h, uyvy, packed.data(),
                                                         packed.size());
                    MjpegCodec::LimitPackVectors(MjpegCodec::PACK_AVX512);
                    ASSERT_TRUE(ok);
                    ASSERT_EQ(packed, expect) << (uyvy ? "UYVY" : "YUY2") << ", vectors up to " << widest;
                }
            }
            // B, G, R rows as TurboJPEG gives them, where TurboJPEG takes the layout.
            int tw = 0, th = 0, sub = 0, space = 0;
            if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &tw, &th, &sub, &space) != 0) continue;
            for (bool bottomUp : {true, false}) {
                const size_t bytes = static_cast<size_t>(w) * h * 3;
                std::vector<uint8_t> ours(bytes), theirs(bytes);
                ASSERT_TRUE(codec.DecodeToBgr(jpeg.data(), jpeg.size(), w, h, bottomUp, ours.data(), bytes));
                ASSERT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), theirs.data(), w, w * 3, h, TJPF_BGR,
                                        MjpegCodec::DecodeFlags() | (bottomUp ? TJFLAG_BOTTOMUP : 0)),
                          0);
                ASSERT_EQ(ours, theirs) << (bottomUp ? "bottom-up" : "top-down");
            }
        }
    }
    tjDestroy(tj);
}
