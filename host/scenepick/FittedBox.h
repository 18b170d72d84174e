// SPDX-License-Identifier: MIT
// FittedBox: the box that holds what a node's subtree draws, in the node's
// own frame (the one its children are drawn in, where the library's outline
// cube stands), built from the boxes the nodes declare (Knot::bounds), and
// the drawing of such a box as its twelve edges. Nothing is owned; matrices
// are read through the const accessors, so no node becomes watched.
#pragma once

#include <optional>

#include <scenepick/knot.h>

namespace scenepick {

// The subtree's box below node, children placed by node's translation x
// rotation x scale and each further level by its own, as the walk places
// them, down to Knot::kMaxDepth levels. Nodes that cannot tell what they draw
// (bounds() gives none) add nothing; nullopt when nothing in the subtree
// declares anything drawn.
std::optional<Box> fittedBox(const Knot &node);

// The box's twelve edges as lines, in the current frame and colour.
void drawBoxEdges(const Box &box);

} // namespace scenepick
