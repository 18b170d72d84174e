// SPDX-License-Identifier: MIT
// The flat "knot.h" that hosts written before <scenepick/knot.h> include.
#pragma once

#include <scenepick/knot.h> // IWYU pragma: export
