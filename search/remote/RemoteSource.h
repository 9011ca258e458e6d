// A recorder as the search program's source of recordings: it makes the TCP or modem link, logs in,
// runs the loading chain (recorder information, month, day map, first frame), sends the requests that
// stand for the store reader's operations (days of a month, minute and second maps, frame by time,
// play modes and steps, recorded days, go to, bookmarks), acknowledges frames, answers keep-alives,
// watches for silence and reports the end of the link with the text it calls for.
//
// Threads: the operations below are for the owner's thread (whichever thread owns the object). The
// link's threads only take messages in: they answer what the protocol answers at once (1024 for a
// frame, 1070 for a keep-alive), queue everything for the owner and call `wake`. The owner then calls
// Dispatch on its own thread, which handles the queue with no lock held and calls the listener, so the
// listener may send requests from inside its callbacks. Connecting and stopping the TCP link, which
// can take seconds, run on the source's own thread ("search-link").
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/link/LinkTypes.h"
#include "libs/link/ModemLine.h"
#include "platform/Executor.h"
#include "platform/ThreadSafety.h"
#include "search/remote/RemoteSearchProtocol.h"
#include "search/remote/SearchLinkOwner.h"

class CSearchClient;
class CSearchTapi;

namespace oku::search {

// How a remote connection ended.
struct RemoteDrop {
    bool wasRemote = false;  // the remote state ended: show kTextDisconnected and load the local store
                             // again; otherwise an attempt ended before it: only the loading window hides
    LinkKind kind = LinkKind::kNone;
    bool byWatchdog = false;  // the recorder was silent for more than kWatchdogTicks ticks
};

// What the recorder sent, on the owner's thread (from RemoteSource::Dispatch). Defaults do nothing.
class RemoteSourceListener {
public:
    virtual ~RemoteSourceListener() = default;

    // The recorder accepted the log-in and request 1009 (after log-in) went out: remote mode begins.
    virtual void OnRemoteConnected(const LoginReply& login) {}
    // 1010 or 1031. A 1010 with status 1 has set the recorded range (FirstRecorded, LastRecorded) and
    // asked for the start month; a 1010 with another status has ended loading.
    virtual void OnRecorderInfo(const RecorderInfo& info) {}
    // 1013. While loading, the map of the day it names has been asked for already.
    virtual void OnMonthDays(const RemoteMonthDays& days, bool loading) {}
    // 1017: the map (GetMinuteInfo) was replaced; `seconds` as requested; `load` the recorder's flag.
    virtual void OnReasonMap(bool seconds, uint8_t load) {}
    // 1023, already acknowledged. `endedLoading` when it was the first frame of a load.
    virtual void OnFrame(RemoteFrame& frame, bool endedLoading) {}
    // 1021: a key frame to prime the decoder of its camera with; nothing is drawn.
    virtual void OnKeyFrame(RemoteFrame& frame) {}
    // 1020: non-zero: no frame there (kTextSearchFailed, no-data logo); either way the position request
    // is answered. `endedLoading` when it ended a load.
    virtual void OnFrameResult(uint16_t result, bool endedLoading) {}
    // 1028 with a non-zero result: kTextSearchFailed.
    virtual void OnSearchFailed() {}
    // 1030: single stepping reached its end.
    virtual void OnStepEnd() {}
    // 1036: packed dates for the go-to window.
    virtual void OnRecordedDays(const std::vector<uint32_t>& days) {}
    // 1038: nothing to show (no-data logo).
    virtual void OnNoData() {}
    // 1074: the recorder's bookmarks.
    virtual void OnBookmarks(const std::vector<RemoteBookmark>& list) {}
    // 1040, and every response after it until AdvancedClosed: the advanced search page's.
    virtual void OnAdvancedResponse(std::span<const uint8_t> payload) {}
    // The attempt failed: the text to show (a log-in refusal's, kTextConnectionFailed, ...).
    virtual void OnLinkFailed(int text) {}
    virtual void OnRemoteDisconnected(const RemoteDrop& drop) {}
};

class RemoteSource : private SearchLinkOwner {
public:
    struct Settings {
        oku::link::LinkSettings link;
        oku::link::ModemSettings modem;
    };
    // Watchdog ticks (one every kWatchdogPeriodMs, driven by the owner) without any message from the
    // recorder that are tolerated; the next one ends the link.
    static constexpr int kWatchdogTicks = 3;
    static constexpr int kWatchdogPeriodMs = 20000;

    // `wake` is called from any thread when results wait for Dispatch; it must not block (post a call of
    // Dispatch to the owner's thread).
    RemoteSource(RemoteSourceListener& listener, std::function<void()> wake);
    RemoteSource(RemoteSourceListener& listener, std::function<void()> wake, const Settings& settings);
    ~RemoteSource() override;
    RemoteSource(const RemoteSource&) = delete;
    RemoteSource& operator=(const RemoteSource&) = delete;

    // How a site row of the connect dialog connects: Lan and Dynamic rows over TCP to their address and
    // port, Dial rows over the modem; any other row not at all.
    static LinkKind LinkKindOfSite(uint8_t siteType);

    // Connects to the recorder over TCP (command connection, then data connection); the outcome comes as
    // OnRemoteConnected or OnLinkFailed. False when a link is up or being made.
    bool ConnectTcp(const std::string& address, int port, std::string_view id, std::string_view password);
    // Dials the recorder; the log-in follows when the call connects. False when the dial could not start
    // (kTextConnectionFailed) or a link is up or being made. The caller holds the machine's modem (the
    // dial-up lock) from before this call until OnRemoteDisconnected or OnLinkFailed.
    bool ConnectModem(const std::string& number, std::string_view id, std::string_view password);
    // Stops the TCP link or hangs the call up; the end comes back as OnRemoteDisconnected.
    void Disconnect();
    // One tick of the keep-alive watchdog (every kWatchdogPeriodMs in remote mode): true when it ended
    // the link.
    bool WatchdogTick();
    // Handles what the link took in, calling the listener. The owner's thread.
    void Dispatch();

