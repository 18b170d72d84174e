// SPDX-License-Identifier: MIT
// SGTransform: a group whose translation, rotation and scale place its
// children. Picking a geometry child yields the node that holds it, so a
// transform above a geometry is what the user moves.
#pragma once

#include <scenepick/knot.h>

namespace scenepick {

class SGTransform : public Knot {
public:
    SGTransform() { setNodeType(SG_TRANSFORM); }
    std::optional<Box> bounds() const override { return Box::nothing(); } // draws nothing
};

} // namespace scenepick
