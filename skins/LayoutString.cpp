/*
 * Cuts a text at its commas into views, with no copying, and turns each into an int by a reader
 * that has no failure result, so bad input shows only as 0.
 */
#include "skins/LayoutString.h"

#include <climits>
#include <cstdint>

namespace oku::skin {

namespace {

int leadingInt(std::string_view f) {
    size_t i = 0;
    while (i < f.size() &&
           (f[i] == ' ' || f[i] == '\t' || f[i] == '\n' || f[i] == '\r' || f[i] == '\v' || f[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
    int64_t v = 0;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
        v = v * 10 + (f[i] - '0');
        // The cap is one above INT_MAX so that "-2147483648" still negates to exactly INT_MIN;
        // without a sign, the check below lowers it to INT_MAX.
        if (v > int64_t(INT_MAX) + 1) v = int64_t(INT_MAX) + 1;  // stays clamped; no overflow
    }
    if (negative) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

std::array<int, 4> parseLayout(std::string_view text) {
    std::array<int, 4> out{0, 0, 0, 0};
    size_t start = 0;
    // A trailing comma leaves start equal to the size, where substr still gives an empty view:
    // "7," reads 7, 0, 0, 0.
    for (int field = 0; field < 4 && start <= text.size(); ++field) {
        size_t comma = text.find(',', start);
        std::string_view f = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        out[field] = leadingInt(f);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace oku::skin
