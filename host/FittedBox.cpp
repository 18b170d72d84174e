#include <scenepick/FittedBox.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <scenepick/Matrix.h>
#include <scenepick/scenepick_gl.h>

namespace scenepick {

namespace {

bool holdsSomething(const Box &b) {
    return b.lo[0] <= b.hi[0] && b.lo[1] <= b.hi[1] && b.lo[2] <= b.hi[2];
}

void grow(Box &into, const Box &b) {
    if (!holdsSomething(b)) {
        return;
    }
    for (int a = 0; a < 3; ++a) {
        into.lo[a] = std::min(into.lo[a], b.lo[a]);
        into.hi[a] = std::max(into.hi[a], b.hi[a]);
    }
}

// What node's walk places its children by.
Matrix placing(const Knot &node) {
    return Matrix::load(node.getTranslation()) * Matrix::load(node.getRotation()) *
           Matrix::load(node.getScale());
}

} // namespace

Box carried(const Box &box, const double *m) {
    Box out = Box::nothing();
    if (!holdsSomething(box)) {
        return out;
    }
    const Matrix by = Matrix::load(m);
    for (int k = 0; k < 8; ++k) {
        const double p[3] = {(k & 1) != 0 ? box.hi[0] : box.lo[0],
                             (k & 2) != 0 ? box.hi[1] : box.lo[1],
                             (k & 4) != 0 ? box.hi[2] : box.lo[2]};
        double q[3];
        by.transformPoint(p, q);
        grow(out, Box{{q[0], q[1], q[2]}, {q[0], q[1], q[2]}});
    }
    return out;
}

std::optional<Box> fittedBox(const Knot &node) {
    // Depth first without recursion, so a tree as deep as the walk goes
    // costs no stack: each level gathers its children's boxes in its own
    // frame and hands the whole, carried by its placing, to the level above.
    struct Level {
        const Knot *node;
        std::size_t next;
        Box inside; // What its children draw, in its own frame.
    };
    std::vector<Level> levels{{&node, 0, Box::nothing()}};
    Box result = Box::nothing();
    while (!levels.empty()) {
        Level &at = levels.back();
        if (at.next < at.node->getChildCount() &&
            levels.size() <= static_cast<std::size_t>(Knot::kMaxDepth)) {
            const Knot *c = at.node->getChild(at.next++);
            // A child draws its own shape in this level's frame.
            if (const std::optional<Box> own = c->bounds()) {
                grow(at.inside, *own);
            }
            if (c->getChildCount() != 0) {
                levels.push_back({c, 0, Box::nothing()});
            }
            continue;
        }
        const Level done = at;
        levels.pop_back();
        if (levels.empty()) {
            result = done.inside;
        } else {
            grow(levels.back().inside, carried(done.inside, placing(*done.node).data()));
        }
    }
    if (!holdsSomething(result)) {
        return std::nullopt;
    }
    return result;
}

void drawBoxEdges(const Box &b) {
    // Corner k has x from bit 0, y from bit 1, z from bit 2; each edge joins
    // two corners that differ in one bit.
    glBegin(GL_LINES);
    for (int k = 0; k < 8; ++k) {
        for (int bit = 1; bit < 8; bit <<= 1) {
            if ((k & bit) != 0) {
                continue;
            }
            for (const int c : {k, k | bit}) {
                glVertex3d((c & 1) != 0 ? b.hi[0] : b.lo[0], (c & 2) != 0 ? b.hi[1] : b.lo[1],
                           (c & 4) != 0 ? b.hi[2] : b.lo[2]);
            }
        }
    }
    glEnd();
}

} // namespace scenepick
