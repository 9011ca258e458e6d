// What the recorder link classes need of OkuClient's main window: its receive dispatcher, a way to
// post window messages from any thread, and the window's state. The Qt main window implements it;
// tests implement it with a plain model.
#pragma once

#include <cstdint>
#include <mutex>

class CLiveClient;
class CDialLink;
class CAnswerLink;

namespace oku::client {

class MainWindowModel;

class LinkHost {
public:
    virtual ~LinkHost();

    // One whole message from a recorder (payload without its length prefix, valid only during the
    // call), on the thread of the link that delivered it. Exactly one of the three links is given;
    // `slot` is the link's tag (the recorder slot), `tag` the connection's pane or -1. 1 keeps the
    // connection, 0 has it closed.
    virtual int DispatchPacket(CLiveClient* link, CDialLink* dial, CAnswerLink* answer, unsigned char* data,
                               unsigned long length, int slot, short tag) = 0;
    // Queues a message for the main window's thread. Callable from any thread; never waits.
    virtual void PostToWindow(uint32_t msg, int64_t wParam, int64_t lParam) = 0;
    // The window's state the links read and write (alarm bytes, busy flags, slots, answer-call flag).
    virtual MainWindowModel& LinkWindow() = 0;

    // The program-wide lock every TCP link holds around a dispatch, so that the dispatcher sees one
    // message at a time from all TCP links together.
    static std::mutex& ReceiveSection();
};

}  // namespace oku::client
