// Fuzzes what a recorder parses from a configuration change request, and the client's loading of the
// sections from log-in replies and refreshes: no input may crash, and a request that parses must build
// back to the same bytes.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/core/ConfigChangeRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    auto change = std::make_unique<oku::ConfigChange>();
    if (oku::ParseConfigChangeRequest(in, *change)) {
        auto again = oku::BuildConfigChangeRequest(change->config, change->sections, change->flags);
        if (again.size() != size + 4 || std::memcmp(again.data() + 4, data, size) != 0) std::abort();
    }
    auto cfg = std::make_unique<oku::RecorderConfig>();
    cfg->LoadFromLoginReply(in);
    cfg->LoadFromRefresh(in);
    return 0;
}
