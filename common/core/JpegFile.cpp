/*
 * Converts JPEG pictures to and from packed 24-bit pixels through libjpeg. The public loaders and
 * savers check their input, open the file or take the memory block, and pass it to Decode or
 * Encode, which own the library object and the working buffers. A fatal library error reaches
 * ErrorExit, which shows the message and long-jumps to the setjmp point of the routine in
 * progress; that routine's handler releases what it holds and reports failure. The message sink is
 * one pointer shared by the whole process.
 */
#include "common/core/JpegFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "platform/File.h"

namespace {

void DefaultSink(const char* caption, const char* text, bool) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

JpegFile::MessageSink g_sink = DefaultSink;

void Show(const char* caption, const char* text, bool error) {
    g_sink(caption, text, error);
}

void ShowCantOpen(const char* prefix, const std::string& path) {
    std::string text = std::string(prefix) + " :\nCan't open " + path + "\n";
    Show("", text.c_str(), false);
}

// A stream over a regular file only: a FIFO or device named as a picture never blocks the reader.
std::FILE* OpenForReading(const std::string& path) {
    oku::File f = oku::File::openRegular(path);
    if (!f) return nullptr;
    std::FILE* file = ::fdopen(f.fd(), "rb");
    // Once fdopen succeeds, the descriptor belongs to the stream and fclose closes it, so f must
    // let go of it; if fdopen fails, f keeps it.
    if (file) f.release();
    return file;
}

// libjpeg's error manager with the jump point of the routine in progress.
struct ErrorManager {
    // Must stay the first member: the library only knows a jpeg_error_mgr pointer, and ErrorExit
    // and EmitMessage cast that pointer back to the whole ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    void (*emitMessage)(j_common_ptr, int) = nullptr;  // the library's own
};

// A file that ends before its image data does is an error, not a picture with grey rows; other
// warnings keep the library's handling.
void EmitMessage(j_common_ptr cinfo, int level) {
    // Warnings come with a negative level, trace messages with 0 or more. ErrorExit does not
    // return, so the decode ends here.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JpegFile::ErrorExit(cinfo);
    reinterpret_cast<ErrorManager*>(cinfo->err)->emitMessage(cinfo, level);
}

// jpeg_std_error fills in every handler, so it runs before the replacements, and the standard
// emit_message is saved before it is overwritten because EmitMessage forwards to it. The standard
// error_exit would end the process.
jpeg_error_mgr* UseErrorManager(ErrorManager& err) {
    jpeg_error_mgr* pub = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegFile::ErrorExit;
    err.emitMessage = err.pub.emit_message;
    err.pub.emit_message = EmitMessage;
    return pub;
}

// Multiplies the light one ink lets through by the light black lets through, scaled back to 0-255.
// Not inverted, c = 0 and k = 55 give 255 * 200 / 255 = 200; inverted, c = 128 and k = 255 give
// 128.
uint8_t CmykToRgb(int c, int k, bool inverted) {
    // Adobe's files store the inks inverted (0 = full ink).
    return static_cast<uint8_t>(inverted ? c * k / 255 : (255 - c) * (255 - k) / 255);
}

// Where a routine reads its JPEG from or writes it to: a file or a memory buffer.
struct JpegSource {
    std::FILE* file = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
};
// A memory destination lives in the caller of the routine that jumps, so that it keeps its value.
struct MemoryDestination {
    // Starting as null makes jpeg_mem_dest allocate the buffer itself with malloc, hence free and
    // not delete[] in the destructor.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    ~MemoryDestination() { std::free(buffer); }
};

void UseSource(jpeg_decompress_struct& cinfo, const JpegSource& source) {
    if (source.file)
        jpeg_stdio_src(&cinfo, source.file);
    else
        jpeg_mem_src(&cinfo, source.data, static_cast<unsigned long>(source.size));
}

// The routines that call libjpeg keep only trivially destructible locals between setjmp and the
// library calls, so that a long jump back leaves nothing behind but what the handler releases.
std::unique_ptr<uint8_t[]> Decode(const JpegSource& source, uint64_t maxPixels, uint32_t& width,
                                  uint32_t& height) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    // Assigned after setjmp and read in the handler, so the pointer itself is volatile; otherwise
    // its value after a jump would be indeterminate.
    uint8_t* volatile out = nullptr;
    cinfo.err = UseErrorManager(err);
    // Set before the first library call, since even jpeg_create_decompress can end in ErrorExit.
    // The handler may run before the allocation; deleting null does nothing.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        delete[] out;
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    UseSource(cinfo, source);
    jpeg_read_header(&cinfo, TRUE);
    // Both four-ink forms come out as CMYK, so the row loop needs a single four-component case.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
        cinfo.out_color_space = JCS_CMYK;
    // Gives the output size before decompression starts, so that it can be checked and the buffer
    // allocated first.
    jpeg_calc_output_dimensions(&cinfo);
    const uint64_t pixels = static_cast<uint64_t>(cinfo.output_width) * cinfo.output_height;
    // An empty picture, one over the smaller limit and a failed allocation all leave out null and
    // share the exit below. The product is 64-bit, so two 32-bit sides cannot overflow it.
    if (pixels != 0 && pixels <= std::min(maxPixels, JpegFile::kMaxPixels))
        out = new (std::nothrow) uint8_t[static_cast<size_t>(pixels) * 3];
    if (!out) {
        Show("", "JpegFile :\nOut of memory", true);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_start_decompress(&cinfo);
    const uint32_t w = cinfo.output_width, components = cinfo.output_components;
    const bool inverted = cinfo.saw_Adobe_marker;
    // The row comes from the library's own image pool, so it is released with cinfo, after a jump
    // as well.
    JSAMPARRAY row =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, w * components, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, row, 1);
        // jpeg_read_scanlines has already advanced output_scanline: after the first row it is 1,
        // and that row belongs at offset 0.
        uint8_t* dst = out + static_cast<size_t>(cinfo.output_scanline - 1) * w * 3;
        const uint8_t* src = row[0];
        for (uint32_t x = 0; x < w; ++x, dst += 3) {
            switch (components) {
                case 3:
                    dst[0] = src[3 * x], dst[1] = src[3 * x + 1], dst[2] = src[3 * x + 2];
                    break;
                case 1:
                    dst[0] = dst[1] = dst[2] = src[x];
                    break;
                case 4: {
                    const uint8_t* p = src + 4 * x;
                    dst[0] = CmykToRgb(p[0], p[3], inverted);
                    dst[1] = CmykToRgb(p[1], p[3], inverted);
                    dst[2] = CmykToRgb(p[2], p[3], inverted);
                    break;
                }
                default:
                    dst[0] = dst[1] = dst[2] = 0;
                    break;
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    // Set only after the whole picture has been decoded, so a failure leaves the zeros LoadRgb
    // stored.
    width = cinfo.output_width;
    height = cinfo.output_height;
    jpeg_destroy_decompress(&cinfo);
    return std::unique_ptr<uint8_t[]>(out);
}

// Writes to `file`, or into `memory` when no file is given.
bool Encode(std::FILE* file, MemoryDestination* memory, const uint8_t* buffer, uint32_t width,
            uint32_t height, bool color, int quality) {
    const size_t pixels = static_cast<size_t>(width) * height;
    uint8_t* volatile grey = nullptr;
    // The grey copy is finished before setjmp; in colour the pointer stays null and the deletes
    // below do nothing.
    if (!color) {
        grey = new (std::nothrow) uint8_t[pixels];
        if (!grey) {
            Show("", "Memory error", true);
            return false;
        }
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = buffer + 3 * i;
            // The weights add up to 1, so the sum stays within a byte, and the cast drops the
            // fraction: pure red gives 0.299 * 255 = 76.245, stored as 76.
            grey[i] = static_cast<uint8_t>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        }
    }
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = UseErrorManager(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        delete[] grey;
        return false;
    }
    jpeg_create_compress(&cinfo);
    if (file)
        jpeg_stdio_dest(&cinfo, file);
    else
        jpeg_mem_dest(&cinfo, &memory->buffer, &memory->size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = color ? 3 : 1;
    cinfo.in_color_space = color ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on in_color_space and overwrite earlier settings, so the input
    // description comes before this call and the quality after it.
    jpeg_set_defaults(&cinfo);
    // Out-of-range quality is clamped, 150 to 100 and -5 to 0; TRUE keeps the quantisation tables
    // within baseline limits.
    jpeg_set_quality(&cinfo, quality < 0 ? 0 : quality > 100 ? 100 : quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = color ? static_cast<size_t>(width) * 3 : width;
    const uint8_t* base = color ? buffer : grey;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(base + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the remaining output; for a memory destination this also stores the final buffer and
    // size.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    delete[] grey;
    return true;
}

}  // namespace

void JpegFile::SetMessageSink(MessageSink sink) {
    // Null restores the default, so Show can call the sink unchecked.
    g_sink = sink ? sink : DefaultSink;
}

void JpegFile::ErrorExit(jpeg_common_struct* cinfo) {
    char buffer[JMSG_LENGTH_MAX > 200 ? JMSG_LENGTH_MAX : 200];
    (*cinfo->err->format_message)(cinfo, buffer);
    Show("JPEG Fatal Error", buffer, true);
    // Valid only for an object prepared by UseErrorManager whose routine has called setjmp and not
    // yet returned.
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

std::unique_ptr<uint8_t[]> JpegFile::LoadRgb(const std::string& path, uint32_t& width, uint32_t& height) {
    width = height = 0;
    std::FILE* file = OpenForReading(path);
    if (!file) {
        ShowCantOpen("JPEG", path);
        return nullptr;
    }
    // Decode leaves the stream open on success and failure alike, so one fclose serves both.
    auto out = Decode(JpegSource{file}, kMaxPixels, width, height);
    std::fclose(file);
    return out;
}

std::unique_ptr<uint8_t[]> JpegFile::LoadRgb(const uint8_t* data, size_t size, uint64_t maxPixels,
                                             uint32_t& width, uint32_t& height) {
    width = height = 0;
    if (!data || size == 0) return nullptr;
    return Decode(JpegSource{nullptr, data, size}, maxPixels, width, height);
}

// Reads no further than the header. On failure width and height keep the caller's values, whereas
// LoadRgb zeroes them.
bool JpegFile::GetDimensions(const std::string& path, uint32_t& width, uint32_t& height) {
    std::FILE* file = OpenForReading(path);
    if (!file) {
        ShowCantOpen("JPEG", path);
        return false;
    }
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = UseErrorManager(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    width = cinfo.image_width;
    height = cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return true;
}

bool JpegFile::SaveRgb(const std::string& path, const uint8_t* buffer, uint32_t width, uint32_t height,
                       bool color, int quality) {
    // Checked before opening, because "wb" would already empty an existing file.
    if (!buffer || width == 0 || height == 0) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        ShowCantOpen("JpegFile", path);
        return false;
    }
    const bool ok = Encode(file, nullptr, buffer, width, height, color, quality);
    std::fclose(file);
    return ok;
}

std::vector<uint8_t> JpegFile::SaveRgb(const uint8_t* buffer, uint32_t width, uint32_t height, bool color,
                                       int quality) {
    if (!buffer || width == 0 || height == 0) return {};
    MemoryDestination memory;
    if (!Encode(nullptr, &memory, buffer, width, height, color, quality) || !memory.buffer) return {};
    // Copied because memory frees the library's buffer on return.
    return std::vector<uint8_t>(memory.buffer, memory.buffer + memory.size);
}

bool JpegFile::FlipRows(uint8_t* buffer, uint32_t rowBytes, uint32_t rows) {
    if (!buffer) return false;
    std::unique_ptr<uint8_t[]> a(new (std::nothrow) uint8_t[rowBytes ? rowBytes : 1]);
    if (!a) return false;
    // With 5 rows, 0 and 4 then 1 and 3 change places and row 2 stays. With no rows the loop never
    // runs, so rows - 1 cannot wrap.
    for (uint32_t i = 0; i < rows / 2; ++i) {
        uint8_t* top = buffer + static_cast<size_t>(i) * rowBytes;
        uint8_t* bottom = buffer + static_cast<size_t>(rows - 1 - i) * rowBytes;
        std::copy(top, top + rowBytes, a.get());
        std::copy(bottom, bottom + rowBytes, top);
        std::copy(a.get(), a.get() + rowBytes, bottom);
    }
    return true;
}

bool JpegFile::SwapRedBlue(uint8_t* buffer, uint32_t width, uint32_t rows) {
    if (!buffer) return false;
    const size_t pixels = static_cast<size_t>(width) * rows;
    // Its own inverse: a second call restores the buffer.
    for (size_t i = 0; i < pixels; ++i) std::swap(buffer[3 * i], buffer[3 * i + 2]);
    return true;
}
