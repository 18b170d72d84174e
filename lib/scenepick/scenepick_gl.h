// <scenepick/scenepick_gl.h> in the build tree; installed, the header itself sits
// in include/scenepick/.
#pragma once

#include "../scenepick_gl.h" // IWYU pragma: export
