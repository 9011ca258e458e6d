// Test helper: a FIFO for readers that must never wait on one. returnsPromptly runs a call on its
// own thread; when it has not returned by the deadline, the FIFO is opened for writing (and closed)
// until the call is done, so a reader stuck on it gets its end of file and the test fails instead of
// hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace oku::testing {

inline bool makeFifo(const std::filesystem::path& p) {
    return ::mkfifo(p.c_str(), 0600) == 0;
}

inline bool returnsPromptly(const std::filesystem::path& fifo, std::function<void()> call, int ms = 10000) {
    auto done = std::async(std::launch::async, std::move(call));
    if (done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready) {
        done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    done.get();
    return false;
}

}  // namespace oku::testing
