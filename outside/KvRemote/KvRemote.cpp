/*
 * Checks that an address is dotted IPv4 text, logs the request and passes an accepted one to the
 * registered observer.
 */
#include "outside/KvRemote/KvRemote.h"

#include <arpa/inet.h>

#include <mutex>

#include "platform/Log.h"

namespace {
std::mutex g_lock;
std::function<void(uint32_t, const std::string&)> g_observer;
}  // namespace

extern "C" int KvROpen(uint32_t window, const char* address) {
    in_addr parsed{};
    if (!address || ::inet_pton(AF_INET, address, &parsed) != 1) {
        OKU_LOG_INFO("client", "remote open: not an IPv4 address");
        return 0;
    }
    OKU_LOG_INFO("client", "remote open of %s for window %u", address, window);
    // Copied under the lock and called after its release, so an observer may call setOpenObserver
    // itself without a deadlock.
    std::function<void(uint32_t, const std::string&)> observer;
    {
        std::lock_guard g(g_lock);
        observer = g_observer;
    }
    if (observer) observer(window, address);
    return 1;
}

namespace oku::kvremote {
void setOpenObserver(std::function<void(uint32_t, const std::string&)> observer) {
    std::lock_guard g(g_lock);
    g_observer = std::move(observer);
}
}  // namespace oku::kvremote
