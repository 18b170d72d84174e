// <scenepick/Selection.h> in the build tree; installed, the header itself sits
// in include/scenepick/.
#pragma once

#include "../Selection.h" // IWYU pragma: export
