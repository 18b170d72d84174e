// SPDX-License-Identifier: MIT
#include <scenepick/FittedBox.h>

#include <vector>

#include <scenepick/Matrix.h>
#include <scenepick/Visit.h>
#include <scenepick/scenepick_gl.h>

namespace scenepick {

namespace {

// What node's walk places its children by.
Matrix placing(const Knot &node) {
    return Matrix::load(node.getTranslation()) * Matrix::load(node.getRotation()) *
           Matrix::load(node.getScale());
}

} // namespace

std::optional<Box> fittedBox(const Knot &node) {
    // Each level gathers what its children draw in its own frame and hands
    // the whole, carried by its placing, to the level above.
    std::vector<Box> inside;
    Box result = Box::nothing();
    visitSubtree(
        node,
        [&](const Knot &k, int depth) {
            if (depth > 0) {
                // A child draws its own shape in its parent's frame.
                if (const std::optional<Box> own = k.bounds()) {
                    inside.back().add(*own);
                }
                if (k.getChildCount() == 0) {
                    return false;
                }
            }
            inside.push_back(Box::nothing());
            return true;
        },
        [&](const Knot &k, int depth) {
            const Box mine = inside.back();
            inside.pop_back();
            if (depth == 0) {
                result = mine;
            } else {
                inside.back().add(mine.through(placing(k).data()));
            }
        });
    if (result.empty()) {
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
