// Test helper: a window of another program, found by its title, that keeps the messages it is sent
// and answers none of them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Endpoint.h"
#include "platform/ThreadSafety.h"

namespace oku::testing {

class WindowRecorder {
public:
    explicit WindowRecorder(std::string_view title) {
        endpoint_.open(title, [this](const WindowMessage& m) {
            MutexLock g(lock_);
            received_.push_back(m.msg);
            return int64_t(0);
        });
    }
    std::vector<uint32_t> Received() {
        MutexLock g(lock_);
        return received_;
    }

private:
    Mutex lock_;
    std::vector<uint32_t> received_ OKU_GUARDED_BY(lock_);
    Endpoint endpoint_;  // last: closed (its listener joined) before the list goes
};

}  // namespace oku::testing
