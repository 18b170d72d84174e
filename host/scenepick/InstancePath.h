// SPDX-License-Identifier: MIT
// InstancePath: which instance of a node is meant when the node is listed
// under several parents and so drawn once under each. It holds the
// identities of the node's ancestors on one path the walk takes, root
// first, so a path never dangles: once a node on it is destroyed or a link
// on it removed, it stands for the path by the parent links instead.
#pragma once

#include <cstddef>
#include <vector>

#include <scenepick/knot.h>

namespace scenepick {

class InstancePath {
public:
    // At most this many paths are told apart; past them, the rest of a
    // densely instanced node's paths are not looked at.
    static constexpr std::size_t kMostPaths = 64;

    InstancePath() = default;

    // The path by the parent links (Knot::getParent), the instance a host
    // gets where nothing tells them apart.
    static InstancePath byParentLinks(const Knot &node);
    // Every path from a node with no parent down to node, the one by the
    // parent links first, at most kMostPaths of them.
    static std::vector<InstancePath> allOf(const Knot &node);

    // The node this is a path to; Knot::kNoSelection for none.
    int node() const { return leaf; }
    // Its ancestors on the path, root first, as they are now.
    std::vector<Knot *> ancestors() const;
    // The identities the walk has on the name stack while it draws the
    // node's geometry on this path, above the node's own, innermost first:
    // each ancestor whose child on the path is a geometry node.
    std::vector<int> namesAbove() const;

private:
    int leaf = Knot::kNoSelection; // The node's identity.
    std::vector<int> up;           // Its ancestors' identities, root first.
};

} // namespace scenepick
