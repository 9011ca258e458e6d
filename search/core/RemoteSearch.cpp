/*
 * Turns each window request into a task for the session thread and each recorder answer into a
 * call for the window's thread. Run and Wake lend the session's context through m_pContext while
 * the source works, so the listener methods it calls from there can reach the frame buffers, the
 * decoder and the map mode. ToWindow carries the results back, and its closures own what they hold
 * because they run later. Connecting, requesting and bookmarking therefore return before anything
 * has happened, and outcomes arrive as separate window calls.
 */
#include "search/core/RemoteSearch.h"

#include <cstring>

#include "search/remote/SearchAccount.h"

namespace oku::search {

RemoteSearch::RemoteSearch(SearchSession& session, RemoteSearchWindow& window,
                           const RemoteSource::Settings& settings)
    : m_Session(session), m_Window(window) {
    // The source gets this object twice: as the listener for its answers and, through Wake, as the
    // way to have Dispatch run on the session thread.
    m_pSource = std::make_unique<RemoteSource>(
        static_cast<RemoteSourceListener&>(*this), [this] { Wake(); }, settings);
}

RemoteSearch::~RemoteSearch() {
    // The source stops its links; nothing wakes the (stopped) session any more.
    m_pSource.reset();
}

void RemoteSearch::Wake() {
    // One dispatch waiting is enough: it takes everything queued by the time it runs.
    if (m_bDispatchPosted.exchange(true)) return;
    // The flag is cleared before Dispatch, not after it. Data that arrives while Dispatch runs
    // then posts another dispatch; with the flag cleared last, that wake would be swallowed and
    // the data would wait for the next one.
    m_Session.Post([this](SessionContext& c) {
        m_bDispatchPosted.store(false);
        m_pContext = &c;
        m_pSource->Dispatch();
        m_pContext = nullptr;
    });
}

// The request counterpart of Wake: the context pointer is set just for the length of `fn`, since a
// request can make the source call a listener method at once. Outside such a task it is null,
// which OnFrame, OnKeyFrame and OnReasonMap test before using it.
void RemoteSearch::Run(std::function<void(RemoteSource&, SessionContext&)> fn) {
    m_Session.Post([this, fn = std::move(fn)](SessionContext& c) {
        m_pContext = &c;
        fn(*m_pSource, c);
        m_pContext = nullptr;
    });
}

template <class F>
void RemoteSearch::ToWindow(F fn) {
    // `fn` is moved into the closure and called later with the window, so callers capture values
    // and not references to what the source passed them. After the session's Stop the call is
    // dropped.
    m_Session.DeliverToWindow([this, fn = std::move(fn)] { fn(m_Window); });
}

// ---- requests (window's thread) -------------------------------------------------------------------

void RemoteSearch::ConnectTcp(const std::string& address, int port, std::string_view id,
                              std::string_view password) {
    // std::function needs a closure that can be copied. Sharing one account lets copies of the
    // task refer to the same ID and password instead of multiplying them in memory.
    auto account = std::make_shared<SearchAccount>(id, password);
    Run([this, address, port, account](RemoteSource& s, SessionContext&) {
        if (!s.ConnectTcp(address, port, account->Id(), account->Password()))
            ToWindow([](RemoteSearchWindow& w) { w.OnRemoteLinkFailed(kTextConnectionFailed); });
    });
}

void RemoteSearch::ConnectModem(const std::string& number, std::string_view id, std::string_view password) {
    // Shared for the same reason as in ConnectTcp.
    auto account = std::make_shared<SearchAccount>(id, password);
    Run([this, number, account](RemoteSource& s, SessionContext&) {
        if (!s.ConnectModem(number, account->Id(), account->Password()))
            ToWindow([](RemoteSearchWindow& w) { w.OnRemoteLinkFailed(kTextConnectionFailed); });
    });
}

void RemoteSearch::Disconnect() {
    Run([](RemoteSource& s, SessionContext&) { s.Disconnect(); });
}

void RemoteSearch::WatchdogTick() {
    Run([](RemoteSource& s, SessionContext&) { s.WatchdogTick(); });
}

void RemoteSearch::Update() {
    Run([](RemoteSource& s, SessionContext&) { s.Update(); });
}

void RemoteSearch::ReadRecordedDays(uint16_t year, uint16_t month) {
    Run([year, month](RemoteSource& s, SessionContext&) { s.ReadRecordedDays(year, month); });
}

void RemoteSearch::ReadMinuteInfo(uint16_t year, uint16_t month, uint16_t day) {
    Run([year, month, day](RemoteSource& s, SessionContext&) { s.ReadMinuteInfo(year, month, day); });
}

void RemoteSearch::SetSecondsMode(bool seconds, uint16_t hour, uint16_t minute) {
    Run([seconds, hour, minute](RemoteSource& s, SessionContext&) {
        s.SetSecondsMode(seconds, hour, minute);
    });
}

void RemoteSearch::RequestFrame(uint16_t hour, uint16_t minute, uint16_t second, uint8_t camera,
                                uint8_t playMode) {
    // The source answers at once whether its map has anything at that time. That one answer is
    // passed on here; a frame or a failure reported by the recorder comes through the listener
    // methods.
    Run([this, hour, minute, second, camera, playMode](RemoteSource& s, SessionContext&) {
        if (s.RequestFrame(hour, minute, second, camera, playMode) ==
            RemoteSource::FrameAsk::kNothingRecorded)
            ToWindow([](RemoteSearchWindow& w) { w.OnRemoteNoData(); });
    });
}

void RemoteSearch::SetSpeed(uint32_t speed) {
    Run([speed](RemoteSource& s, SessionContext&) { s.SetSpeed(speed); });
}

void RemoteSearch::SetPlayMode(uint8_t mode) {
    Run([mode](RemoteSource& s, SessionContext&) { s.SetPlayMode(mode); });
}

void RemoteSearch::SetCameraCount(uint32_t count) {
    Run([count](RemoteSource& s, SessionContext&) { s.SetCameraCount(count); });
}

void RemoteSearch::ReadRecordedDayAll() {
    Run([](RemoteSource& s, SessionContext&) { s.ReadRecordedDayAll(); });
}

void RemoteSearch::GoTo(const SYSTEMTIME& time, uint8_t camera) {
    Run([time, camera](RemoteSource& s, SessionContext&) { s.GoTo(time, camera); });
}

// True comes back before the task has run, so it tells nothing of whether the recorder took the
// request. The same holds for the three bookmark calls below.
bool RemoteSearch::RequestBookmarks() {
    Run([](RemoteSource& s, SessionContext&) { s.RequestBookmarks(); });
    return true;
}

bool RemoteSearch::AddBookmark() {
    Run([](RemoteSource& s, SessionContext&) { s.AddBookmark(); });
    return true;
}

bool RemoteSearch::DeleteBookmark(uint16_t index) {
    Run([index](RemoteSource& s, SessionContext&) { s.DeleteBookmark(index); });
    return true;
}

bool RemoteSearch::GoToBookmark(uint16_t index) {
    Run([index](RemoteSource& s, SessionContext&) { s.GoToBookmark(index); });
    return true;
}

void RemoteSearch::SendAdvanced(uint16_t code, uint16_t a, uint16_t b, uint16_t c, uint8_t d,
                                std::span<const uint8_t> block) {
    // The span only borrows the caller's bytes, and the task runs after this call has returned, so
    // they are copied into a vector the closure owns.
    Run([code, a, b, c, d, bytes = std::vector<uint8_t>(block.begin(), block.end())](
            RemoteSource& s, SessionContext&) { s.SendAdvanced(code, a, b, c, d, bytes); });
}

void RemoteSearch::AdvancedClosed(uint8_t camera, const SYSTEMTIME& time, uint32_t speed) {
    Run([camera, time, speed](RemoteSource& s, SessionContext&) { s.AdvancedClosed(camera, time, speed); });
}

// ---- what the recorder sent (session thread) --------------------------------------------------------

void RemoteSearch::OnRemoteConnected(const LoginReply& login) {
    ToWindow([login](RemoteSearchWindow& w) { w.OnRemoteConnected(login); });
}

void RemoteSearch::OnRecorderInfo(const RecorderInfo& info) {
    ToWindow([info](RemoteSearchWindow& w) { w.OnRemoteRecorderInfo(info); });
}

void RemoteSearch::OnMonthDays(const RemoteMonthDays& days, bool loading) {
    ToWindow([days, loading](RemoteSearchWindow& w) { w.OnRemoteMonthDays(days, loading); });
}

void RemoteSearch::OnReasonMap(bool seconds, uint8_t load) {
    // The map carries mode, base minute and reasons; its date fields are not filled here, unlike
    // those of a map read from the local store.
    DayMap map;
    map.result = 1;
    map.seconds = seconds;
    map.baseMinute = m_pSource->m_nBaseMinute;
    const uint8_t* reasons = m_pSource->GetMinuteInfo();
    // One constant copy, shared by every copy of `map` made on the way to the window. The source
    // can overwrite its own buffer with the next map meanwhile.
    map.reasons = std::make_shared<const std::vector<uint8_t>>(reasons, reasons + kReasonMapBytes);
    // The session's map mode follows the recorder's map, as it follows the local reads in
    // ReadMapInfo.
    if (m_pContext) m_pContext->secondsMap = seconds;
    ToWindow([map, load](RemoteSearchWindow& w) { w.OnRemoteMap(map, load); });
}

void RemoteSearch::OnFrame(RemoteFrame& frame, bool endedLoading) {
    // These two are not part of FrameResult, so they travel beside it to the window.
    const uint32_t version = frame.version;
    const uint8_t action = frame.action;
    FrameResult r;
    // The payload has to be in the camera's buffer before DecodeReceived runs, as that function
    // describes and decodes what lies there. Without a context the fill is not tried.
    if (m_pContext && FillFrameData(frame, &m_pContext->frames[frame.info.nCamera]))
        r = SearchSession::DecodeReceived(*m_pContext, frame.info, false);
    else
        r.info = frame.info;  // no buffer for it: the frame counts, without a picture
    // Set last, over whatever DecodeReceived reported: a frame that arrived counts as a success
    // even when it could not be decoded, and then it simply has no picture.
    r.result = SEARCH_OK;
    ToWindow([r = std::move(r), version, action, endedLoading](RemoteSearchWindow& w) {
        w.OnRemoteFrame(r, version, action, endedLoading);
    });
}

void RemoteSearch::OnKeyFrame(RemoteFrame& frame) {
    // Key frames have buffers of their own, so priming does not overwrite the payload of the frame
    // last received for the camera. The window hears nothing of it.
    if (m_pContext && FillFrameData(frame, &m_pContext->keyFrames[frame.info.nCamera]))
        SearchSession::PrimeReceived(*m_pContext, frame.info.nCamera);
}

void RemoteSearch::OnFrameResult(uint16_t result, bool endedLoading) {
    ToWindow([result, endedLoading](RemoteSearchWindow& w) { w.OnRemoteFrameResult(result, endedLoading); });
}

void RemoteSearch::OnSearchFailed() {
    ToWindow([](RemoteSearchWindow& w) { w.OnRemoteSearchFailed(); });
}

void RemoteSearch::OnStepEnd() {
    ToWindow([](RemoteSearchWindow& w) { w.OnRemoteStepEnd(); });
}

void RemoteSearch::OnRecordedDays(const std::vector<uint32_t>& days) {
    ToWindow([days](RemoteSearchWindow& w) { w.OnRemoteRecordedDays(days); });
}

void RemoteSearch::OnNoData() {
    ToWindow([](RemoteSearchWindow& w) { w.OnRemoteNoData(); });
}

void RemoteSearch::OnBookmarks(const std::vector<RemoteBookmark>& list) {
    ToWindow([list](RemoteSearchWindow& w) { w.OnRemoteBookmarks(list); });
}

void RemoteSearch::OnAdvancedResponse(std::span<const uint8_t> payload) {
    // The payload is a borrowed view, copied for the same reason as the block in SendAdvanced.
    ToWindow([bytes = std::vector<uint8_t>(payload.begin(), payload.end())](RemoteSearchWindow& w) {
        w.OnRemoteAdvancedResponse(bytes);
    });
}

void RemoteSearch::OnLinkFailed(int text) {
    ToWindow([text](RemoteSearchWindow& w) { w.OnRemoteLinkFailed(text); });
}

void RemoteSearch::OnRemoteDisconnected(const RemoteDrop& drop) {
    ToWindow([drop](RemoteSearchWindow& w) { w.OnRemoteDisconnected(drop); });
}

}  // namespace oku::search
