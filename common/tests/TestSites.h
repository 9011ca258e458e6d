// Test helper: fills one site row.
#pragma once

#include <cstring>

#include "common/core/ClientRegistryBlocks.h"

namespace oku::testing {

inline void setSite(SiteRecord& r, uint8_t type, const char* name, const char* address, uint16_t port) {
    r.type = type;
    std::strncpy(r.name, name, sizeof r.name - 1);
    std::strncpy(r.address, address, sizeof r.address - 1);
    r.port = port;
}

}  // namespace oku::testing
