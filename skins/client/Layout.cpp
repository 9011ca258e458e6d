/*
 * Looks up a numbered layout string and has it parsed into four ints for the caller.
 */
#include "skins/LayoutString.h"
#include "skins/client/ClientLayout.h"
#include "skins/client/ClientStrings.h"

extern "C" void Get_SPosition(unsigned int id, int* out) {
    if (!out) return;
    // Numbers above 0x7fffffff would not fit the int parameter, so they count as having no string.
    const char* text = id <= 0x7fffffffu ? oku::skin::clientString(static_cast<int>(id)) : nullptr;
    auto v = oku::skin::parseLayout(text ? text : "");
    for (int i = 0; i < 4; ++i) out[i] = v[i];
}
