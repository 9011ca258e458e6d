// A recorder as the search window's source: the window's remote requests go to a RemoteSource that
// the session thread owns, and what the recorder answers comes back to the window's thread. Frames are
// copied into the session's frame buffers and decoded there, key frames prime the decoder of their
// camera, and reason maps reach the window as copies; everything else is handed over as it came.
//
// Threads: the calls below are made on the window's thread and return at once; each runs on the
// session thread in the order made. The link's threads wake the session, which dispatches what they
// took in; the window hears the results through RemoteSearchWindow as queued calls. The session must
// be stopped before this object goes (so no dispatch is running), and must outlive it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/core/SearchSession.h"
#include "search/remote/RemoteSource.h"

namespace oku::search {

// What the recorder's answers become on the window's thread.
class RemoteSearchWindow {
public:
    virtual ~RemoteSearchWindow() = default;
    virtual void OnRemoteConnected(const LoginReply& login) = 0;
    virtual void OnRemoteRecorderInfo(const RecorderInfo& info) = 0;
    virtual void OnRemoteMonthDays(const RemoteMonthDays& days, bool loading) = 0;
    // 1017: the map as the recorder sent it, with its seconds mode and base minute.
    virtual void OnRemoteMap(const DayMap& map, uint8_t load) = 0;
    // 1023, decoded. `version` is the recorder's store file version.
    virtual void OnRemoteFrame(const FrameResult& frame, uint32_t version, uint8_t action,
                               bool endedLoading) = 0;
    virtual void OnRemoteFrameResult(uint16_t result, bool endedLoading) = 0;
    virtual void OnRemoteSearchFailed() = 0;
    virtual void OnRemoteStepEnd() = 0;
    virtual void OnRemoteNoData() = 0;
    virtual void OnRemoteRecordedDays(const std::vector<uint32_t>& days) {}
    virtual void OnRemoteBookmarks(const std::vector<RemoteBookmark>& list) {}
    virtual void OnRemoteAdvancedResponse(const std::vector<uint8_t>& payload) {}
    // The attempt failed, with the text to show.
    virtual void OnRemoteLinkFailed(int text) = 0;
    virtual void OnRemoteDisconnected(const RemoteDrop& drop) = 0;
};

class RemoteSearch : private RemoteSourceListener {
public:
    RemoteSearch(SearchSession& session, RemoteSearchWindow& window,
                 const RemoteSource::Settings& settings = RemoteSource::Settings{});
    ~RemoteSearch() override;
    RemoteSearch(const RemoteSearch&) = delete;
    RemoteSearch& operator=(const RemoteSearch&) = delete;

    // The outcome comes as OnRemoteConnected or OnRemoteLinkFailed (a dial that cannot start:
    // kTextConnectionFailed). The ID and password are copied and wiped once handed to the link.
    void ConnectTcp(const std::string& address, int port, std::string_view id, std::string_view password);
    void ConnectModem(const std::string& number, std::string_view id, std::string_view password);
    void Disconnect();
    void WatchdogTick();

    void Update();
    void ReadRecordedDays(uint16_t year, uint16_t month);
    void ReadMinuteInfo(uint16_t year, uint16_t month, uint16_t day);
    void SetSecondsMode(bool seconds, uint16_t hour, uint16_t minute);
    // 1019; when the recorder's map has nothing there and play is not running, OnRemoteNoData.
    void RequestFrame(uint16_t hour, uint16_t minute, uint16_t second, uint8_t camera, uint8_t playMode);
    void SetSpeed(uint32_t speed);
    void SetPlayMode(uint8_t mode);
    void SetCameraCount(uint32_t count);
    void ReadRecordedDayAll();
    void GoTo(const SYSTEMTIME& time, uint8_t camera);
    // The bookmark requests (true: queued for the link).
    bool RequestBookmarks();
    bool AddBookmark();
    bool DeleteBookmark(uint16_t index);
    bool GoToBookmark(uint16_t index);
    void SendAdvanced(uint16_t code, uint16_t a, uint16_t b, uint16_t c, uint8_t d,
                      std::span<const uint8_t> block);
    void AdvancedClosed(uint8_t camera, const SYSTEMTIME& time, uint32_t speed);

private:
    // Runs `fn` with the source on the session thread.
    void Run(std::function<void(RemoteSource&, SessionContext&)> fn);
    void Wake();
    template <class F>
    void ToWindow(F fn);

    // RemoteSourceListener, on the session thread.
    void OnRemoteConnected(const LoginReply& login) override;
    void OnRecorderInfo(const RecorderInfo& info) override;
    void OnMonthDays(const RemoteMonthDays& days, bool loading) override;
    void OnReasonMap(bool seconds, uint8_t load) override;
    void OnFrame(RemoteFrame& frame, bool endedLoading) override;
    void OnKeyFrame(RemoteFrame& frame) override;
    void OnFrameResult(uint16_t result, bool endedLoading) override;
    void OnSearchFailed() override;
    void OnStepEnd() override;
    void OnRecordedDays(const std::vector<uint32_t>& days) override;
    void OnNoData() override;
    void OnBookmarks(const std::vector<RemoteBookmark>& list) override;
    void OnAdvancedResponse(std::span<const uint8_t> payload) override;
    void OnLinkFailed(int text) override;
    void OnRemoteDisconnected(const RemoteDrop& drop) override;

    SearchSession& m_Session;
    RemoteSearchWindow& m_Window;
    std::atomic<bool> m_bDispatchPosted{false};
    SessionContext* m_pContext = nullptr;  // while a dispatch runs
    std::unique_ptr<RemoteSource> m_pSource;
};

}  // namespace oku::search
