// The test recorder's remote search service: it logs the search program in (connection types 19 and
// 18, or code 1001 as a modem call's first message) and answers its requests from the recorder's own
// store through the store reader: recorder information, the days of a month, day and second maps,
// frames by time, continuous play paced by the program's acknowledgements and the speed it asks for,
// single steps, first and last frames, the list of recorded days, go to, a bookmark list, and the
// advanced search page's day tree, maps, motion and event searches, found rows and its player (play,
// reverse play and single steps within the page's window, paced like play, go to and reset). Every
// search session has a reader of its own, loaded again by each 1009.
//
// Its control commands: "search-pieces BYTES [5]|off" sends the responses of later TCP log-ins in
// fragments (kind 4, or 5), "search-refuse CODE|off" answers every search log-in with that result,
// "search-keepalive" sends 1069 to every search session now, "search-drop" closes every search
// connection and ends a search call. The recorder's "silent on" silences the service as well.
//
// Threads: requests are handled on the command connection's receive thread (or the modem side's);
// one thread of the service ("recsim-search") paces continuous play and sends a 1069 to every session
// every 20 s. Each session's reader and play state are guarded by the session's own lock.
// `--play-period MS` paces play at MS instead of the speed the program asks for.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "libs/store/FrameData.h"
#include "platform/ThreadSafety.h"
#include "search/core/AdvancedSearcher.h"
#include "search/remote/RemoteSearchProtocol.h"
#include "tools/oku-recsim/RecorderSim.h"

class CSearch;
class CVideoDecoder;

namespace oku::recsim {

// One search session's reader and play state.
struct SearchState : ServiceState {
    using Clock = std::chrono::steady_clock;
    SearchState();
    ~SearchState() override;

    Mutex lock;         // everything below but the send lock and the fragment choice
    Mutex sendLock;     // one response at a time
    size_t pieces = 0;  // fixed at log-in: the client decides once how it reads the link
    uint8_t pieceKind = oku::search::kKindFragment;

    std::unique_ptr<CSearch> reader OKU_GUARDED_BY(lock);
    SYSTEMTIME date OKU_GUARDED_BY(lock){};     // the day of the map
    bool seconds OKU_GUARDED_BY(lock) = false;  // the map is of the 24 minutes from the base minute
    uint16_t base OKU_GUARDED_BY(lock) = 0;
    bool loadChain OKU_GUARDED_BY(lock) = false;  // a 1009 came: the next day map opens with a frame
    tagFrameInfo current OKU_GUARDED_BY(lock){};
    bool haveCurrent OKU_GUARDED_BY(lock) = false;
    uint8_t camera OKU_GUARDED_BY(lock) = 0;
    uint32_t count OKU_GUARDED_BY(lock) = 1;  // cameras played from the selected one
    uint8_t mode OKU_GUARDED_BY(lock) = 0;
    uint32_t speedMs OKU_GUARDED_BY(lock) = 33;
    bool awaitingAck OKU_GUARDED_BY(lock) = false;
    Clock::time_point due OKU_GUARDED_BY(lock){};
    Clock::time_point lastKeepAlive OKU_GUARDED_BY(lock){Clock::now()};
    std::array<CFrameData, 16> frames OKU_GUARDED_BY(lock);

    // The advanced search page's choices (1039-1067).
    uint8_t advKind OKU_GUARDED_BY(lock) = 1;
    uint8_t advWanted OKU_GUARDED_BY(lock) = 4;
    uint16_t advGrouping OKU_GUARDED_BY(lock) = 0;  // 0 periodic, 1 individual
    SYSTEMTIME advDay OKU_GUARDED_BY(lock){};
    uint8_t advCamera OKU_GUARDED_BY(lock) = 0;
    std::unique_ptr<CVideoDecoder> decoder OKU_GUARDED_BY(lock);
    CFrameData advFrame OKU_GUARDED_BY(lock);
    // The page's player: the frame last sent, the window play runs in, the pace of continuous play.
    tagFrameInfo advShown OKU_GUARDED_BY(lock){};
    bool advHaveShown OKU_GUARDED_BY(lock) = false;
    bool advCursor OKU_GUARDED_BY(lock) = false;  // the reader's cursor stands on advShown
    uint8_t advMode OKU_GUARDED_BY(lock) = 0;     // 1 play, 2 reverse play, else idle
    int advFirst OKU_GUARDED_BY(lock) = 0;        // the window, seconds of the day
    int advLast OKU_GUARDED_BY(lock) = 1440 * 60 - 1;
    uint32_t advSpeedMs OKU_GUARDED_BY(lock) = 30;
    bool advAwaitingAck OKU_GUARDED_BY(lock) = false;
    Clock::time_point advDue OKU_GUARDED_BY(lock){};
    oku::search::AdvancedStepper advStepper OKU_GUARDED_BY(lock);
};

class SearchService : public RecorderService {
public:
    explicit SearchService(RecorderSim& sim);
    ~SearchService() override;

