/*
 * Binds loopback sockets to ports the system chooses and reads them back; a failed step leaves 0.
 */
#include "libs/link/testing/QuietPeers.h"

namespace oku::link::testing {

MuteListener::MuteListener() {
    if (m_Socket.Create() && m_Socket.Bind(0, 1) && m_Socket.Listen()) m_Port = m_Socket.LocalPort();
}

int ClosedPort() {
    Socket s;
    if (!s.Create() || !s.Bind(0, 1)) return 0;
    const int port = s.LocalPort();
    s.Close();
    return port;
}

}  // namespace oku::link::testing
