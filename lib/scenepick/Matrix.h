// <scenepick/Matrix.h> in the build tree; installed, the header itself sits
// in include/scenepick/.
#pragma once

#include "../Matrix.h" // IWYU pragma: export
