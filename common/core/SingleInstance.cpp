/*
 * Takes the named lock, or on failure posts WM_SHOW_RUNNING to the titled window and returns
 * false.
 */
#include "common/core/SingleInstance.h"

#include "platform/Endpoint.h"
#include "platform/InstanceLock.h"

namespace oku {

bool ClaimSingleInstance(InstanceLock& lock, const std::string& name, std::string_view title) {
    if (lock.acquire(name)) return true;
    Endpoint::postTo(title, WM_SHOW_RUNNING, 0, 0);
    return false;
}

}  // namespace oku
