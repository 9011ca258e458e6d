// The display window that owns the screen, shared by every program of this user: a 4-byte file in the
// runtime folder, replaced whole on each change so that a reader never sees half a value.
#pragma once

#include <cstdint>

namespace oku::display {

// 0 when none was recorded (or the record is unreadable or not ours).
uint32_t readActiveWindow();
bool writeActiveWindow(uint32_t handle);
// IsWindow: whether a window handle still names a live window of this user.
bool windowExists(uint32_t handle);

}  // namespace oku::display
