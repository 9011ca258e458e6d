// Zeroed arrays from calloc: large ones are fresh pages the kernel zeroes when first touched, so a
// buffer costs no time and no memory before it is used.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace oku {

struct FreeWithFree {
    void operator()(void* p) const { std::free(p); }
};

template <typename T>
using ZeroedBuffer = std::unique_ptr<T[], FreeWithFree>;

// `n` zeroed elements; null when memory is short.
template <typename T>
ZeroedBuffer<T> makeZeroed(size_t n) {
    static_assert(std::is_trivial_v<T>, "a zeroed buffer holds plain values");
    return ZeroedBuffer<T>(static_cast<T*>(std::calloc(n, sizeof(T))));
}

}  // namespace oku
