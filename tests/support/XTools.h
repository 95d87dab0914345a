#pragma once

// What the tests ask of the X server directly, as a person's desktop would:
// the pixels a window shows, and the window manager's request to close it.

#include "platform/graphics/Image.h"

#include <cstdint>

namespace testsupport {

// The window's pixels as the X server holds them (null when it cannot be read).
gfx::ImagePtr grabWindow(std::uint64_t window);
// Sends the window the close request a window manager sends for its close
// button; false when it could not (no display, or the window is gone).
bool requestClose(std::uint64_t window);

} // namespace testsupport
