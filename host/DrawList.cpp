// SPDX-License-Identifier: MIT
#include <scenepick/DrawList.h>

#include <optional>

#include <scenepick/FittedBox.h>
#include <scenepick/Visit.h>

namespace scenepick {

namespace {

// The cube the walk outlines with: edge 1.1 about the frame's origin.
constexpr Box kOutlineCube{{-0.55, -0.55, -0.55}, {0.55, 0.55, 0.55}};

// What node's walk places its children by.
Matrix placing(const Knot &node) {
    return Matrix::load(node.getTranslation()) * Matrix::load(node.getRotation()) *
           Matrix::load(node.getScale());
}

// Where the walk stands at one level: the node, the frame it draws in, and
// whether it lies below the selected or inside the hovered node.
struct Level {
    const Knot *node;
    Matrix frame;
    bool outlined;
    bool hovered;
};

} // namespace

DrawList drawList(const Knot &root, const double *view, int selected, int hovered) {
    DrawList list;
    std::vector<Level> levels; // From the root to the node being entered.
    std::vector<DrawBox> fitted;
    const auto fit = [&fitted](DrawBox::Kind kind, const Knot &node, const Matrix &frame) {
        if (const std::optional<Box> box = fittedBox(node)) {
            fitted.push_back({kind, frame * placing(node), *box});
        }
    };
    visitSubtree(
        root,
        [&](const Knot &node, int) {
            Level here{&node, view != nullptr ? Matrix::load(view) : Matrix::identity(), false,
                       node.getID() == hovered};
            if (!levels.empty()) {
                // The walk draws each child under its parent's placing, with
                // an outline cube first below the selected node.
                const Level &parent = levels.back();
                here.frame = parent.frame * placing(*parent.node);
                here.outlined = parent.outlined || parent.node->getID() == selected;
                here.hovered = here.hovered || parent.hovered;
                if (here.outlined) {
                    list.boxes.push_back({DrawBox::Cube, here.frame, kOutlineCube});
                }
            }
            if (node.getID() == selected) {
                fit(DrawBox::Selected, node, here.frame);
            }
            if (node.getID() == hovered) {
                fit(DrawBox::Hovered, node, here.frame);
            }
            list.items.push_back({&node, here.frame, here.outlined, here.hovered});
            levels.push_back(here);
            return true;
        },
        [&](const Knot &, int) { levels.pop_back(); });
    list.boxes.insert(list.boxes.end(), fitted.begin(), fitted.end());
    return list;
}

} // namespace scenepick
