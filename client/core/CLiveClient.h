// One TCP connection set of OkuClient to one recorder: it builds the first message of each
// connection type the client opens (17 login, 0-15 cameras, 16 main data, 24/25 two-way audio) and
// the camera request, hands everything the recorder sends to the main window's dispatcher under the
// program-wide receive lock, and reports the end of the set as WM_LINK_LOST: with the slot of the set
// when the recorder or a broken send ended it, with -1 when the program stopped it.
#pragma once

#include <atomic>

#include "client/core/LinkHost.h"
#include "client/core/RecorderLinkState.h"
#include "libs/link/Client.h"

class CLiveClient : public CClient, public oku::client::RecorderLinkState {
public:
    explicit CLiveClient(oku::client::LinkHost& host);
    CLiveClient(oku::client::LinkHost& host, const oku::link::LinkSettings& settings);
    ~CLiveClient() override;

    // On the link's threads (and inside Start for the answer to a first message): the dispatcher's
    // verdict, 0 ending the connection.
    int Receive(unsigned char* data, unsigned long length, short value, short extra) override;
    // With a connection (inside Start): that type's first message, built here; types the client does
    // not open are refused. Without one: the bytes as given, to every connection of the type; the main
    // window's requests of a TCP slot go this way with type 17.
    int Send(const unsigned char* data, unsigned long length, short type,
             CConnectClient* connection) override;
    // The set ended: the login is forgotten and WM_LINK_LOST(value, 0) posted. A set the link ended
    // itself (a send that went out only in part; the library reports -1) is reported with its slot, so
    // that the window drops it at once.
    void DisConnect(short value) override;
    // CClient::Stop as the program's own stop: WM_LINK_LOST(-1, 0) follows.
    void Stop();

    // Code 110 for the marked cameras on the command connection; forgets which key frames were seen.
    int RequestCameras(const char cameras[16]);

private:
    oku::client::LinkHost& m_Host;
    std::atomic<short> m_Slot{-1};            // the slot of the set being opened or up
    std::atomic<bool> m_bProgramStop{false};  // inside Stop
};
