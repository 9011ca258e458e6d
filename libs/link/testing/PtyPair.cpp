/*
 * Opens the master first, then the slave through the path the master yields, and closes whatever
 * was opened if a needed step fails.
 */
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
    // A repeated Open drops the earlier pair first, so its descriptors are not leaked.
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
    m_Slave = File::openDevice(m_SlavePath, Access::kReadWrite).release();
    termios tio{};
    if (m_Slave < 0 || ::tcgetattr(m_Slave, &tio) != 0) {
        Close();
        return false;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(m_Slave, TCSANOW, &tio);
    setBlocking(m_Master, false);
    return true;
}

void PtyPair::Close() {
    if (m_Slave >= 0) ::close(m_Slave);
    if (m_Master >= 0) ::close(m_Master);
    // The -1 marks let Close run again, as in the destructor, without closing anything twice.
    m_Slave = m_Master = -1;
    m_SlavePath.clear();
}

}  // namespace oku::link::testing