    // ---- requests: false (nothing sent) outside remote mode or when the link did not take it ----
    bool Update();                                                     // 1009 (0)
    bool ReadRecordedDays(uint16_t year, uint16_t month);              // 1011 -> OnMonthDays
    bool ReadMinuteInfo(uint16_t year, uint16_t month, uint16_t day);  // 1015 -> OnReasonMap
    // Seconds mode on (base minute = position - 11 minutes, within 0-1416) or off: 1027 -> OnReasonMap.
    bool SetSecondsMode(bool seconds, uint16_t hour, uint16_t minute);
    enum class FrameAsk { kNotRemote, kNothingRecorded, kSent };
    // 1019 for the selected camera at a position of the current map, unless the map has no recording
    // there and `playMode` is neither play (1) nor back play (2).
    FrameAsk RequestFrame(uint16_t hour, uint16_t minute, uint16_t second, uint8_t camera, uint8_t playMode);
    bool SetSpeed(uint32_t speed);                      // 1025
    bool SetPlayMode(uint8_t mode);                     // 1029
    bool SetCameraCount(uint32_t count);                // 1033
    bool ReadRecordedDayAll();                          // 1035 -> OnRecordedDays
    bool GoTo(const SYSTEMTIME& time, uint8_t camera);  // 1037
    bool RequestBookmarks();                            // 1073 -> OnBookmarks
    bool AddBookmark();                                 // 1075
    bool DeleteBookmark(uint16_t index);                // 1077
    bool GoToBookmark(uint16_t index);                  // 1079
    // The advanced search page's requests (codes 1039 to 1067, AdvancedRequest's arguments).
    bool SendAdvanced(uint16_t code, uint16_t a, uint16_t b, uint16_t c, uint8_t d,
                      std::span<const uint8_t> block = {});
    // The advanced search window closed: responses return to this source; 1055 tells the recorder.
    bool AdvancedClosed(uint8_t camera, const SYSTEMTIME& time, uint32_t speed);

    // ---- state (owner's thread) ----
    bool Remote() const { return m_Remote; }
    LinkKind Kind() const { return m_Kind; }
    bool Connecting() const { return m_Connecting; }
    uint8_t LoginResult() const { return m_LoginResult.load(); }
    int Loading() const { return m_Loading; }  // 1 after a log-in's 1009 or a 1010, 2 after Update's
    uint32_t FileVersion() const { return m_FileVersion; }
    const LoginReply& Login() const { return m_Login; }
    bool AdvancedOwnsLink() const { return m_Advanced; }
    int KeepAliveCount() const { return m_Remote ? m_KeepAlive.load() : -1; }
    size_t QueuedModemRequests() const;

    // ---- the store reader's view of the recorder ----
    SYSTEMTIME m_FirstRecorded{};
    SYSTEMTIME m_LastRecorded{};
    uint16_t m_nBaseMinute = 0;
    bool SecondsMode() const { return m_Seconds; }
    // [camera][row * 60 + column]: minutes of the day, or seconds of the 24-minute window.
    uint8_t* GetMinuteInfo() { return m_Map.data(); }
    uint8_t GetRecordedReason(int camera, int row, int column) const;

private:
    struct Event {
        enum class Type { kResponse, kTcpUp, kTcpFailed, kLoginFailed, kDropped };
        Type type;
        LinkKind via = LinkKind::kNone;
        std::vector<uint8_t> bytes;
    };

    // SearchLinkOwner, on the link's threads.
    void LinkHeard() override;
    int LinkResponse(LinkKind via, const uint8_t* data, size_t length) override;
    void LinkBroken(LinkKind via, const char* why) override;
    void LinkDropped(LinkKind via) override;

    void Post(Event e);
    bool Send(const std::vector<uint8_t>& request);
    void SendFromLink(LinkKind via, const std::vector<uint8_t>& request);
    void Handle(Event& e);
    void HandleResponse(std::span<const uint8_t> payload);
    void Dropped(LinkKind via);
    void BeginRemote();

    RemoteSourceListener& m_Listener;
    std::function<void()> m_Wake;
    Settings m_Settings;

    // Made on first use, kept until the source goes.
    std::unique_ptr<CSearchClient> m_Client;
    std::unique_ptr<CSearchTapi> m_Tapi;

    // Shared with the link's threads.
    std::atomic<bool> m_Closing{false};  // the owner may be gone: nobody is woken any more
    std::atomic<int> m_KeepAlive{-1};
    std::atomic<uint8_t> m_LoginResult{0};
    Mutex m_EventLock;
    std::deque<Event> m_Events OKU_GUARDED_BY(m_EventLock);

    // The source's thread for connecting and stopping the TCP link.
    oku::Executor m_Jobs{"search-link"};

    // The owner's thread only.
    bool m_Remote = false;
    bool m_Connecting = false;
    bool m_Disconnecting = false;
    bool m_WatchdogFired = false;
    LinkKind m_Kind = LinkKind::kNone;
    int m_Loading = 0;
    uint32_t m_FileVersion = 4;
    LoginReply m_Login;
    bool m_Advanced = false;
    bool m_Seconds = false;
    std::vector<uint8_t> m_Map;
};

}  // namespace oku::search
