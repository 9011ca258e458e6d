// The connect work of a recorder slot, off the window's thread: its executor ("client-connect") opens the
// slot's connections in the order the recorder expects and hands the outcome back through a callback,
// which the window turns into a message to itself. The window stays free meanwhile; each connection
// has the link's deadlines (connect, then the recorder's answer), and Cancel cuts the work short.
//
// - Lan: the command connection (17, with the login), the cameras 0-15, the main data connection 16.
// - Dynamic: the row's address field is the recorder's ID; its address is looked up first, then the
//   slot is connected as a Lan site at that address and the row's port.
// - Multi-connection: for every Lan entry in use, its command connection, its wanted cameras (each
//   shown in its own pane) and its main data connection.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/MainWindowModel.h"
#include "libs/lookup/ResolveAddress.h"
#include "platform/Executor.h"
#include "platform/ThreadSafety.h"

class CLiveClient;

namespace oku::client {

// For each multi-connection entry and camera, the display pane it is shown in, or -1: the wanted
// cameras of the entries in use (type not 0), numbered entry by entry and camera by camera from 0.
// Cameras past the sixteenth pane get none.
using MultiPanes = std::array<std::array<int8_t, kCameras>, kMultiConnectEntries>;
MultiPanes NumberMultiPanes(const MultiConnectBlock& block);

struct MultiEntryPlan {
    int entry = 0;
    CLiveClient* link = nullptr;  // link entry 10 + entry, its account set
    std::string host;
    int port = 0;
};

struct ConnectPlan {
    int slot = 0;
    uint8_t kind = kLinkTcp;      // kLinkTcp, kLinkDynamic or kLinkMulti
    CLiveClient* link = nullptr;  // the slot's link (Lan, Dynamic), its account set
    std::string host;             // address, or a Dynamic row's recorder ID (code page 949)
    int port = 0;
    std::vector<MultiEntryPlan> entries;  // the Lan entries in use, in order
    MultiPanes panes{};
    // The lookup of a Dynamic site; the machine's lookup server unless a test gives its own.
    std::function<lookup::SiteTarget(std::string_view id, uint16_t port, std::stop_token stop)> resolve;
};

enum class ConnectFailure : uint8_t {
    None,
    CommandConnection,  // the command connection did not open (or the lookup found no address)
    DataConnection,     // a camera or main data connection did not open
    NoCamera,           // no camera of any multi-connection entry opened
    Cancelled,
};

struct ConnectResult {
    ConnectFailure failure = ConnectFailure::Cancelled;
    std::string host;  // where the slot was connected (a Dynamic site's found address)
    std::array<int32_t, kCameras> paneLink{};  // multi-connection: the link entry of each pane, -1
    lookup::LookupStatus lookup = lookup::LookupStatus::Found;  // a Dynamic site's answer
};

class ConnectJob {
public:
    // `done` runs on the worker once the result is ready; it must only hand the news on (post).
    ConnectJob(ConnectPlan plan, MainWindowModel& window, std::function<void()> done);
    ~ConnectJob();  // cancels and waits for the work to end
    ConnectJob(const ConnectJob&) = delete;
    ConnectJob& operator=(const ConnectJob&) = delete;

    void Start();
    // Any thread: the work stops at its next step, and a connection being opened gives up at once.
    void Cancel();
    bool Cancelled() const { return m_Stop.stop_requested(); }
    int Slot() const { return m_Plan.slot; }
    uint8_t Kind() const { return m_Plan.kind; }
    // Waits for the worker (it has called `done` when this is asked) and gives its result.
    ConnectResult TakeResult();

private:
    void Run();
    // The owner's thread: waits until the started work has handed its result over.
    void WaitEnded();
    ConnectFailure OpenSet(CLiveClient& link, const std::string& host, int port);
    ConnectFailure OpenMulti(ConnectResult& result);
    bool Stopping() const { return m_Stop.stop_requested(); }

    ConnectPlan m_Plan;
    MainWindowModel& m_Window;
    std::function<void()> m_Done;
    std::stop_source m_Stop;
    bool m_Started = false;   // the owner's thread
    oku::Mutex m_CancelLock;  // Cancel against the end of the work
    oku::CondVar m_Ended;
    bool m_Finished OKU_GUARDED_BY(m_CancelLock) = false;
    ConnectResult m_Result OKU_GUARDED_BY(m_CancelLock);
    oku::Executor m_Worker{"client-connect"};
};

}  // namespace oku::client
