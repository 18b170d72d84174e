// SPDX-License-Identifier: MIT
// The bounding volume hierarchy that meshes and the geometry pick's copy of
// a tree are searched through: a binary tree of single-precision boxes over
// numbered boxes, split at the median along the widest spread of their
// centres. Internal to the library.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <scenepick/PickShapes.h>

namespace scenepick {

// Fills nodes (the root first, a node's two children side by side) and
// order (the box numbers, leaf by leaf) over boxes, each lo x, y, z then hi.
void buildHierarchy(const std::vector<std::array<float, 6>> &boxes,
                    std::vector<PickMesh::Node> &nodes, std::vector<std::uint32_t> &order);

} // namespace scenepick
