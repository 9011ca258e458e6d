// Tests' measure of a tone in 8 kHz samples.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "outside/sound/GsmBlock.h"

namespace oku::sound::testing {

inline constexpr double kPi = 3.14159265358979323846;

// The strength of `hz` in the samples (Goertzel).
inline double Power(const int16_t* s, size_t count, double hz) {
    const double k = 2 * std::cos(2 * kPi * hz / kSampleRate);
    double a = 0, b = 0;
    for (size_t i = 0; i < count; ++i) {
        const double c = s[i] + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

// The samples are a tone of 1 kHz: far stronger there than at its neighbours (50 times each).
inline bool IsKiloHertz(const int16_t* s, size_t count) {
    const double at = Power(s, count, 1000);
    for (double other : {500.0, 750.0, 1250.0, 2000.0})
        if (!(at > 50 * Power(s, count, other))) return false;
    return true;
}

}  // namespace oku::sound::testing
