// Peers that never answer, for tests of connect deadlines: a loopback listener whose connections wait
// in its backlog unaccepted, and a loopback port that nothing listens on.
#pragma once

#include "libs/link/Socket.h"

namespace oku::link::testing {

class MuteListener {
public:
    MuteListener();
    bool Listening() const { return m_Port != 0; }
    int Port() const { return m_Port; }

private:
    Socket m_Socket;
    int m_Port = 0;
};

// A port of 127.0.0.1 that was free a moment ago (0 when none could be had).
int ClosedPort();

}  // namespace oku::link::testing
