// The remote-connection library's entry point: the caller hands over its window and a recorder's
// address (dotted IPv4 text); the library takes it from there. The caller uses no result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

extern "C" {
// `window`: the caller's window handle (its message endpoint). Returns 1 when the address is a dotted
// IPv4 address, else 0 (nothing is opened).
int KvROpen(uint32_t window, const char* address);
}

namespace oku::kvremote {
// Who hears of each accepted open (tests); empty to stop. Called on the caller's thread.
void setOpenObserver(std::function<void(uint32_t window, const std::string& address)> observer);
}  // namespace oku::kvremote
