// <scenepick/knot.h> in the build tree; installed, the header itself sits
// in include/scenepick/.
#pragma once

#include "../knot.h" // IWYU pragma: export
