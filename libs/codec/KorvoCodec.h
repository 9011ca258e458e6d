// Codec entry points of the live client: MJPEG and wavelet decoders and encoders, one per channel,
// behind plain functions. Each family is made by its Init and released by its Destroy; the per-frame
// calls return 1 for a frame done and 0 for a failure (family not made, channel out of range, payload
// not of the family, cut short or corrupt, picture larger than the output buffer), leaving the output
// untouched on failure, but for an MJPEG frame decoded to YUY2 or UYVY that fails partway, which may
// leave the rows decoded before the fault. Each channel has codec objects of its own: calls for
// different channels may run on different threads at once, calls for one channel must not overlap,
// and Init and Destroy must not overlap any call of their family. The library takes no lock.
#pragma once

#include <cstdint>

#include "platform/Win32Types.h"

class CVQADDec;
class CVQADEnc;

extern "C" {

// Opens the MJPEG decompressors of channels 0 to 15; channel 0's, or null when it could not be made.
void* MJPEG_DecoderInit();
// Closes them; 0.
int MJPEG_DecoderDestroy();
// payload: BITMAPINFOHEADER (compression 'MJPG') and JPEG data, `payloadLength` bytes in all; the JPEG
// must be width x height. rgb24 non-zero: bottom-up B, G, R rows (3 x width x height bytes); zero: the
// header's biClrImportant picks UYVY for 'UYVY' and YUY2 for anything else (2 x width x height bytes).
// The channel (0 to 15) picks the decompressor and does not change the result.
int MJPEG_Decoder(const void* payload, uint32_t payloadLength, void* image, uint32_t imageCapacity, int width,
                  int height, int channel, int rgb24);
// The same to packed YUY2 or UYVY (as the header picks) at a reduced size that still covers
// minWidth x minHeight, decoded with libjpeg's scaled inverse DCT (1/2, 1/4 or 1/8 of the size, else
// the full size); *outWidth x *outHeight are the size made. 1 or 0 as MJPEG_Decoder.
int MJPEG_DecoderScaled(const void* payload, uint32_t payloadLength, void* image, uint32_t imageCapacity,
                        int width, int height, int minWidth, int minHeight, int channel, int* outWidth,
                        int* outHeight);

// Opens the compressors of channels 0 to 15; the handle of channel 15's, or null.
void* MJPEG_EncoderInit();
int MJPEG_EncoderDestroy();
// Compresses one picture (sourceType 0 YUY2, 1 UYVY, 2 I420, 3 BGR24 top-down) into the MJPEG payload
// form; quality as the codecs take it, 0 to 10,000 (negative: default); *payloadLength = JPEG size + 40.
int MJPEG_Encoder(const void* source, uint32_t sourceLength, BITMAPINFOHEADER* payload, uint32_t payloadCapacity,
                  int width, int height, int channel, int* payloadLength, int quality, int sourceType);

// Makes the decoders of channels 0 to 15; channel 15's.
CVQADDec* WAVELET_DecoderInit();
void WAVELET_DecoderDestroy();
// Decodes one wavelet frame with the channel's decoder (width and height come from the frame). option2
// non-zero gives top-down B, G, R rows, zero packed YUV as the frame's YUV type says (0 YUY2, else
// UYVY). A delta frame decodes only after its stream's key frame.
int WAVELET_Decoder(const char* payload, uint32_t payloadLength, char* image, uint32_t imageCapacity, int width,
                    int height, int channel, int option1, int option2, int option3);

// Makes the encoders of channels 0 to 32; channel 32's.
CVQADEnc* WAVELET_EncoderInit();
void WAVELET_EncoderDestroy();
// Encodes one picture of `width` x `height` with the channel's encoder; *result = payload length.
// quality 1..100; keyRequest non-zero forces a key frame; format 0 YUY2, 1 UYVY, 2 I420, 3 BGR24;
// yuvType for the frame header; keyInterval 0 for the default; h, i, j are passed on unused.
int WAVELET_Encoder(const char* source, uint32_t sourceLength, char* payload, uint32_t payloadCapacity, int width,
                    int height, int channel, int* result, int quality, int keyRequest, int format, int yuvType,
                    int keyInterval, int h, int i, int j);
}
