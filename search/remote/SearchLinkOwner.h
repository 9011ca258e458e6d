// What the search program's two links (CSearchClient over TCP, CSearchTapi over a modem call) need of
// the object that owns them. Every call comes on a link thread (a receive thread, the thread inside
// CClient::Start, the serial thread or the line's control thread) and must not wait for the owner's
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oku::search {

enum class LinkKind : uint8_t { kNone = 0, kTcp = 1, kModem = 2 };

class SearchLinkOwner {
public:
    virtual ~SearchLinkOwner() = default;

    // A whole message arrived (any kind, any code; a fragment only once its response is complete):
    // the keep-alive watchdog starts again.
    virtual void LinkHeard() = 0;
    // One whole response (fragments already joined); valid only during the call. 0 fails the link.
    virtual int LinkResponse(LinkKind via, const uint8_t* data, size_t length) = 0;
    // A message that cannot be a response of the link (a broken fragment, a response over the size
    // limit); the link fails.
    virtual void LinkBroken(LinkKind via, const char* why) = 0;
    // The link's connections are closed, or the call has ended.
    virtual void LinkDropped(LinkKind via) = 0;
};

}  // namespace oku::search
