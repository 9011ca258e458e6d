/*
 * Opens each connection with its own first message and turns what arrives into whole responses for
 * the owner. The first byte received after a log-in request decides how the link is read: below
 * kKindFragment messages pass straight through, otherwise each connection's joiner collects them.
 * Bad fragments are reported through LinkBroken, and a drop clears that decision for the next
 * link.
 */
#include "search/remote/CSearchClient.h"

#include <string.h>

#include "libs/link/LinkMessage.h"
#include "platform/Log.h"

using oku::link::FragmentJoiner;
using oku::search::LinkKind;

namespace {

// Only ever lowers the limit; a smaller one set by the caller stays.
oku::link::LinkSettings WithResponseCap(oku::link::LinkSettings s) {
    if (s.maxMessage > oku::search::kMaxResponse) s.maxMessage = oku::search::kMaxResponse;
    return s;
}

}  // namespace

CSearchClient::CSearchClient(oku::search::SearchLinkOwner& owner)
    : CSearchClient(owner, oku::link::LinkSettings{}) {}

CSearchClient::CSearchClient(oku::search::SearchLinkOwner& owner, const oku::link::LinkSettings& settings)
    : CClient(WithResponseCap(settings)), m_Owner(owner) {}

CSearchClient::~CSearchClient() {
    // Stopped here and not left to the base destructor: by then the joiners and the account are
    // gone, and virtual calls no longer reach this class.
    Stop();
}

void CSearchClient::SetAccount(std::string_view id, std::string_view password) {
    m_Account.Set(id, password);
}

int CSearchClient::Send(const unsigned char* data, unsigned long length, short type,
                        CConnectClient* connection) {
    if (!connection) return CClient::Send(data, length, type, nullptr);
    std::vector<uint8_t> first;
    if (type == oku::link::kTypeSearchCommand) {
        // A new link: the kind of its first reply decides again whether fragments are joined.
        m_Kind.store(0);
        m_Command.Reset();
        first = oku::link::SearchLoginRequest(m_Account.Id(), m_Account.Password());
    } else if (type == oku::link::kTypeSearchData) {
        // The kind is left alone, since the reply on the command connection may already have set
        // it.
        m_Data.Reset();
        first = oku::link::SearchDataConnectRequest();
    } else {
        return 0;
    }
    // The log-in request carries the password, so the buffer is wiped whether or not the send
    // worked, with a call the compiler may not drop.
    const int sent = CClient::Send(first.data(), first.size(), type, connection);
    ::explicit_bzero(first.data(), first.size());
    return sent;
}

int CSearchClient::Receive(unsigned char* data, unsigned long length, short value, short) {
    uint8_t kind = m_Kind.load();
    if (kind == 0 && length > 0) {
        uint8_t none = 0;
        // The exchange succeeds only while no kind is set, so with two connections receiving, the
        // first message wins and the reload gives both the same answer.
        m_Kind.compare_exchange_strong(none, data[0]);
        kind = m_Kind.load();
    }
    // Only whole responses keep the link alive: a response that never ends is cut by the joiner's
    // limits, and fragments alone do not hold off the watchdog.
    if (kind < oku::search::kKindFragment) {
        m_Owner.LinkHeard();
        return Deliver(data, length);
    }
    FragmentJoiner& r = value == oku::link::kTypeSearchCommand ? m_Command : m_Data;
    // Handled before Add, which is passed the first byte of the message.
    if (length == 0) {
        r.Reset();
        m_Owner.LinkBroken(LinkKind::kTcp, "an empty fragment");
        return 0;
    }
    switch (r.Add({data, length}, data[0])) {
        case FragmentJoiner::Step::kWaiting:
            return 1;
        case FragmentJoiner::Step::kWhole: {
            m_Owner.LinkHeard();
            const auto whole = r.Whole();
            return Deliver(whole.data(), whole.size());
        }
        case FragmentJoiner::Step::kTooLarge:
            m_Owner.LinkBroken(LinkKind::kTcp, "a response over the size or fragment limit");
            return 0;
        case FragmentJoiner::Step::kShort:
            break;
    }
    m_Owner.LinkBroken(LinkKind::kTcp, "a fragment shorter than its head and trailer");
    return 0;
}

int CSearchClient::Deliver(const uint8_t* data, size_t length) {
    return m_Owner.LinkResponse(LinkKind::kTcp, data, length);
}

void CSearchClient::DisConnect(short) {
    // Send empties each joiner when its connection is opened again.
    m_Kind.store(0);
    m_Owner.LinkDropped(LinkKind::kTcp);
}