    bool Start() override;
    void Stop() override;

private:
    using Clock = std::chrono::steady_clock;

    void Register();
    // The advanced search page's requests: days and maps, motion and event searches run on the
    // session's reader, found rows and their frames (AdvancedService.cpp).
    void RegisterAdvanced();
    void SendAdvancedDays(Session& session, SearchState& state) OKU_REQUIRES(state.lock);
    void SendAdvancedFrame(Session& session, SearchState& state, const tagFrameInfo& info,
                           const CFrameData& frame, const uint8_t* hits, size_t hitCount,
                           const uint8_t* position) OKU_REQUIRES(state.lock);
    void RunEventSearch(Session& session, SearchState& state, int startMinute, int endMinute)
        OKU_REQUIRES(state.lock);
    // One step of the page's player from the frame last sent (play mode 1-4) within the window: the
    // key frames an inter frame needs (1043) and the frame (1045); false when there is none.
    bool AdvancedStep(Session& session, SearchState& state, uint8_t mode) OKU_REQUIRES(state.lock);
    // The first frame of the chosen camera in a minute of the chosen day, with the time it stands at
    // (1050, then 1045); 1050 with status 1 when there is none.
    void AdvancedGoTo(Session& session, SearchState& state, int minute) OKU_REQUIRES(state.lock);
    void AdvancedPlayDue(Session& session, SearchState& state, SearchState::Clock::time_point now)
        OKU_REQUIRES(state.lock);
    // The log-in of a TCP command connection or of a modem call; accepted logins get their state.
    std::vector<std::vector<uint8_t>> Login(std::span<const uint8_t> payload, const std::string& via,
                                            Session& session, bool& accepted);
    void Run();
    void PlayDue(Session& session, SearchState& state) OKU_EXCLUDES(state.lock);
    // Wakes the pacing thread for a frame that may have fallen due.
    void Kick() OKU_EXCLUDES(m_Lock);
    // The pause before the next frame of continuous play: the program's, or the command line's.
    std::chrono::milliseconds PlayPause(uint32_t askedMs) const;

    // One response to a session: whole, or over TCP in the fragments its log-in chose. The session's
    // responses never interleave.
    void Respond(Session& session, SearchState& state, uint16_t code, std::span<const uint8_t> body);
    void SendFrame(Session& session, SearchState& state, const tagFrameInfo& info, const CFrameData& frame)
        OKU_REQUIRES(state.lock);
    // The frame in the map cell of a time of the state's day, sent; false when there is none.
    bool SendCell(Session& session, SearchState& state, const SYSTEMTIME& at, uint8_t camera)
        OKU_REQUIRES(state.lock);
    // The first frame of the camera from a time on (go to, bookmarks); 1038 when there is none.
    void GoTo(Session& session, SearchState& state, SYSTEMTIME at, uint8_t camera) OKU_REQUIRES(state.lock);
    // The last frame (of the camera's last recorded cell of the map) or the first.
    void SendEdge(Session& session, SearchState& state, bool last) OKU_REQUIRES(state.lock);
    // Steps the session's cursor one frame (forward or back) among its cameras within the day; false
    // at the end.
    bool Step(Session& session, SearchState& state, uint8_t direction) OKU_REQUIRES(state.lock);

    std::vector<std::string> Command(const std::vector<std::string>& words, bool& ok);

    RecorderSim& m_Sim;

    Mutex m_Lock;  // guards everything below
    CondVar m_Wake;
    bool m_Stop OKU_GUARDED_BY(m_Lock) = false;
    bool m_Kicked OKU_GUARDED_BY(m_Lock) = false;
    size_t m_Pieces OKU_GUARDED_BY(m_Lock) = 0;  // fragment data bytes for later TCP log-ins, 0 whole
    uint8_t m_PieceKind OKU_GUARDED_BY(m_Lock) = oku::search::kKindFragment;
    int m_Refuse OKU_GUARDED_BY(m_Lock) = -1;  // a forced log-in result, -1 none
    std::vector<oku::search::RemoteBookmarkRecord> m_Bookmarks OKU_GUARDED_BY(m_Lock);
    std::thread m_Thread;
};

}  // namespace oku::recsim
