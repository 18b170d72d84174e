// SPDX-License-Identifier: MIT
// The flat "scenepick_gl.h" that hosts written before <scenepick/scenepick_gl.h> include.
#pragma once

#include <scenepick/scenepick_gl.h> // IWYU pragma: export
