// What the search session hands the window and what the window asks of it: decoded pictures, load and
// map results, frames, and the requests of the playback engine.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "libs/store/StoreRecords.h"
#include "platform/ThreadSafety.h"
#include "platform/Win32Types.h"

namespace oku::search {

inline constexpr int kSessionCameras = 16;

// A decoded picture: packed 4:2:2, width x 2 bytes a row, top row first; or, while a clip is being
// recorded, bottom-up B, G, R rows of width x 3 bytes.
struct Picture {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    bool yuy2 = false;  // YUY2 (wavelet frames of YUV type 0), else UYVY
    bool rgb = false;   // B, G, R rows, bottom row first
};

// What a load of the store found.
struct StoreSummary {
    int result = 0;       // LoadOkuInformation: 1 recordings, 3 file error, 10 no data
    SYSTEMTIME newest{};  // with result 1 and the newest day asked for: the newest recording's time
    SYSTEMTIME firstRecorded{};
    SYSTEMTIME lastRecorded{};
    // The recorded days of the month the window shows next (the newest one's, else the asked one's).
    uint16_t year = 0;
    uint16_t month = 0;
    std::array<uint8_t, 32> days{};
};

struct MonthDays {
    uint16_t year = 0;
    uint16_t month = 0;
    std::array<uint8_t, 32> days{};
};

// A copy of the reader's reason map after a map read.
struct DayMap {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    bool seconds = false;
    uint16_t baseMinute = 0;
    int result = 0;  // 1 read; 0 not (a second map with nothing within 24 minutes, a file error)
    std::shared_ptr<const std::vector<uint8_t>> reasons;  // kReasonMapSize bytes, camera-major
};

// Where a still step looks: the camera's first frame of the map cell holding `time`.
struct StillRequest {
    SYSTEMTIME time{};
    uint8_t camera = 0;
    bool soundOnly = false;  // nothing is decoded
};

// One step of the playback engine, with the window's state when it sent the command.
struct PlayRequest {
    uint8_t mode = 0;  // PlayMode: 0 still, 1 play, 2 back play, 3 previous, 4 next, 5 first, 6 last
    std::array<uint8_t, kSessionCameras> cameras{};  // the camera mask
    uint8_t selected = 0;
    SYSTEMTIME position{};  // still: the window's date and time
    std::time_t rangeStart = 0;
    std::time_t rangeEnd = 0;
    uint8_t soundStep = 0;  // 0 none, 1 sound only, 2 image and sound
    uint64_t epoch = 0;     // the window's count of pauses when it asked
};

// A jump to a time (go-to and bookmarks): the camera's frame there, or the frame at a store place.
struct GoToRequest {
    SYSTEMTIME time{};
    uint8_t camera = 0;
    bool place = false;  // drive, file and entry name a frame of the store
    uint8_t drive = 0;
    uint16_t file = 0;
    uint32_t entry = 0;
    bool soundOnly = false;
};

// A frame made current and, unless sound only, decoded.
struct FrameResult {
    int result = 0;       // 1 a frame; 0 nothing recorded there (still); else the reader's failure
    int messageId = 0;    // a skin string to show: 28 when a key frame could not be found
    uint8_t mode = 0;     // the play mode of the step
    uint64_t epoch = 0;   // the request's
    tagFrameInfo info{};  // the current frame
    int codec = 0;        // CodecType of the payload
    uint32_t payloadLength = 0;
    char title[kSideBlockSize + 1] = {};     // side block 1: the camera title stored with the frame
    char location[kSideBlockSize + 1] = {};  // side block 2: the site text stored with the frame
    // Where the frame lies: its drive (0 = A:), file number and entry (CSearch::GetCurFrameFileInfo).
    bool placeKnown = false;
    uint8_t drive = 0;
    uint32_t file = 0;
    uint32_t entry = 0;
    uint32_t fileVersion = 0;  // the store version of the frame's set (CSearch::GetFileVersion)
    std::shared_ptr<const Picture> picture;  // null when nothing was decoded
};

// Picture buffers that come back when the window lets go of them, so playback does not allocate a
// picture per frame. Thread-safe.
class PicturePool {
public:
    // A picture of at least `bytes` pixels bytes; back in the pool once the last holder drops it.
    std::shared_ptr<Picture> Take(size_t bytes);

private:
    struct Free {
        Mutex lock;
        std::vector<std::unique_ptr<Picture>> pictures OKU_GUARDED_BY(lock);
    };
    std::shared_ptr<Free> m_pFree = std::make_shared<Free>();
};

// How a step came to its frame: a still frame or a jump primes a delta frame's decoder from the key
// frame; forward play keeps a primed decoder; backward steps of key-frame-only codecs keep nothing.
enum class StepKind { kStill, kForward, kBackward };

// Where the engine plays a frame's sound block (the sound library's search-time player).
class SearchSoundPlayer {
public:
    virtual ~SearchSoundPlayer() = default;
    // The previous block is still playing.
    virtual bool Busy() const = 0;
    // Plays one block of kSoundBlockSize bytes, asynchronously.
    virtual void Play(const uint8_t* block) = 0;
};

}  // namespace oku::search
