/*
 * Runs one recorder's TCP connections on top of CClient: it supplies the opening message as each
 * connection is made, passes incoming data to the host and posts the end of the set to the main
 * window. The slot noted while connections open is what a later DisConnect reports, unless the
 * stop flag shows that the program ended the set.
 */
#include "client/core/CLiveClient.h"

#include "client/core/ClientMessages.h"
#include "client/core/RecorderRequests.h"
#include "libs/link/LinkMessage.h"

using oku::client::LinkHost;

CLiveClient::CLiveClient(LinkHost& host) : CClient(), m_Host(host) {}

CLiveClient::CLiveClient(LinkHost& host, const oku::link::LinkSettings& settings)
    : CClient(settings), m_Host(host) {}

CLiveClient::~CLiveClient() {
    // Stopping here, while this class is still whole, lets the base reach the DisConnect override.
    // The host must therefore outlive this object.
    Stop();
}

int CLiveClient::Receive(unsigned char* data, unsigned long length, short value, short extra) {
    std::lock_guard<std::mutex> g(LinkHost::ReceiveSection());
    return m_Host.DispatchPacket(this, nullptr, nullptr, data, length, value, extra);
}

int CLiveClient::Send(const unsigned char* data, unsigned long length, short type,
                      CConnectClient* connection) {
    if (!connection) return CClient::Send(data, length, type, nullptr);
    using namespace oku::link;
    // Noted before anything is sent, so a failure during opening can already be reported with its
    // slot.
    m_Slot.store(static_cast<short>(connection->m_Value));
    std::vector<uint8_t> message;
    if (IsCameraType(type)) {
        message = CameraConnectRequest(static_cast<uint16_t>(type));
    } else if (type == kTypeMainData) {
        const auto f = oku::client::MainDataConnectFields(m_Host.LinkWindow(), connection->m_Value);
        message = MainDataConnectRequest(f.mode, f.speedClass, f.cameraMask);
    } else if (type == kTypeMainCommand) {
        message = LoginMessage(static_cast<uint32_t>(GetLocalIP()), kTypeMainCommand);
    } else if (type == kTypeAudioData) {
        message = AudioDataConnectRequest();
    } else if (type == kTypeAudioCommand) {
        message = AudioCommandConnectRequest();
    } else {
        return 0;
    }
    const int sent = CClient::Send(message.data(), message.size(), type, connection);
    // The login passes through this buffer, so it is wiped whether or not the send worked.
    oku::client::WipeMessage(message);
    return sent;
}

void CLiveClient::DisConnect(short value) {
    m_LoginResult.store(0);
    ClearKeyFrames();
    // With slot 3 open, a -1 from the link is posted as 3; during Stop the flag is set and -1 goes
    // out unchanged. Other values pass as given.
    if (value == -1 && !m_bProgramStop.load()) value = m_Slot.load();
    m_Host.PostToWindow(WM_LINK_LOST, value, 0);
}

void CLiveClient::Stop() {
    // DisConnect runs on this thread, inside the base Stop.
    m_bProgramStop.store(true);
    CClient::Stop();
    m_bProgramStop.store(false);
}

int CLiveClient::RequestCameras(const char cameras[16]) {
    ClearKeyFrames();
    auto message = oku::client::CameraRequestTcp(static_cast<uint32_t>(GetLocalIP()),
                                                 oku::client::CameraMaskOf(cameras));
    return Send(message.data(), message.size(), oku::link::kTypeMainCommand, nullptr);
}
