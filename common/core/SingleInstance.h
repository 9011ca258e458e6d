// One running copy of a program: the first start holds an instance lock for its whole run; a later
// start asks the running copy's window to come forward (restored when minimised, activated) and ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Win32Types.h"

namespace oku {

class InstanceLock;

// Posted by a second start to the running copy's window (wParam 0, lParam 0).
inline constexpr uint32_t WM_SHOW_RUNNING = WM_USER + 1900;

// True when `lock` now holds `name`: this is the only copy. Otherwise the window titled `title`, when
// there is one, is asked to come forward, and the result is false.
bool ClaimSingleInstance(InstanceLock& lock, const std::string& name, std::string_view title);

}  // namespace oku
