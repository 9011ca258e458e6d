// The modem of this machine, held by one program of the suite at a time. The lock is an flock that the
// system releases when its holder ends, however it ends; the DialUpInUse byte of the Other block is
// kept in step for programs that read it, but a stale byte left by a crashed holder blocks nobody.
#pragma once

#include "platform/InstanceLock.h"

namespace oku {

class KeyStore;

class DialUpLock {
public:
    enum Result : int {
        kBusy = 0,  // another holder has the modem
        kAcquired = 1,
        kStoreFailed = -1,  // the flag could not be written; nothing is held
    };

    explicit DialUpLock(KeyStore& store);
    ~DialUpLock();  // releases a held lock
    DialUpLock(const DialUpLock&) = delete;
    DialUpLock& operator=(const DialUpLock&) = delete;

    // Takes the modem without waiting and sets DialUpInUse to 1.
    Result acquire();
    // Clears DialUpInUse and lets the modem go. False when the flag could not be cleared (the lock is
    // released all the same).
    bool release();
    bool held() const { return lock_.held(); }

    // Whether any holder, in this process or another, has the modem now.
    static bool inUse();

    // Writes byte 0 of the stored Other block, leaving its other bytes as stored (a missing or short
    // block is made 100 bytes long).
    static bool writeFlag(KeyStore& store, bool inUse);

private:
    KeyStore& store_;
    InstanceLock lock_;
};

}  // namespace oku
