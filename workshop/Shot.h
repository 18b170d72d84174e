// SPDX-License-Identifier: MIT
// A shot of the workshop's window: the back buffer as the frame just drawn
// left it, read before the swap, written as an RGB PNG through the host
// layer's FileReplacer, so a write that fails leaves what was at path alone.
#pragma once

#include <string>

#include <scenepick/Problem.h>

namespace workshop {

// width and height: the framebuffer's, pixels.
scenepick::Problem writeWindowShot(int width, int height, const std::string &path);

} // namespace workshop
