// SPDX-License-Identifier: MIT
// The flat "Selection.h" that hosts written before <scenepick/Selection.h> include.
#pragma once

#include <scenepick/Selection.h> // IWYU pragma: export
