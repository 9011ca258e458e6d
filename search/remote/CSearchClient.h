// The search program's TCP link to a recorder: the command connection (type 19, opened with the
// log-in) and the data connection (type 18). It puts responses that come in fragments back together,
// each connection in its own buffer, and hands every whole response to its owner.
#pragma once

#include <atomic>
#include <string_view>

#include "libs/link/Client.h"
#include "libs/link/FragmentJoiner.h"
#include "search/remote/RemoteSearchProtocol.h"
#include "search/remote/SearchAccount.h"
#include "search/remote/SearchLinkOwner.h"

class CSearchClient : public CClient {
public:
    explicit CSearchClient(oku::search::SearchLinkOwner& owner);
    CSearchClient(oku::search::SearchLinkOwner& owner, const oku::link::LinkSettings& settings);
    ~CSearchClient() override;

    // Copied in before the link starts; zero-filled, wiped with the object.
    void SetAccount(std::string_view id, std::string_view password);

    // Inside Start: the answer to a first message (`extra` -1); on the data connection's receive thread:
    // every later message. `value` is the connection type the link was started with (18 or 19).
    int Receive(unsigned char* data, unsigned long length, short value, short extra) override;
    // With a connection: the first message of type 18 or 19 (any other type is refused); without one:
    // the request as given, to every connection of the type.
    int Send(const unsigned char* data, unsigned long length, short type,
             CConnectClient* connection) override;
    // The link dropped: the response kind and the fragments held are forgotten, the owner told.
    void DisConnect(short value) override;

    // The kind byte of the first message since the link started (0 none yet).
    uint8_t ResponseKind() const { return m_Kind.load(); }

private:
    int Deliver(const uint8_t* data, size_t length);

    oku::search::SearchLinkOwner& m_Owner;
    oku::search::SearchAccount m_Account;
    std::atomic<uint8_t> m_Kind{0};
    // One buffer per connection: 19 only ever takes its log-in reply, 18 everything after its own.
    oku::link::FragmentJoiner m_Command{oku::search::kMaxResponse};
    oku::link::FragmentJoiner m_Data{oku::search::kMaxResponse};
};
