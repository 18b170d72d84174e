// SPDX-License-Identifier: MIT
// The flat "Camera.h" that hosts written before <scenepick/Camera.h> include.
#pragma once

#include <scenepick/Camera.h> // IWYU pragma: export
