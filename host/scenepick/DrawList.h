// SPDX-License-Identifier: MIT
// DrawList: what a frame of the scene draws, for a renderer that keeps no
// OpenGL matrix state (a core-profile or any shader-based host). Built on
// the processor from the tree, the view and the selected and hovered
// nodes, in the drawing walk's order and with its composition (each
// node's own shape under the view and the translation x rotation x scale
// of every ancestor, as Knot::traversal places it), down to the walk's
// depth limit. It makes no OpenGL call and changes no node; matrices are
// read through the const accessors, so no node becomes watched.
//
// The list refers to the nodes (not owned) and is valid until the tree
// changes: a host builds one per frame.
#pragma once

#include <vector>

#include <scenepick/Matrix.h>
#include <scenepick/knot.h>

namespace scenepick {

// One node reached by the walk, once for each listing it is reached
// through (an instance).
struct DrawItem {
    const Knot *node; // Not owned.
    Matrix modelView; // The frame the node draws its own shape in.
    bool outlined;    // Below the selected node: the walk draws it outlined.
    bool hovered;     // The hovered node or below it.
};

// A box drawn as its twelve edges in a frame, over the scene.
struct DrawBox {
    enum Kind {
        Cube,     // The library's outline cube (drawOutlineCube), edge 1.1 about the origin,
                  // where the walk draws one: in each frame below the selected node.
        Selected, // The box fitted to the selected node's subtree (FittedBox.h).
        Hovered,  // The box fitted to the hovered node's subtree.
    } kind;
    Matrix modelView; // The frame the box is given in.
    Box box;
};

struct DrawList {
    std::vector<DrawItem> items; // In the walk's order.
    std::vector<DrawBox> boxes;  // Cubes in the walk's order, then the fitted boxes.
};

// The list for root walked under view (16 column-major values; null for
// the identity), with `selected` outlined and `hovered` marked
// (Knot::kNoSelection for neither). A fitted box is given for each
// instance of the selected and the hovered node whose subtree declares
// something drawn (Knot::bounds); none otherwise.
DrawList drawList(const Knot &root, const double *view, int selected, int hovered);

} // namespace scenepick
