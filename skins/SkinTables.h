// Helpers for the skin libraries' own tables (not for programs).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "skins/SkinData.h"

// clang before 15 refuses a consteval call made inside another consteval function; the tables are
// constexpr variables, so constexpr still sorts and checks them at compile time.
#if defined(__clang__) && __clang_major__ < 15
#define OKU_SKIN_CONSTEVAL constexpr
#else
#define OKU_SKIN_CONSTEVAL consteval
#endif

namespace oku::skin {

// Joins string tables into one array sorted by number, at compile time; a number given twice stops the
// build.
template <size_t A, size_t B>
OKU_SKIN_CONSTEVAL std::array<StringEntry, A + B> joinStrings(const StringEntry (&a)[A], const StringEntry (&b)[B]) {
    std::array<StringEntry, A + B> out{};
    size_t n = 0;
    for (const auto& e : a) out[n++] = e;
    for (const auto& e : b) out[n++] = e;
    std::sort(out.begin(), out.end(), [](const StringEntry& x, const StringEntry& y) { return x.id < y.id; });
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i - 1].id == out[i].id) throw "string number given twice";
    return out;
}

template <size_t A>
OKU_SKIN_CONSTEVAL std::array<StringEntry, A> sortStrings(const StringEntry (&a)[A]) {
    const StringEntry none[1] = {{-1, ""}};
    auto joined = joinStrings(a, none);
    std::array<StringEntry, A> out{};
    for (size_t i = 0; i < A; ++i) out[i] = joined[i + 1];
    return out;
}

// A rectangle of a coordinate table: its number inside its array, then x, y, width, height.
struct RectValue {
    int index;
    int x, y, w, h;
};

// Stores rectangles into an int array, four ints each.
template <size_t N, size_t M>
void storeRects(int (&array)[N], const RectValue (&values)[M]) {
    static_assert(N % 4 == 0);
    for (const auto& r : values) {
        if (r.index < 0 || size_t(r.index) >= N / 4) continue;
        int* p = array + 4 * r.index;
        p[0] = r.x;
        p[1] = r.y;
        p[2] = r.w;
        p[3] = r.h;
    }
}

// The text of a string number in a sorted table, or null.
template <size_t N>
const char* findString(const std::array<StringEntry, N>& table, int id) {
    auto it = std::lower_bound(table.begin(), table.end(), id,
                               [](const StringEntry& e, int v) { return e.id < v; });
    return it != table.end() && it->id == id ? it->text : nullptr;
}

}  // namespace oku::skin
