// A pseudo-terminal pair standing in for a modem cable: the code under test opens the slave by its
// path as its modem device; the master is the modem's (or a test recorder's) side.
#pragma once

#include <string>

namespace oku::link::testing {

class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Makes the pair. The slave is set raw (no echo, no line editing) and one descriptor of it is kept
    // open, so the pair outlives the code under test opening and closing the device.
    bool Open();
    void Close();
    int Master() const { return m_Master; }
    // The kept slave descriptor (non-blocking): what is waiting for the slave's readers, and a way to
    // fill the line towards the master.
    int Slave() const { return m_Slave; }
    const std::string& SlavePath() const { return m_SlavePath; }

private:
    int m_Master = -1;
    int m_Slave = -1;
    std::string m_SlavePath;
};

}  // namespace oku::link::testing
