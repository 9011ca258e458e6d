/*
 * Runs one remote search session with a recorder over TCP or a modem and keeps the session state.
 * Link threads and the connect job never change that state directly: they queue events with Post,
 * and Dispatch handles them in order on the owner's thread, which calls the listener. Shared
 * across threads are the locked event queue and a few atomics, such as the log-in result and the
 * keep-alive count. A connect call starts an attempt, BeginRemote opens the session and asks for
 * the first load, and Dropped resets it. Requests sent through Send are refused outside that span.
 */
#include "search/remote/RemoteSource.h"

#include <algorithm>

#include "common/core/ClientRegistryBlocks.h"
#include "platform/Log.h"
#include "search/remote/CSearchClient.h"
#include "search/remote/CSearchTapi.h"
#include "search/remote/SearchAccount.h"

namespace oku::search {

namespace {

// 1416, the latest start at which a 24-minute window still ends within the day.
constexpr uint16_t kLastBaseMinute = 1440 - 24;
constexpr int kSecondsLead = 11;  // the 24-minute window starts this many minutes before the position

const char* ViaText(LinkKind via) {
    return via == LinkKind::kModem ? "modem" : "tcp";
}

}  // namespace

RemoteSource::RemoteSource(RemoteSourceListener& listener, std::function<void()> wake)
    : RemoteSource(listener, std::move(wake), Settings{}) {}

// The map starts out zeroed, so nothing counts as recorded until the first one arrives. The job
// runner is started last, when the members its jobs use exist.
RemoteSource::RemoteSource(RemoteSourceListener& listener, std::function<void()> wake,
                           const Settings& settings)
    : m_Listener(listener), m_Wake(std::move(wake)), m_Settings(settings), m_Map(kReasonMapBytes, 0) {
    m_Jobs.Start();
}

RemoteSource::~RemoteSource() {
    // Set before the teardown, so that events posted by closing links are still queued but no
    // longer wake the owner. The jobs are shut down before the client is destroyed, because they
    // call it through this object.
    m_Closing.store(true);
    // Jobs still waiting are moot once the source goes; a running one ends first.
    m_Jobs.Shutdown();
    // The links call back into this object until they are gone.
    if (m_Client) m_Client->Stop();
    m_Client.reset();
    if (m_Tapi) m_Tapi->Shutdown();
    m_Tapi.reset();
}

LinkKind RemoteSource::LinkKindOfSite(uint8_t siteType) {
    switch (siteType) {
        case oku::kSiteLan:
        case oku::kSiteDynamic:  // its address and port are used as a Lan row's
            return LinkKind::kTcp;
        case oku::kSiteDial:
            return LinkKind::kModem;
        default:
            return LinkKind::kNone;
    }
}

// ---- connecting ----------------------------------------------------------------------------------

bool RemoteSource::ConnectTcp(const std::string& address, int port, std::string_view id,
                              std::string_view password) {
    // One session or attempt at a time. A true result means only that the attempt has begun; its
    // outcome arrives later through Dispatch.
    if (m_Remote || m_Connecting) return false;
    if (!m_Client)
        m_Client = std::make_unique<CSearchClient>(static_cast<SearchLinkOwner&>(*this), m_Settings.link);
    // The kind and the flag are set before the job is posted, since the handling of kTcpUp tests
    // both.
    m_Kind = LinkKind::kTcp;
    m_Connecting = true;
    auto account = std::make_shared<SearchAccount>(id, password);  // wiped when the job is done
    m_Jobs.Post([this, address, port, account] {
        // Cleared so that a refusal code from an earlier attempt cannot choose the text shown for
        // this one.
        m_LoginResult.store(0);
        m_Client->SetAccount(account->Id(), account->Password());
        // The data connection is tried only once the command connection is up, and both must
        // succeed. If the second fails, the Stop below takes down the first as well.
        const bool up = m_Client->Start(address.c_str(), port, oku::link::kTypeSearchCommand,
                                        oku::link::kTypeSearchCommand, 0) == 1 &&
                        m_Client->Start(address.c_str(), port, oku::link::kTypeSearchData,
                                        oku::link::kTypeSearchData, 0) == 1;
        if (!up) {
            OKU_LOG_INFO("search", "the search link to %s:%d was not made (log-in result %d)",
                         address.c_str(), port, m_LoginResult.load());
            m_Client->Stop();
        }
        // The job reports through the queue instead of setting m_Remote or m_Connecting, which
        // belong to the owner's thread.
        Post({up ? Event::Type::kTcpUp : Event::Type::kTcpFailed, LinkKind::kTcp, {}});
    });
    return true;
}

bool RemoteSource::ConnectModem(const std::string& number, std::string_view id, std::string_view password) {
    if (m_Remote || m_Connecting) return false;
    if (!m_Tapi)
        m_Tapi = std::make_unique<CSearchTapi>(static_cast<SearchLinkOwner&>(*this), m_Settings.modem);
    // Account and result must be ready before Dial, because the log-in runs on the link's side as
    // soon as the call connects.
    m_Tapi->SetAccount(id, password);
    m_LoginResult.store(0);
    // A dial that does not start is reported by the return value alone: no event follows and
    // m_Connecting stays false. Otherwise the session begins when the log-in reply is handled.
    if (!m_Tapi->Dial(number.c_str(), 0)) {
        OKU_LOG_INFO("search", "the dial for remote search did not start");
        return false;
    }
    m_Kind = LinkKind::kModem;
    m_Connecting = true;
    return true;
}

void RemoteSource::Disconnect() {
    // A second call while the link is still ending does nothing. The flag is cleared in Dropped,
    // and m_Remote also keeps its value until then.
    if (m_Disconnecting) return;
    if (m_Kind == LinkKind::kTcp && m_Client) {
        m_Disconnecting = true;
        // Stopping runs as a job, so the owner's thread does not wait here for the connections to
        // close.
        m_Jobs.Post([this] { m_Client->Stop(); });
    } else if (m_Kind == LinkKind::kModem && m_Tapi) {
        m_Disconnecting = true;
        m_Tapi->HangUp();
    }
}

bool RemoteSource::WatchdogTick() {
    if (!m_Remote || m_Disconnecting) return false;
    // The count includes this tick, and LinkHeard sets it back to 0 from the link's thread. With a
    // limit of 3, ticks 1 to 3 after the last message return false and the fourth ends the link.
    if (m_KeepAlive.fetch_add(1) + 1 <= kWatchdogTicks) return false;
    OKU_LOG_WARN("search", "no message from the recorder for %d watchdog ticks; ending the link",
                 kWatchdogTicks + 1);
    // Noted before the disconnect so that the drop can tell the listener who ended the link. Later
    // ticks return early while m_Disconnecting is set.
    m_WatchdogFired = true;
    Disconnect();
    return true;
}

// ---- the link's threads ----------------------------------------------------------------------------

void RemoteSource::Post(Event e) {
    {
        MutexLock g(m_EventLock);
        m_Events.push_back(std::move(e));
    }
    // Called after the lock is released and on the posting thread, so the callback can lead to
    // Dispatch without blocking on the event lock.
    if (m_Wake && !m_Closing.load()) m_Wake();
}

void RemoteSource::LinkHeard() {
    m_KeepAlive.store(0);
}

// Used on the link's thread, so it goes by the link the message came in on and does not read
// m_Remote or m_Kind, which the owner's thread changes.
void RemoteSource::SendFromLink(LinkKind via, const std::vector<uint8_t>& request) {
    if (via == LinkKind::kTcp) {
        if (m_Client) m_Client->Send(request.data(), request.size(), oku::link::kTypeSearchCommand, nullptr);
    } else if (m_Tapi) {
        m_Tapi->QueueRequest(request.data(), request.size());
    }
}

// Runs on the link's thread for each response; 1 keeps the link and 0 makes it fail. Replies that
// must not wait for the owner are sent from here, the rest is queued for HandleResponse.
int RemoteSource::LinkResponse(LinkKind via, const uint8_t* data, size_t length) {
    const std::span<const uint8_t> payload(data, length);
    if (payload.empty() || payload[0] == kKindIdle) return 1;
    if (payload[0] > kKindLast) {
        OKU_LOG_WARN("search", "a response of kind %u over %s; the link fails", payload[0], ViaText(via));
        m_LoginResult.store(kInvalidKindResult);
        if (via == LinkKind::kModem) Post({Event::Type::kLoginFailed, via, {}});
        return 0;
    }
    uint8_t kind = 0;
    uint16_t code = 0;
    if (!ReadHead(payload, &kind, &code)) {
        OKU_LOG_WARN("search", "a response of %zu bytes without its head; ignored", length);
        return 1;
    }
    if (code == kRsLoginReply) {
        LoginReply login;
        const bool read = ParseLoginReply(payload, &login);
        // An unreadable reply stores 0, which LinkFailureText turns into the general connection
        // text.
        m_LoginResult.store(read ? login.result : 0);
        if (!read || login.result != 0) {
            OKU_LOG_INFO("search", "log-in refused over %s (result %d)", ViaText(via),
                         read ? login.result : -1);
            // TCP: the connection is refused inside Start, which reports it; modem: the call is ended.
            if (via == LinkKind::kModem) Post({Event::Type::kLoginFailed, via, {}});
            return 0;
        }
    } else if (code == kRsPlayFrame) {
        // Acknowledged before the frame is queued, so the recorder does not wait for the owner to
        // show it. Over the modem the answer joins the request queue and takes its turn.
        SendFromLink(via, FrameAck());
    } else if (code == kRsKeepAlive) {
        SendFromLink(via, KeepAliveAnswer());
    }
    // The bytes are copied into the event because it is handled after this call has returned. An
    // accepted log-in reply goes this way too and is parsed a second time on the owner's thread.
    Post({Event::Type::kResponse, via, std::vector<uint8_t>(payload.begin(), payload.end())});
    return 1;
}

// Only logs; the session state changes when the drop event is handled.
void RemoteSource::LinkBroken(LinkKind via, const char* why) {
    OKU_LOG_WARN("search", "the %s link fails: %s", ViaText(via), why);
}

void RemoteSource::LinkDropped(LinkKind via) {
    Post({Event::Type::kDropped, via, {}});
}

// ---- the owner's thread ----------------------------------------------------------------------------

void RemoteSource::Dispatch() {
    for (;;) {
        Event e;
        {
            // The lock covers just the removal of one event. Handling runs without it, so links
            // can go on posting and a listener may call back into this object.
            MutexLock g(m_EventLock);
            if (m_Events.empty()) return;
            e = std::move(m_Events.front());
            m_Events.pop_front();
        }
        Handle(e);
    }
}

void RemoteSource::BeginRemote() {
    // Must come first, as Send refuses requests while m_Remote is false.
    m_Remote = true;
    m_Connecting = false;
    m_KeepAlive.store(0);
    m_Loading = 1;
    // Sent before the listener is told, so the load request goes ahead of requests the listener
    // makes from its callback.
    Send(LoadRequest(1));
    m_Listener.OnRemoteConnected(m_Login);
}

void RemoteSource::Handle(Event& e) {
    switch (e.type) {
        case Event::Type::kResponse:
            HandleResponse(e.bytes);
            return;
        case Event::Type::kTcpUp:
            // Unless the attempt was given up meanwhile (its stop follows as a drop).
            if (m_Connecting && m_Kind == LinkKind::kTcp && !m_Disconnecting) BeginRemote();
            return;
        case Event::Type::kTcpFailed:
            // Cleared before the callback, so the listener can already start another attempt from
            // it.
            m_Connecting = false;
            m_Listener.OnLinkFailed(LinkFailureText(m_LoginResult.load()));
            return;
        case Event::Type::kLoginFailed:
            // Refused or broken over the modem: the call ends; its end follows as a drop.
            if (m_Tapi) m_Tapi->HangUp();
            // m_Remote and m_Connecting are left alone here, so a new connect is refused until the
            // end of the call has been handled as a drop.
            m_Listener.OnLinkFailed(LinkFailureText(m_LoginResult.load()));
            return;
        case Event::Type::kDropped:
            Dropped(e.via);
            return;
    }
}

void RemoteSource::Dropped(LinkKind via) {
    RemoteDrop drop;
    // The drop record takes the old flags before they are cleared. The listener is called last,
    // when the state is already idle and a new connect would be accepted.
    drop.wasRemote = m_Remote;
    drop.kind = via;
    drop.byWatchdog = m_WatchdogFired;
    m_Remote = false;
    m_Connecting = false;
    m_Disconnecting = false;
    m_WatchdogFired = false;
    m_Kind = LinkKind::kNone;
    m_KeepAlive.store(-1);
    m_Loading = 0;
    if (drop.wasRemote) {
        m_Login = LoginReply{};
        m_Advanced = false;
    }
    m_Listener.OnRemoteDisconnected(drop);
}

void RemoteSource::HandleResponse(std::span<const uint8_t> payload) {
    uint8_t kind = 0;
    uint16_t code = 0;
    // The result needs no test: LinkResponse queues only payloads whose head could be read.
    ReadHead(payload, &kind, &code);
    // While the advanced page is open, responses go to the listener unparsed. This lasts from the
    // first advanced day list until AdvancedClosed or a drop; a keep-alive falls through to the
    // switch, which does nothing with it.
    if (m_Advanced && code != kRsKeepAlive) {
        m_Listener.OnAdvancedResponse(payload);
        return;
    }
    auto malformed = [&] {
        OKU_LOG_WARN("search", "response %u of %zu bytes does not hold its fields; ignored", code,
                     payload.size());
    };
    switch (code) {
        case kRsLoginReply: {
            LoginReply login;
            if (!ParseLoginReply(payload, &login)) return malformed();
            m_Login = login;
            // TCP: remote mode begins when the data connection is up as well.
            if (m_Kind == LinkKind::kModem && m_Connecting) BeginRemote();
            return;
        }
        case kRsRecorderInfo:
        case kRsRecorderTexts: {
            RecorderInfo info;
            if (!ParseRecorderInfo(payload, &info)) return malformed();
            // With another status the message holds no dates, and storing them would overwrite the
            // known range with zeros.
            if (!info.full || info.status == 1) {
                m_FirstRecorded = info.first;
                m_LastRecorded = info.last;
            }
            if (info.full) {
                if (info.status == 1) {
                    // Loading runs as a chain: recorder info asks for the month of the start time,
                    // the month reply asks for the minute map of its day, and the first play frame
                    // or a non-zero frame result ends it. A recorder without recordings ends it
                    // here.
                    m_Loading = 1;
                    Send(MonthRequest(info.start.wYear, info.start.wMonth));
                } else {
                    m_Loading = 0;
                }
            }
            m_Listener.OnRecorderInfo(info);
            return;
        }
        case kRsMonthDays: {
            RemoteMonthDays days;
            if (!ParseMonthDays(payload, &days)) return malformed();
            // Tells a month that is part of loading from one asked for with ReadRecordedDays; only
            // the former goes on to request the day's map.
            const bool loading = m_Loading != 0;
            if (loading) ReadMinuteInfo(days.year, days.month, days.day);
            m_Listener.OnMonthDays(days, loading);
            return;
        }
        case kRsReasonMap: {
            uint8_t load = 0;
            // The map is replaced in place. m_Seconds tells the listener how to read its rows, by
            // the mode last requested.
            if (!ParseReasonMap(payload, m_Map.data(), &load)) return malformed();
            m_Listener.OnReasonMap(m_Seconds, load);
            return;
        }
        case kRsFrameResult: {
            uint16_t result = 0;
            if (!ParseResult(payload, &result)) return malformed();
            // A result of 0 does not end loading. The flag is cleared before the callback, so the
            // end is reported once.
            const bool ended = result != 0 && m_Loading != 0;
            if (ended) m_Loading = 0;
            m_Listener.OnFrameResult(result, ended);
            return;
        }
        case kRsKeyFrame: {
            RemoteFrame frame;
            if (!ParseKeyFrame(payload, &frame)) return malformed();
            m_Listener.OnKeyFrame(frame);
            return;
        }
        case kRsPlayFrame: {
            RemoteFrame frame;
            if (!ParsePlayFrame(payload, &frame)) return malformed();
            m_FileVersion = frame.version;
            // The first frame while loading carries ended as true; later ones carry false until
            // another load begins.
            const bool ended = m_Loading != 0;
            m_Loading = 0;
            m_Listener.OnFrame(frame, ended);
            return;
        }
        case kRsSecondsResult: {
            uint16_t result = 0;
            if (!ParseResult(payload, &result)) return malformed();
            if (result != 0) m_Listener.OnSearchFailed();
            return;
        }
        case kRsStepEnd:
            m_Listener.OnStepEnd();
            return;
        case kRsRecordedDayList: {
            std::vector<uint32_t> days;
            if (!ParseRecordedDays(payload, &days)) return malformed();
            m_Listener.OnRecordedDays(days);
            return;
        }
        case kRsNoData:
            m_Listener.OnNoData();
            return;
        case kRsAdvancedDays:
            if (!CheckAdvancedDays(payload)) return malformed();
            // From the next response on, the test at the top of this method sends the messages
            // straight to the listener.
            m_Advanced = true;
            m_Listener.OnAdvancedResponse(payload);
            return;
        case kRsBookmarkList: {
            std::vector<RemoteBookmark> list;
            if (!ParseBookmarks(payload, &list)) return malformed();
            m_Listener.OnBookmarks(list);
            return;
        }
        default:
            // 1004, 1005, 1007, 1026, 1034 are taken and change nothing; 1069 was answered on arrival;
            // other codes are ignored.
            return;
    }
}

// ---- requests ------------------------------------------------------------------------------------

bool RemoteSource::Send(const std::vector<uint8_t>& request) {
    // An empty request is one that a builder refused, for example an advanced code without a
    // layout.
    if (!m_Remote || request.empty()) return false;
    if (m_Kind == LinkKind::kTcp && m_Client)
        return m_Client->Send(request.data(), request.size(), oku::link::kTypeSearchCommand, nullptr) == 1;
    if (m_Kind == LinkKind::kModem && m_Tapi) {
        // True means queued here, not sent: the request leaves when the recorder's next messages
        // give it a turn.
        m_Tapi->QueueRequest(request.data(), request.size());
        return true;
    }
    return false;
}

bool RemoteSource::Update() {
    if (!m_Remote) return false;
    // Non-zero like the 1 used on connecting, so the reply runs through the same month and day
    // requests.
    m_Loading = 2;
    return Send(LoadRequest(0));
}

bool RemoteSource::ReadRecordedDays(uint16_t year, uint16_t month) {
    return Send(MonthRequest(year, month));
}

bool RemoteSource::ReadMinuteInfo(uint16_t year, uint16_t month, uint16_t day) {
    if (!m_Remote) return false;
    // The answer will be a minute map, so lookups must go back to hour rows and minute columns.
    m_Seconds = false;
    return Send(DayRequest(year, month, day));
}

bool RemoteSource::SetSecondsMode(bool seconds, uint16_t hour, uint16_t minute) {
    if (!m_Remote) return false;
    if (seconds) {
        // The window begins 11 minutes before the position and is kept within the day. 10:30 gives
        // 630 - 11 = 619, 00:05 gives -6 and becomes 0, and 23:59 gives 1428 and becomes 1416.
        const int m = hour * 60 + minute - kSecondsLead;
        m_nBaseMinute = static_cast<uint16_t>(std::clamp<int>(m, 0, kLastBaseMinute));
    }
    m_Seconds = seconds;
    return Send(SecondsRequest(seconds ? 1 : 0, hour, minute));
}

RemoteSource::FrameAsk RemoteSource::RequestFrame(uint16_t hour, uint16_t minute, uint16_t second,
                                                  uint8_t camera, uint8_t playMode) {
    if (!m_Remote) return FrameAsk::kNotRemote;
    if (camera >= kRemoteCameras) return FrameAsk::kNothingRecorded;
    // Both modes use one map of 1440 bytes per camera: 24 hours of 60 minutes, or 24 minutes of 60
    // seconds. With base 619, 10:30:15 is row 11, column 15; a time outside the window reads as 0.
    const uint8_t reason = m_Seconds ? GetRecordedReason(camera, hour * 60 + minute - m_nBaseMinute, second)
                                     : GetRecordedReason(camera, hour, minute);
    // Play modes 1 and 2 send the request even where the map shows nothing at that time.
    if (reason == 0 && playMode != 1 && playMode != 2) return FrameAsk::kNothingRecorded;
    return Send(FrameRequest(hour, minute, second, camera)) ? FrameAsk::kSent : FrameAsk::kNotRemote;
}

bool RemoteSource::SetSpeed(uint32_t speed) {
    return Send(SpeedRequest(speed));
}

bool RemoteSource::SetPlayMode(uint8_t mode) {
    return Send(PlayModeRequest(mode));
}

bool RemoteSource::SetCameraCount(uint32_t count) {
    return Send(CameraCountRequest(count));
}

bool RemoteSource::ReadRecordedDayAll() {
    return Send(RecordedDaysRequest());
}

bool RemoteSource::GoTo(const SYSTEMTIME& time, uint8_t camera) {
    return Send(GoToTimeRequest(time, camera));
}

bool RemoteSource::RequestBookmarks() {
    return Send(BookmarksRequest());
}

bool RemoteSource::AddBookmark() {
    return Send(BookmarkAddRequest());
}

bool RemoteSource::DeleteBookmark(uint16_t index) {
    return Send(BookmarkDeleteRequest(index));
}

bool RemoteSource::GoToBookmark(uint16_t index) {
    return Send(BookmarkGoToRequest(index));
}

bool RemoteSource::SendAdvanced(uint16_t code, uint16_t a, uint16_t b, uint16_t c, uint8_t d,
                                std::span<const uint8_t> block) {
    return Send(AdvancedRequest(code, a, b, c, d, block));
}

bool RemoteSource::AdvancedClosed(uint8_t camera, const SYSTEMTIME& time, uint32_t speed) {
    // Cleared before the request goes out, so responses handled from now on are parsed by code
    // again.
    m_Advanced = false;
    return Send(AdvancedClosedRequest(camera, time, speed));
}

size_t RemoteSource::QueuedModemRequests() const {
    return m_Tapi ? m_Tapi->QueuedRequests() : 0;
}

uint8_t RemoteSource::GetRecordedReason(int camera, int row, int column) const {
    if (camera < 0 || camera >= kRemoteCameras || row < 0 || column < 0 || column >= 60) return 0;
    // The row has no upper test of its own; the limit on the index keeps a lookup from running
    // into the next camera's bytes. Camera 2 at 10:30 is index 630 and reads byte 2 * 1440 + 630 =
    // 3510.
    const int index = row * 60 + column;
    if (index >= 1440) return 0;
    return m_Map[static_cast<size_t>(camera) * 1440 + static_cast<size_t>(index)];
}

}  // namespace oku::search
