// ClientSkin's string table, for the library's own lookups.
#pragma once

namespace oku::skin {

// The UTF-8 text of string `id`, or null when the skin has none.
const char* clientString(int id);

}  // namespace oku::skin
