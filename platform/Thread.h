// Names for the suite's threads, as debuggers, top -H and sanitizer reports show them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace oku {

// Names the calling thread; names longer than 15 bytes are cut (the kernel's limit).
void setThreadName(std::string_view name);

// A std::thread that names itself before running `fn`.
template <typename Fn, typename... Args>
std::thread startThread(std::string_view name, Fn&& fn, Args&&... args) {
    return std::thread([n = std::string(name), f = std::forward<Fn>(fn)](auto&&... a) mutable {
        setThreadName(n);
        std::invoke(f, std::forward<decltype(a)>(a)...);
    }, std::forward<Args>(args)...);
}

}  // namespace oku
