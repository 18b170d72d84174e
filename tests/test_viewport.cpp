// SPDX-License-Identifier: MIT
// Picks in a view that does not fill the window, as a tool lays out a 3D
// view beside its panels: a viewport of a fraction of the window in each of
// its corners. The pointer positions are relative to the viewport's top-left
// corner; the press, pickAt, the manipulator's hover and its Shift drag all
// find what lies under them, through selection mode and the depth buffer.
#include <string>
#include <utility>
#include <vector>

#include "selection_fixture.h"
#include <scenepick/Manipulator.h>
#include <scenepick/Matrix.h>

using namespace testing_gl;

namespace {

constexpr int kViewW = 160;
constexpr int kViewH = 120;

// The viewport's lower-left corner in OpenGL's window pixels, in each corner.
struct Corner {
    const char *name;
    int x, y;
};
constexpr Corner kCorners[] = {
    {"top left", 0, H - kViewH},
    {"top right", W - kViewW, H - kViewH},
    {"bottom left", 0, 0},
    {"bottom right", W - kViewW, 0},
};

// Quadrants of the view, as Rect takes them (the identity projection maps
// the window's rectangle onto the viewport's).
constexpr Rect kUpperLeft{0, H / 2.0, W / 2.0, H};
constexpr Rect kLowerRight{W / 2.0, 0, W, H / 2.0};

class ViewportTest : public SelectionTest {
protected:
    void SetUp() override {
        SelectionTest::SetUp();
        upper = holder(root, kUpperLeft, -0.5);
        lower = holder(root, kLowerRight, -0.5);
    }
    void TearDown() override {
        glViewport(0, 0, W, H);
        SelectionTest::TearDown();
    }

public: // named by pointers to members in the tables
    Knot *upper = nullptr;
    Knot *lower = nullptr;
};

TEST_F(ViewportTest, APressAndPickAtFindWhatLiesUnderThePointerInAViewportInEachCorner) {
    // Positions from the viewport's top-left corner, y down.
    struct Point {
        const char *name;
        int x, y;
        Knot *ViewportTest::*part; // null member: nothing there.
    };
    const Point points[] = {
        {"upper left quadrant", kViewW / 4, kViewH / 4, &ViewportTest::upper},
        {"lower right quadrant", 3 * kViewW / 4, 3 * kViewH / 4, &ViewportTest::lower},
        {"upper right quadrant", 3 * kViewW / 4, kViewH / 4, nullptr},
    };
    for (const Corner &corner : kCorners) {
        SCOPED_TRACE(corner.name);
        glViewport(corner.x, corner.y, kViewW, kViewH);
        for (const Point &p : points) {
            SCOPED_TRACE(p.name);
            const int want = p.part != nullptr ? (this->*p.part)->getID() : -1;
            const std::vector<int> chain = sel->pickAt(p.x, p.y, camera.getProjection());
            EXPECT_EQ(chain.empty() ? -1 : chain.front(), want);
            click(p.x, p.y);
            EXPECT_EQ(sel->getSelectedObject(), want);
            release();
        }
    }
}

TEST_F(ViewportTest, TheManipulatorsHoverAndShiftDragFollowThePointerInAViewportInEachCorner) {
    auto identityView = [](double *m) { scenepick::Matrix::identity().store(m); };
    for (const Corner &corner : kCorners) {
        SCOPED_TRACE(corner.name);
        glViewport(corner.x, corner.y, kViewW, kViewH);
        scenepick::Manipulator manipulator(*sel, camera, identityView);
        manipulator.setOutput(nullptr);
        manipulator.setRedisplay([] {});
        manipulator.passiveMotion(3 * kViewW / 4, 3 * kViewH / 4);
        EXPECT_EQ(manipulator.hovered(), lower->getID());
        manipulator.passiveMotion(kViewW / 4, kViewH / 4);
        EXPECT_EQ(manipulator.hovered(), upper->getID());

        // A Shift drag of 20 pixels right and 12 down carries the grabbed
        // point with the pointer: a viewport pixel is 2 / kViewW wide and
        // 2 / kViewH high in the identity frame.
        const Matrix before = read(std::as_const(*upper).getTranslation());
        {
            CoutCapture quiet;
            manipulator.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, kViewW / 4, kViewH / 4,
                                     scenepick::Manipulator::kShift);
            manipulator.motion(kViewW / 4 + 20, kViewH / 4 + 12);
            manipulator.mousePressed(GLUT_LEFT_BUTTON, GLUT_UP, kViewW / 4 + 20, kViewH / 4 + 12,
                                     0);
        }
        const Matrix after = read(std::as_const(*upper).getTranslation());
        EXPECT_NEAR(after[12] - before[12], 20.0 * 2.0 / kViewW, 1e-5);
        EXPECT_NEAR(after[13] - before[13], -12.0 * 2.0 / kViewH, 1e-5);
        EXPECT_NEAR(after[14] - before[14], 0.0, 1e-5);
        manipulator.history().undo();
        release();
    }
}

} // namespace
