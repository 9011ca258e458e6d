// What OkuClient's two modem links share: the login state of a recorder link, the send queue that
// answers every recorder message with exactly one message (the oldest queued request or the idle
// message), and the camera request in its modem form.
#pragma once

#include <atomic>

#include "client/core/LinkHost.h"
#include "client/core/RecorderLinkState.h"
#include "libs/link/ModemRequestQueue.h"
#include "libs/link/Tapi.h"

namespace oku::client {

class RecorderModemLink : public CTapi, public RecorderLinkState {
public:
    RecorderModemLink(LinkHost& host, const oku::link::ModemSettings& settings);
    ~RecorderModemLink() override;

    // The request joins the send queue and goes out as the answer to a later recorder message, so the
    // turn-taking is never broken. Any thread.
    void QueueRequest(const void* data, unsigned long length);
    // Code 110 (modem form) for the marked cameras, queued; forgets which key frames were seen.
    int RequestCameras(const char cameras[16]);
    size_t QueuedRequests() { return m_Queue.Size(); }

    std::atomic<uint8_t> m_Connected{0};  // between the call's Connected and Disconnected events

protected:
    // On the serial thread: dispatches the message and answers it, both under the queue lock, so a
    // request queued meanwhile cannot come between the two.
    void DispatchAndAnswer(CDialLink* dial, CAnswerLink* answer, unsigned char* data, unsigned long length,
                           unsigned char tag);
    // A call begins or ends: nothing of the last one (key frames, queued requests) carries over.
    void ResetCall();

    LinkHost& m_Host;
    oku::link::ModemRequestQueue m_Queue;
};

}  // namespace oku::client
