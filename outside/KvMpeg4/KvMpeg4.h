// MPEG-4 Visual decoding for the search program, one decoder per channel 0 to 15, over libavcodec.
// Negative results are failures; the output buffer is only written for a decoded picture.
#pragma once

#include <cstdint>

constexpr int KVMP4_FORMAT_UYVY = 16;   // packed UYVY, 2 x width bytes a row
constexpr int KVMP4_FORMAT_BGR24 = 512;  // top-down B, G, R rows

constexpr int KVMP4_ERR_ARGUMENT = -1;      // channel out of range, no input or no output
constexpr int KVMP4_ERR_NOT_OPEN = -2;      // the channel's decoder was not initialised
constexpr int KVMP4_ERR_STREAM = -3;        // the decoder refused the data
constexpr int KVMP4_ERR_TOO_LARGE = -4;     // the picture does not fit the output buffer
constexpr int KVMP4_ERR_NO_PICTURE = -5;    // the data held no whole picture

extern "C" {

// Opens (or reopens, dropping its stream state) the decoder of a channel; `format` is the output
// format used when a decode call names none it knows. 1, or negative.
int KvMP4_Decoder_Init(int channel, int format);

// Decodes one frame payload (a VOP, with the stream headers before it on key frames). On success the
// picture is in `output` in `format` (KVMP4_FORMAT_*; anything else: the channel's format), *width and
// *height hold its size, *keyFrame 1 for an intra picture and *consumed the bytes used; returns 1.
// `flags` is not used. Any pointer among width, height, keyFrame and consumed may be null.
int KvMP4_Decoder_Decode(int channel, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                         uint32_t outputCapacity, int* width, int* height, int* keyFrame, int* consumed, int flags,
                         int format);

// Closes the decoder of a channel; 1, or negative for a channel out of range.
int KvMP4_Decoder_Close(int channel);
}
