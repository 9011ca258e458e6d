// What the backup program's two recorder links call: every whole response goes to OnResponse, and the
// end of the link to DropLinkUi. Both are called on the links' threads (a TCP receive thread, or the
// serial receive and call-event threads of a modem call).
#pragma once

#include <cstddef>
#include <cstdint>

namespace oku::backup {

class RemoteBackupHost {
public:
    virtual ~RemoteBackupHost() = default;
    // A whole response (kind, code, body). 1 keeps the connection, 0 ends it.
    virtual int OnResponse(const uint8_t* payload, size_t length) = 0;
    // The link ended (stopped here, lost, or hung up).
    virtual void DropLinkUi() = 0;
};

}  // namespace oku::backup
