/*
 * Writes pictures as a Motion JPEG AVI clip, using TurboJPEG and a libavformat loaded at run time,
 * and holds small helpers for caption placement, scaling and quality. Open builds the whole muxer
 * state locally and keeps it only once the header is written. WriteFrame then compresses and
 * appends one picture at a time, and Close writes the trailer, flushes and commits the file, in
 * that order. Dropping the state without Close never commits. Write errors inside the callbacks
 * are remembered in a flag that each stage checks.
 */
#include "search/core/AviClip.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/LoadedLibrary.h"
#include "platform/Log.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
}

namespace oku::search {

namespace {

constexpr int kIoBufferSize = 64 * 1024;

// Logs the reason, stores it if the caller wants it and returns false, so a failing step can
// return this call directly.
bool Fail(std::string* error, std::string text) {
    OKU_LOG_WARN("search", "AVI clip: %s", text.c_str());
    if (error) *error = std::move(text);
    return false;
}

// libavformat (and what it needs of libavcodec and libavutil), loaded when the first clip is opened:
// the search program does not load it at start for a task most sessions never do.
struct AvFormat {
    decltype(&av_guess_format) guess_format;
    decltype(&avformat_alloc_output_context2) alloc_output_context2;
    decltype(&avformat_free_context) free_context;
    decltype(&avformat_new_stream) new_stream;
    decltype(&avformat_write_header) write_header;
    decltype(&av_write_frame) write_frame;
    decltype(&av_write_trailer) write_trailer;
    decltype(&avio_alloc_context) io_alloc;
    decltype(&avio_context_free) io_free;
    decltype(&avio_flush) io_flush;
    decltype(&av_packet_alloc) packet_alloc;
    decltype(&av_packet_free) packet_free;
    decltype(&av_malloc) mem_alloc;
    decltype(&av_free) mem_free;
    decltype(&av_freep) mem_freep;
    decltype(&av_strerror) strerror;
};

// The loaded functions, or nullptr with `error` set when libavformat could not be loaded.
const AvFormat* LoadAvFormat(std::string* error) {
    // Shared by all clips and filled once. A failed load is not tried again: its text is kept and
    // given to every later caller.
    static AvFormat av;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        // Static, so the library stays loaded as long as the function pointers may be used.
        static oku::LoadedLibrary lib;
        std::string& e = failure;
        // The major version comes from the headers compiled against, because the code below
        // touches libavformat's structs directly and their layout must match. The chain stops at
        // the first failure, whose reason is left in `e`.
        const bool ok = lib.Open({"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)}, e) &&
                        lib.Find(av.guess_format, "av_guess_format", e) &&
                        lib.Find(av.alloc_output_context2, "avformat_alloc_output_context2", e) &&
                        lib.Find(av.free_context, "avformat_free_context", e) &&
                        lib.Find(av.new_stream, "avformat_new_stream", e) &&
                        lib.Find(av.write_header, "avformat_write_header", e) &&
                        lib.Find(av.write_frame, "av_write_frame", e) &&
                        lib.Find(av.write_trailer, "av_write_trailer", e) &&
                        lib.Find(av.io_alloc, "avio_alloc_context", e) &&
                        lib.Find(av.io_free, "avio_context_free", e) &&
                        lib.Find(av.io_flush, "avio_flush", e) && lib.Find(av.packet_alloc, "av_packet_alloc", e) &&
                        lib.Find(av.packet_free, "av_packet_free", e) && lib.Find(av.mem_alloc, "av_malloc", e) &&
                        lib.Find(av.mem_free, "av_free", e) && lib.Find(av.mem_freep, "av_freep", e) &&
                        lib.Find(av.strerror, "av_strerror", e);
        // The text alone decides between success and failure below, so it must be empty after a
        // full load.
        if (ok) failure.clear();
    });
    if (!failure.empty()) {
        if (error) *error = failure;
        return nullptr;
    }
    return &av;
}

std::string AvError(const AvFormat& av, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// Four strokes sit one pixel diagonally around the fifth, which comes last so that drawing in
// order puts it on top. For a 352 x 288 frame and 100 x 20 text the last is at 126, 265 and the
// others at 125 or 127, 264 or 266.
std::array<CaptionStroke, 5> CaptionStrokes(int frameWidth, int frameHeight, int textWidth, int textHeight) {
    const int x = (frameWidth - textWidth) / 2, y = frameHeight - textHeight;
    return {{{x - 1, y - 4, false}, {x - 1, y - 2, false}, {x + 1, y - 4, false}, {x + 1, y - 2, false},
             {x, y - 3, true}}};
}

// Nearest-pixel scaling, without blending. Both pictures are tightly packed, three bytes a pixel
// with no row padding.
void StretchBgr(const uint8_t* source, int sourceWidth, int sourceHeight, uint8_t* target, int targetWidth,
                int targetHeight) {
    if (!source || !target || sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0)
        return;
    // Byte offsets of the source columns, worked out once for all rows. From width 4 to 8, target
    // column 5 reads source column 2, offset 6.
    std::vector<int> columns(static_cast<size_t>(targetWidth));
    for (int x = 0; x < targetWidth; ++x) columns[size_t(x)] = int(int64_t(x) * sourceWidth / targetWidth) * 3;
    for (int y = 0; y < targetHeight; ++y) {
        const uint8_t* in = source + size_t(int64_t(y) * sourceHeight / targetHeight) * sourceWidth * 3;
        uint8_t* out = target + size_t(y) * targetWidth * 3;
        for (int x = 0; x < targetWidth; ++x) std::memcpy(out + 3 * x, in + columns[size_t(x)], 3);
    }
}

// The clip quality is in hundredths of a percent: 7500 gives 75, 50 is raised to 1 and 20000 is
// cut to 100.
int JpegQuality(int clipQuality) {
    return std::clamp(clipQuality / 100, 1, 100);
}

// The open clip: its hidden file, libavformat's muxer writing into it through our own I/O callbacks
// (the path never reaches libavformat's protocol handling), and the JPEG compressor.
struct AviClipFile::Muxer {
    const AvFormat& av;
    oku::AtomicFile file;
    // Where the next write goes. It can lie before the end, as the muxer returns to fill in sizes,
    // so `size` separately keeps the furthest byte reached.
    int64_t position = 0;
    int64_t size = 0;
    // Never reset: after one failed write the clip cannot be completed.
    bool ioFailed = false;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    tjhandle jpeg = nullptr;
    int width = 0;
    int height = 0;
    int quality = 80;
    // Allocated by TurboJPEG and reused from frame to frame; it must be released with tjFree.
    unsigned char* packet = nullptr;
    unsigned long packetCapacity = 0;

    explicit Muxer(const AvFormat& loaded) : av(loaded) {}
    ~Muxer() {
        if (format) av.free_context(format);
        if (io) {
            // Freed through the context, since libavformat may have replaced the buffer given at
            // the start, and freeing the context does not free it.
            av.mem_freep(&io->buffer);
            av.io_free(&io);
        }
        if (jpeg) tjDestroy(jpeg);
        if (packet) tjFree(packet);
    }

    static int Write(void* opaque, uint8_t* data, int size) {
        auto* m = static_cast<Muxer*>(opaque);
        if (size < 0 || !m->file.file().writeAt(m->position, data, size_t(size))) {
            m->ioFailed = true;
            return AVERROR(errno ? errno : EIO);
        }
        m->position += size;
        m->size = std::max(m->size, m->position);
        return size;
    }

    // Moves only the remembered position; the file itself is not touched, as each write names its
    // offset. With size 1000, SEEK_END and -100 give 900.
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* m = static_cast<Muxer*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return m->size;
            case SEEK_SET:
                break;
            case SEEK_CUR:
                offset += m->position;
                break;
            case SEEK_END:
                offset += m->size;
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        m->position = offset;
        return offset;
    }
};

AviClipFile::AviClipFile() = default;

AviClipFile::~AviClipFile() {
    Abandon();
}

bool AviClipFile::IsOpen() const {
    return m_pMuxer != nullptr;
}

// Counts bytes that have reached the write callback; what libavformat still buffers is not
// included.
uint64_t AviClipFile::BytesWritten() const {
    return m_pMuxer ? uint64_t(m_pMuxer->size) : 0;
}

bool AviClipFile::Open(const std::filesystem::path& path, int rate, int quality, int width, int height,
                       std::string* error) {
    // A clip still open is dropped first, even if the new arguments turn out to be unusable.
    Abandon();
    if (path.filename().empty()) return Fail(error, "no file name");
    if (rate < 1 || rate > 30 || width <= 0 || height <= 0) return Fail(error, "unusable clip format");
    std::string why;
    const AvFormat* loaded = LoadAvFormat(&why);
    if (!loaded) return Fail(error, "no AVI muxer: " + why);
    const AvFormat& av = *loaded;
    // Until the last step a local pointer owns everything, so each early return releases whatever
    // was built so far.
    auto m = std::make_unique<Muxer>(av);
    m->width = width;
    m->height = height;
    m->quality = JpegQuality(quality);

    if (!m->file.open(path, 0644))
        return Fail(error, "cannot create " + path.string() + ": " + std::strerror(errno));

    m->jpeg = tjInitCompress();
    if (!m->jpeg) return Fail(error, "no JPEG compressor");

    const AVOutputFormat* avi = av.guess_format("avi", nullptr, nullptr);
    if (!avi) return Fail(error, "no AVI muxer");
    int r = av.alloc_output_context2(&m->format, avi, nullptr, nullptr);
    if (r < 0 || !m->format) return Fail(error, "no AVI muxer: " + AvError(av, r));
    auto* buffer = static_cast<unsigned char*>(av.mem_alloc(kIoBufferSize));
    if (!buffer) return Fail(error, "out of memory");
    // The callbacks keep this raw pointer. Moving the unique_ptr later is fine because the Muxer
    // itself stays at its address.
    m->io = av.io_alloc(buffer, kIoBufferSize, 1, m.get(), nullptr, &Muxer::Write, &Muxer::Seek);
    if (!m->io) {
        // The context takes over the buffer only when it is created, so here it has to be freed by
        // hand.
        av.mem_free(buffer);
        return Fail(error, "out of memory");
    }
    // Seekable output: the muxer goes back to fill in sizes and writes the OpenDML indexes.
    m->io->seekable = AVIO_SEEKABLE_NORMAL;
    m->format->pb = m->io;
    m->format->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVStream* stream = av.new_stream(m->format, nullptr);
    if (!stream) return Fail(error, "out of memory");
    // One tick is one frame, so a frame's index serves as its timestamp: at rate 25, index 50 is
    // shown at 2 seconds.
    stream->time_base = AVRational{1, rate};
    stream->avg_frame_rate = AVRational{rate, 1};
    stream->r_frame_rate = AVRational{rate, 1};
    AVCodecParameters* p = stream->codecpar;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_MJPEG;
    p->codec_tag = MKTAG('M', 'J', 'P', 'G');
    p->width = width;
    p->height = height;
    // Matches the 4:2:0 subsampling WriteFrame asks of TurboJPEG.
    p->format = AV_PIX_FMT_YUVJ420P;
    p->bits_per_coded_sample = 24;

    r = av.write_header(m->format, nullptr);
    if (r < 0 || m->ioFailed) return Fail(error, "cannot write " + path.string() + ": " + AvError(av, r));
    m_pMuxer = std::move(m);
    return true;
}

// `bgr` holds packed rows, bottom row first, in the size given to Open. The index becomes the
// decoding timestamp, so it must rise from call to call.
bool AviClipFile::WriteFrame(const uint8_t* bgr, int64_t index, std::string* error) {
    if (!m_pMuxer || !bgr || index < 0) return Fail(error, "no clip open");
    Muxer& m = *m_pMuxer;
    // Goes in as the buffer's capacity and comes back as the JPEG's length.
    unsigned long length = m.packetCapacity;
    // TurboJPEG grows its own buffer when it needs to.
    if (tjCompress2(m.jpeg, bgr, m.width, m.width * 3, m.height, TJPF_BGR, &m.packet, &length, TJSAMP_420,
                    m.quality, TJFLAG_BOTTOMUP) != 0)
        return Fail(error, std::string("JPEG compression failed: ") + tjGetErrorStr2(m.jpeg));
    // The limit is tested before the muxer sees the frame, so a clip refused here can still be
    // closed with the frames it has.
    m.packetCapacity = std::max(m.packetCapacity, length);
    // The frame, its chunk header and its index entries must stay within the limit.
    if (uint64_t(m.size) + length + 64 > m_nLimit) return Fail(error, "the clip reached its size limit");

    AVPacket* packet = m.av.packet_alloc();
    if (!packet) return Fail(error, "out of memory");
    // The packet only borrows the JPEG buffer; freeing the packet leaves it for the next frame.
    packet->data = m.packet;
    packet->size = int(length);
    packet->pts = packet->dts = index;
    packet->duration = 1;
    packet->stream_index = 0;
    // Every JPEG frame stands alone.
    packet->flags = AV_PKT_FLAG_KEY;
    const int r = m.av.write_frame(m.format, packet);
    m.av.packet_free(&packet);
    if (r < 0 || m.ioFailed) return Fail(error, "cannot write the clip: " + AvError(m.av, r));
    return true;
}

bool AviClipFile::Close(std::string* error) {
    if (!m_pMuxer) return Fail(error, "no clip open");
    // Taken out of the member first, so the clip is no longer open whatever happens next, and a
    // failure drops it uncommitted.
    std::unique_ptr<Muxer> m = std::move(m_pMuxer);
    const int r = m->av.write_trailer(m->format);
    if (r < 0 || m->ioFailed) return Fail(error, "cannot complete the clip: " + AvError(m->av, r));
    // Buffered bytes must reach the file before the commit. The flush returns nothing, so the flag
    // is the only sign of an error.
    m->av.io_flush(m->io);
    if (m->ioFailed) return Fail(error, std::string("cannot complete the clip: ") + std::strerror(errno));
    if (!m->file.commit())
        return Fail(error, std::string("cannot put the clip in place: ") + std::strerror(errno));
    return true;
}

void AviClipFile::Abandon() {
    m_pMuxer.reset();
}

}  // namespace oku::search
