// One TCP connection set of OkuClient to one recorder: it builds the first message of each
// connection type the client opens (17 login, 0-15 cameras, 16 main data, 24/25 two-way audio) and
// the camera request, hands everything the recorder sends to the main window's dispatcher under the
// program-wide receive lock, and reports the end of the set as WM_LINK_LOST.
#pragma once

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
    // The set ended: the login is forgotten and WM_LINK_LOST(value, 0) posted.
    void DisConnect(short value) override;

    // Code 110 for the marked cameras on the command connection; forgets which key frames were seen.
    int RequestCameras(const char cameras[16]);

private:
    oku::client::LinkHost& m_Host;
};
