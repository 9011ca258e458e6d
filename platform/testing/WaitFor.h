// Test helper: polls a condition until it holds or a deadline passes. Deadlines are generous because
// sanitizer builds on loaded machines run several times slower.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace oku::testing {

inline bool waitFor(const std::function<bool()>& done, int ms = 15000, int pollMs = 2) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

}  // namespace oku::testing
