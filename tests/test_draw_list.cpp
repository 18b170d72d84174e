// SPDX-License-Identifier: MIT
// The draw list a shader-based host renders from: each node in the order the
// drawing walk reaches it, the matrix the walk draws it with, whether the
// walk outlines it, and the outline cubes and fitted boxes, all checked
// against what the walk itself does on a compatibility context.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include <scenepick/DrawList.h>
#include <scenepick/FittedBox.h>
#include <scenepick/Geometry.h>
#include <scenepick/Matrix.h>

using namespace scenepick; // the host layer

namespace {

using testing_gl::GLTest;

// A node that notes how the walk reaches it: with which s and under which
// model-view.
struct Seen {
    const Knot *node;
    int s;
    Matrix modelView;
};

class Probe : public Knot {
public:
    explicit Probe(std::vector<Seen> &log) : log(log) {}
    int traversal(int s) override {
        Matrix m;
        glGetDoublev(GL_MODELVIEW_MATRIX, m.data());
        log.push_back({this, s, m});
        return Knot::traversal(s);
    }
    std::optional<Box> bounds() const override { return Box::nothing(); }

private:
    std::vector<Seen> &log;
};

// The largest difference between two matrices, against their size: the walk's
// matrices are OpenGL's, in single precision.
double difference(const Matrix &a, const Matrix &b) {
    double worst = 0.0;
    for (std::size_t i = 0; i < 16; ++i) {
        worst = std::fmax(worst, std::fabs(a[i] - b[i]) / (1.0 + std::fabs(b[i])));
    }
    return worst;
}

// A root, a turned and moved arm with a scaled forearm holding a cube, and a
// hand listed both under the root and under the forearm (two instances).
class DrawListTest : public GLTest {
protected:
    DrawListTest() {
        root.addChild(&arm);
        arm.addChild(&forearm);
        forearm.addChild(&cube);
        forearm.addChild(&hand);
        root.addChild(&hand);
        arm.setTranslation(Matrix::translation(1.0, 2.0, -3.0).data());
        arm.setRotation(Matrix::turn(30.0, 0.0, 0.0, 1.0).data());
        forearm.setTranslation(Matrix::translation(0.0, 1.5, 0.0).data());
        forearm.setScale(Matrix::scaling(2.0, 1.0, 0.5).data());
        hand.setRotation(Matrix::turn(-45.0, 1.0, 0.0, 0.0).data());
    }

    std::vector<Seen> walked;
    Probe root{walked}, arm{walked}, forearm{walked}, hand{walked};
    SGCube cube{1.0, Colour{0.8f, 0.5f, 0.1f}};
    const Matrix view = Matrix::translation(0.25, -0.5, -8.0) * Matrix::turn(20.0, 0.0, 1.0, 0.0);
};

TEST_F(DrawListTest, ItemsFollowTheWalksOrderMatricesAndOutline) {
    struct Case {
        const char *name;
        const Knot *selected; // null for none
    } const cases[] = {
        {"nothing selected", nullptr},
        {"the arm", &arm},
        {"the forearm", &forearm},
        {"the root", &root},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int s = c.selected != nullptr ? c.selected->getID() : Knot::kNoSelection;
        walked.clear();
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(view.data());
        root.traversal(s);
        // The cube is no probe: its place is its parent's children's frame.
        const DrawList list = drawList(root, view.data(), s, Knot::kNoSelection);
        std::vector<const DrawItem *> probes;
        for (const DrawItem &item : list.items) {
            if (item.node != &cube) {
                probes.push_back(&item);
            }
        }
        ASSERT_EQ(probes.size(), walked.size());
        for (std::size_t i = 0; i < walked.size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            EXPECT_EQ(probes[i]->node, walked[i].node);
            EXPECT_EQ(probes[i]->outlined, walked[i].s == Knot::kInsideOutline);
            EXPECT_LT(difference(probes[i]->modelView, walked[i].modelView), 1e-6);
            EXPECT_FALSE(probes[i]->hovered);
        }
        // One cube in the frame of each outlined node, as the walk draws it.
        std::size_t cubes = 0;
        for (const DrawBox &b : list.boxes) {
            if (b.kind == DrawBox::Cube) {
                ASSERT_LT(cubes, list.items.size());
                while (!list.items[cubes].outlined) {
                    ++cubes;
                }
                EXPECT_EQ(b.modelView, list.items[cubes].modelView);
                EXPECT_DOUBLE_EQ(b.box.hi[0] - b.box.lo[0], 1.1);
                ++cubes;
            }
        }
        EXPECT_NO_GL_ERROR();
    }
}

TEST_F(DrawListTest, TheHoveredSubtreeIsMarkedAndBothNodesGetTheirFittedBoxes) {
    const DrawList list = drawList(root, view.data(), forearm.getID(), arm.getID());
    // In the walk's order: root, arm, forearm, cube, the hand under the
    // forearm (hovered with the arm), the hand under the root (not).
    const struct {
        const Knot *node;
        bool hovered;
    } expected[] = {{&root, false}, {&arm, true},  {&forearm, true},
                    {&cube, true},  {&hand, true}, {&hand, false}};
    ASSERT_EQ(list.items.size(), std::size(expected));
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(list.items[i].node, expected[i].node);
        EXPECT_EQ(list.items[i].hovered, expected[i].hovered);
    }
    // Each box in its node's children's frame, as fitted there.
    const struct {
        DrawBox::Kind kind;
        const Knot *node;
        std::size_t item;
    } fits[] = {{DrawBox::Selected, &forearm, 2}, {DrawBox::Hovered, &arm, 1}};
    for (const auto &f : fits) {
        SCOPED_TRACE(f.kind);
        const auto box = std::find_if(list.boxes.begin(), list.boxes.end(),
                                      [&](const DrawBox &b) { return b.kind == f.kind; });
        ASSERT_NE(box, list.boxes.end());
        EXPECT_EQ(std::count_if(list.boxes.begin(), list.boxes.end(),
                                [&](const DrawBox &b) { return b.kind == f.kind; }),
                  1);
        const Matrix placing = Matrix::load(f.node->getTranslation()) *
                               Matrix::load(f.node->getRotation()) *
                               Matrix::load(f.node->getScale());
        EXPECT_EQ(box->modelView, list.items[f.item].modelView * placing);
        const std::optional<Box> fitted = fittedBox(*f.node);
        ASSERT_TRUE(fitted);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(box->box.lo[j], fitted->lo[j]);
            EXPECT_EQ(box->box.hi[j], fitted->hi[j]);
        }
    }
}

} // namespace
