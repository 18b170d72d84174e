// SPDX-License-Identifier: MIT
#include <scenepick/InstancePath.h>

#include <algorithm>
#include <utility>

namespace scenepick {

namespace {

// Whether `parent` still lists `child`.
bool lists(const Knot &parent, const Knot *child) {
    for (std::size_t i = 0; i < parent.getChildCount(); ++i) {
        if (parent.getChild(i) == child) {
            return true;
        }
    }
    return false;
}

} // namespace

InstancePath InstancePath::byParentLinks(const Knot &node) {
    InstancePath path;
    path.leaf = node.getID();
    for (const Knot *p = node.getParent();
         p != nullptr && path.up.size() < static_cast<std::size_t>(Knot::kMaxDepth);
         p = p->getParent()) {
        path.up.push_back(p->getID());
    }
    std::reverse(path.up.begin(), path.up.end());
    return path;
}

std::vector<InstancePath> InstancePath::allOf(const Knot &node) {
    // Depth first up the parents, each partial path held innermost first;
    // the first parent of each node is its parent link, so the first path
    // found is the one by the parent links.
    struct Partial {
        const Knot *top;
        std::vector<int> up; // Innermost first.
    };
    std::vector<InstancePath> found;
    std::vector<Partial> pending{{&node, {}}};
    while (!pending.empty() && found.size() < kMostPaths) {
        Partial at = std::move(pending.back());
        pending.pop_back();
        const std::vector<Knot *> parents = at.top->getParents();
        if (parents.empty() || at.up.size() >= static_cast<std::size_t>(Knot::kMaxDepth)) {
            InstancePath path;
            path.leaf = node.getID();
            path.up.assign(at.up.rbegin(), at.up.rend());
            found.push_back(std::move(path));
            continue;
        }
        for (std::size_t i = parents.size(); i-- > 0;) {
            Partial next{parents[i], at.up};
            next.up.push_back(parents[i]->getID());
            pending.push_back(std::move(next));
        }
    }
    return found;
}

std::vector<Knot *> InstancePath::ancestors() const {
    const Knot *node = Knot::getNode(leaf);
    if (node == nullptr) {
        return {};
    }
    std::vector<Knot *> nodes;
    nodes.reserve(up.size());
    for (int id : up) {
        nodes.push_back(Knot::getNode(id));
    }
    // The path as it stands: every node alive, each listing the next.
    bool holds = true;
    for (std::size_t i = 0; holds && i < nodes.size(); ++i) {
        const Knot *below = i + 1 < nodes.size() ? nodes[i + 1] : node;
        holds = nodes[i] != nullptr && lists(*nodes[i], below);
    }
    if (!holds) {
        return byParentLinks(*node).ancestors();
    }
    return nodes;
}

std::vector<int> InstancePath::namesAbove() const {
    const std::vector<Knot *> nodes = ancestors();
    std::vector<int> names;
    for (std::size_t i = nodes.size(); i-- > 0;) {
        const Knot *below = i + 1 < nodes.size() ? nodes[i + 1] : Knot::getNode(leaf);
        if (below != nullptr && below->getNodeType() == SG_GEOMETRY) {
            names.push_back(nodes[i]->getID());
        }
    }
    return names;
}

} // namespace scenepick
