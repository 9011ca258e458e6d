// One running instance per name (in place of a named mutex): an flock on a file in the runtime folder,
// released by the system when the holder ends, however it ends.
#pragma once

#include <string>

namespace oku {

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object now holds the lock; false when another holder has it.
    bool acquire(const std::string& name);
    // Waits up to `timeoutMs` for the lock.
    bool acquireWait(const std::string& name, int timeoutMs);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace oku
