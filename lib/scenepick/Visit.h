// SPDX-License-Identifier: MIT
// visitSubtree: the one depth-first walk over a node's subtree for code
// outside the drawing walk (outlines, fitted boxes, outliners, tables). It
// goes in the walk's order, as deep as the walk goes (Knot::kMaxDepth levels
// below the top) and through each listing of a shared child, as the walk
// draws it; iterative, so no tree is too deep for the call stack.
#pragma once

#include <cstddef>
#include <vector>

#include <scenepick/knot.h>

namespace scenepick {

// enter(node, depth) first on each node, depth 0 for top; when it returns
// false the node's children are passed over and leave is not called for
// it. Otherwise leave(node, depth) once its children are done.
template <typename Enter, typename Leave>
void visitSubtree(const Knot &top, Enter &&enter, Leave &&leave) {
    struct Level {
        const Knot *node;
        std::size_t next; // Child to go on with.
    };
    if (!enter(top, 0)) {
        return;
    }
    std::vector<Level> levels{{&top, 0}};
    while (!levels.empty()) {
        Level &at = levels.back();
        const int depth = static_cast<int>(levels.size()) - 1;
        if (at.next < at.node->getChildCount() && depth + 1 <= Knot::kMaxDepth) {
            const Knot *c = at.node->getChild(at.next++);
            if (c != nullptr && enter(*c, depth + 1)) {
                levels.push_back({c, 0});
            }
            continue;
        }
        leave(*at.node, depth);
        levels.pop_back();
    }
}

// The same with nothing to do on the way back.
template <typename Enter> void visitSubtree(const Knot &top, Enter &&enter) {
    visitSubtree(top, enter, [](const Knot &, int) {});
}

} // namespace scenepick
