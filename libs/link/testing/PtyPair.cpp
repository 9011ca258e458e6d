#include "libs/link/testing/PtyPair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "platform/File.h"

namespace oku::link::testing {

PtyPair::~PtyPair() {
    Close();
}

bool PtyPair::Open() {
    Close();
    m_Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_Master < 0) return false;
    char name[128];
    if (::grantpt(m_Master) != 0 || ::unlockpt(m_Master) != 0 ||
        ::ptsname_r(m_Master, name, sizeof name) != 0) {
        Close();
        return false;
    }
    m_SlavePath = name;
    m_Slave = File::open(m_SlavePath, O_RDWR | O_NOCTTY | O_NONBLOCK).release();
    termios tio{};
    if (m_Slave < 0 || ::tcgetattr(m_Slave, &tio) != 0) {
        Close();
        return false;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(m_Slave, TCSANOW, &tio);
    ::fcntl(m_Master, F_SETFL, ::fcntl(m_Master, F_GETFL) | O_NONBLOCK);
    return true;
}

void PtyPair::Close() {
    if (m_Slave >= 0) ::close(m_Slave);
    if (m_Master >= 0) ::close(m_Master);
    m_Slave = m_Master = -1;
    m_SlavePath.clear();
}

}  // namespace oku::link::testing
