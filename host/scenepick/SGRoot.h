// SPDX-License-Identifier: MIT
// SGRoot: the root of a host's scene. It draws nothing of its own; its
// matrices place the whole scene in the viewing frame.
#pragma once

#include <scenepick/knot.h>

namespace scenepick {

class SGRoot : public Knot {
public:
    SGRoot() { setNodeType(SG_ROOT); }
    std::optional<Box> bounds() const override { return Box::nothing(); } // draws nothing
};

} // namespace scenepick
