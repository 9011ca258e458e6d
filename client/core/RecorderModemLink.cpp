/*
 * Ties a modem call to the login state and the send queue. Requests are only queued here;
 * DispatchAndAnswer, run for an incoming message, is where the queue gets its turn to send.
 */
#include "client/core/RecorderModemLink.h"

#include "client/core/RecorderRequests.h"

namespace oku::client {

RecorderModemLink::RecorderModemLink(LinkHost& host, const oku::link::ModemSettings& settings)
    : CTapi(&host, settings), m_Host(host) {
    m_Tag.store(-1);
}

RecorderModemLink::~RecorderModemLink() {
    // Not left to the CTapi destructor: by then m_Queue and the RecorderLinkState base would
    // already be gone.
    Shutdown();
}

void RecorderModemLink::QueueRequest(const void* data, unsigned long length) {
    m_Queue.Queue(data, length);
}

int RecorderModemLink::RequestCameras(const char cameras[16]) {
    // Cleared before the request is queued, so a key frame sent in answer to it stays marked.
    ClearKeyFrames();
    const auto message = CameraRequestModem(CameraMaskOf(cameras));
    QueueRequest(message.data(), message.size());
    return 1;
}

void RecorderModemLink::DispatchAndAnswer(CDialLink* dial, CAnswerLink* answer, unsigned char* data,
                                          unsigned long length, unsigned char tag) {
    // Every message gets its one answer, whatever the dispatcher made of it.
    m_Queue.Answer(*this, true, [&]() -> unsigned long {
        m_Host.DispatchPacket(nullptr, dial, answer, data, length, tag, -1);
        return 1;
    });
}

void RecorderModemLink::ResetCall() {
    ClearKeyFrames();
    m_Queue.Clear();
}

}  // namespace oku::client
