// MJPEG frames over libjpeg-turbo: JPEG data to packed YUV 4:2:2 or BGR rows (libjpeg), and YUV or BGR
// pictures to JPEG data (TurboJPEG) and to the MJPEG payload form (a BITMAPINFOHEADER, compression
// 'MJPG', then the JPEG data). One object is one codec instance; it is not shared between threads. Work
// buffers grow to the largest frame seen and are kept. A frame that fails leaves the decoder as new;
// what it leaves in the output is told at each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Win32Types.h"

namespace oku::codec {

constexpr uint32_t kMjpgFourcc = MAKEFOURCC('M', 'J', 'P', 'G');
constexpr uint32_t kYuy2Fourcc = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr uint32_t kUyvyFourcc = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr uint32_t kMjpegHeaderSize = sizeof(BITMAPINFOHEADER);

// Source layouts of the encoder (the MJPEG encoder's source types; 3 is for tools).
enum MjpegSource : int {
    MJPEG_SOURCE_YUY2 = 0,
    MJPEG_SOURCE_UYVY = 1,
    MJPEG_SOURCE_I420 = 2,
    MJPEG_SOURCE_BGR24 = 3
};

class MjpegCodec {
public:
    MjpegCodec();
    ~MjpegCodec();
    MjpegCodec(const MjpegCodec&) = delete;
    MjpegCodec& operator=(const MjpegCodec&) = delete;

    bool Ready() const;

    // JPEG data of exactly width x height (width even, grey or YCbCr) to packed YUY2, or UYVY with
    // `uyvy`; each pixel takes the nearest-left sample of every component. Frames without Huffman
    // tables use the standard ones. False for anything else: another size, corrupt or cut-short data
    // (any libjpeg warning), a buffer under 2 x width x height bytes. Rows go into `out` as they are
    // decoded: a frame refused before its data leaves `out` untouched, one that fails partway may
    // leave the rows before the fault (never anything past width x height).
    bool DecodeToPacked(const uint8_t* jpeg, size_t length, int width, int height, bool uyvy, uint8_t* out,
                        size_t capacity);
    // The same to B, G, R rows (grey, YCbCr or RGB data; any width), bottom-up (a device-independent
    // bitmap's order) with `bottomUp`; `out` untouched by any failure.
    bool DecodeToBgr(const uint8_t* jpeg, size_t length, int width, int height, bool bottomUp, uint8_t* out,
                     size_t capacity);

    enum Output { OUTPUT_YUY2, OUTPUT_UYVY, OUTPUT_BGR_BOTTOM_UP, OUTPUT_BGR_TOP_DOWN };
    // A whole MJPEG payload of width x height to packed YUY2 (UYVY with `uyvy`) at the smallest of
    // 1/8, 1/4 and 1/2 of its size (libjpeg's scaled inverse DCT) that still covers `minWidth` x
    // `minHeight`, else at full size as DecodePayload; `outWidth` x `outHeight` tell the size made (the
    // width rounded down to even). False as DecodePayload; `out` untouched by a failure at a reduced size.
    bool DecodePayloadScaled(const uint8_t* payload, size_t length, int width, int height, int minWidth,
                             int minHeight, bool uyvy, uint8_t* out, size_t capacity, int& outWidth,
                             int& outHeight);
    // The same for a whole MJPEG payload (header with compression 'MJPG', then the JPEG data).
    bool DecodePayload(const uint8_t* payload, size_t length, int width, int height, Output form,
                       uint8_t* out, size_t capacity);

    // Compresses a picture of `sourceType` (MjpegSource) at quality 1..100 into `out`; the JPEG size, or
    // 0 for a bad size, type or source length, or when it does not fit `capacity`.
    size_t Encode(const uint8_t* source, size_t sourceLength, int sourceType, int width, int height,
                  int quality, uint8_t* out, size_t capacity);

    // Largest JPEG a picture of that size can give.
    static size_t MaxJpegSize(int width, int height);
    // TurboJPEG's flags for the decoding this codec does (fast inverse DCT: the codec's hurry-up mode).
    static int DecodeFlags();

    // Widest vectors the packed forms are made with, for every codec of the process (so that tests
    // reach each packer; all give the same bytes). Wider than the processor has means its widest.
    enum PackVectors { PACK_SSE2, PACK_AVX2, PACK_AVX512 };
    static void LimitPackVectors(PackVectors widest);

private:
    bool Decode(const uint8_t* jpeg, size_t length, int width, int height, Output form, uint8_t* out,
                size_t capacity);
    // Zeros libjpeg finds after the data of a frame (see Padded).
    static constexpr size_t kJpegPadding = 10 * 512;
    // `jpeg` copied to the start of m_Padded, followed by kJpegPadding zeros.
    const uint8_t* Padded(const uint8_t* jpeg, size_t length);
    // Steps of Decode between its jump point and the finish; they leave libjpeg by long jump on failure.
    void ReadBgr(bool bottomUp);
    void ReadPacked(bool uyvy, uint8_t* out);
    void PackRows(bool uyvy, int top, int end, uint8_t* out) const;

    struct RawDecoder;
    std::unique_ptr<RawDecoder> m_Raw;
    void* m_Encoder = nullptr;
    std::vector<uint8_t> m_Work;    // B, G, R picture or scaled rows; packed source planes of the encoder
    std::vector<uint8_t> m_Planes;  // decoded components of an iMCU row, one after the other
    std::vector<uint8_t*> m_Rows;   // row starts into m_Planes or m_Work
    // Sampling of the decoded frame and where its components lie in m_Planes.
    struct PlaneLayout {
        int comps = 0, width = 0, height = 0, maxH = 1, maxV = 1;
        int h[3] = {}, v[3] = {}, rows[3] = {}, stride[3] = {};
        const uint8_t* base[3] = {};
    } m_Layout;
    std::vector<uint8_t> m_Jpeg;
    std::vector<uint8_t> m_Padded;  // the frame being decoded; zeros after its first m_PaddedUsed bytes
    size_t m_PaddedUsed = 0;
};

// Bytes a source picture of that type and size needs; 0 for an unknown type.
size_t MjpegSourceSize(int sourceType, int width, int height);

// Fills `payload` with the MJPEG payload of one picture: header (size 40, width, height, 1 plane, 24
// bits, 'MJPG', compressed size, biClrImportant 'YUY2' for source types 0 and 2, 'UYVY' for 1, else 0)
// and JPEG data. 1, or 0 when the picture could not be compressed.
int EncodeMjpegPayload(MjpegCodec& codec, const uint8_t* source, size_t sourceLength, int sourceType,
                       int width, int height, int quality, std::vector<uint8_t>& payload);

}  // namespace oku::codec
