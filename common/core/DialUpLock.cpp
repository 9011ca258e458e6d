/*
 * Couples a named instance lock with the dial-up byte of the stored Other block. acquire takes the
 * lock before it sets the byte, and release clears the byte before it drops the lock, so both
 * change it only while holding the modem.
 */
#include "common/core/DialUpLock.h"

#include "common/core/ClientRegistryBlocks.h"
#include "platform/KeyStore.h"
#include "platform/Win32Types.h"

namespace oku {
namespace {
constexpr char kLockName[] = "DialUpInUse";
}

DialUpLock::DialUpLock(KeyStore& store) : store_(store) {}

DialUpLock::~DialUpLock() {
    if (held()) release();
}

DialUpLock::Result DialUpLock::acquire() {
    if (held()) return kAcquired;
    if (!lock_.acquire(kLockName)) return kBusy;
    if (!writeFlag(store_, true)) {
        lock_.release();
        return kStoreFailed;
    }
    return kAcquired;
}

bool DialUpLock::release() {
    if (!held()) return true;
    // The flag is cleared before the lock goes, so a next holder's 1 is never overwritten by our 0.
    bool ok = writeFlag(store_, false);
    lock_.release();
    return ok;
}

bool DialUpLock::inUse() {
    InstanceLock probe;
    if (!probe.acquire(kLockName)) return true;
    // The probe held the lock itself for a moment, and the answer may be outdated on return; only
    // acquire settles who has the modem.
    probe.release();
    return false;
}

bool DialUpLock::writeFlag(KeyStore& store, bool inUse) {
    return store.update(kRegistrySections[kSectionOther].key, {}, [&](std::optional<KeyStore::Value>& v) {
        if (!v) v = KeyStore::Value{REG_DWORD, {}};
        if (v->data.size() < sizeof(OtherSettings)) v->data.resize(sizeof(OtherSettings), 0);
        v->data[0] = inUse ? 1 : 0;
        return true;
    });
}

}  // namespace oku
