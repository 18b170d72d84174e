// SPDX-License-Identifier: MIT
// The transform handles on a cube of the host layer, seen by a GlutCamera
// from the front: arrows move along their axis only with the grabbed
// point's projection on the axis under the pointer, a ring turns about its
// axis, Ctrl snaps, the handle under the pointer is lit, handles are picked
// before the scene, and one drag is one undo step.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gl_fixture.h"
#include <scenepick/Geometry.h>
#include <scenepick/Gizmo.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/Manipulator.h>
#include <scenepick/Matrix.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>

using namespace scenepick; // the host layer

namespace {

using testing_gl::GLTest;
constexpr int W = testing_gl::kWindowWidth;
constexpr int H = testing_gl::kWindowHeight;
// The holder's origin lands at the window's centre.
constexpr int kCx = W / 2, kCy = H / 2;

class GizmoTest : public GLTest {
protected:
    GizmoTest() : cube(1.0, Colour{0.8f, 0.5f, 0.1f}), scene(root, selection, camera) {
        root.addChild(&holder);
        holder.addChild(&cube);
        camera.setScene(&scene);
        camera.reshape(W, H);
        Camera::setCurrentWindow(&camera);
        GlutCamera::setUpContext();
        scene.lookAt(0.0, 0.0, 6.0, 0.0, 0.0, 0.0);
        selection.setOutput(nullptr);
        selection.setRedisplay([] {});
        manipulator.setOutput(nullptr);
        manipulator.setRedisplay([] {});
        gizmo.setRedisplay([] {});
        scene.setOverlay([this] { gizmo.draw(); });
        selection.selectObject(holder.getID());
    }
    ~GizmoTest() override {
        selection.selectObject(-1);
        Camera::setCurrentWindow(nullptr);
    }
    void TearDown() override {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHT0);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_NORMALIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        GLTest::TearDown();
    }

    // A drag with the left button in steps of about 4 pixels.
    void drag(int x0, int y0, int x1, int y1, int modifiers = 0) {
        ASSERT_TRUE(gizmo.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x0, y0, modifiers));
        for (int k = 1; k <= 10; ++k) {
            EXPECT_TRUE(gizmo.motion(x0 + (x1 - x0) * k / 10, y0 + (y1 - y0) * k / 10, modifiers));
        }
        EXPECT_TRUE(gizmo.mousePressed(GLUT_LEFT_BUTTON, GLUT_UP, x1, y1, modifiers));
    }

    // The window point (OpenGL's, y up) a world point lands on.
    std::array<double, 2> onScreen(const double p[3]) {
        double view[16];
        scene.viewing(view);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        double x = 0, y = 0, z = 0;
        gluProject(p[0], p[1], p[2], view, camera.getProjection(), viewport, &x, &y, &z);
        return {x, y};
    }

    std::vector<unsigned char> frame() {
        scene.render();
        std::vector<unsigned char> rgb(3u * W * H);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    static long yellow(const std::vector<unsigned char> &rgb) {
        long n = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
            n += rgb[i] == 255 && rgb[i + 1] == 255 && rgb[i + 2] == 0 ? 1 : 0;
        }
        return n;
    }

    SGRoot root;
    SGTransform holder;
    SGCube cube;
    Selection selection;
    GlutCamera camera;
    Scene scene;
    Manipulator manipulator{selection, camera, [this](double *m) { scene.viewing(m); }};
    Gizmo gizmo{selection, camera, manipulator, [this](double *m) { scene.viewing(m); }};
};

TEST_F(GizmoTest, AnArrowDragMovesAlongItsAxisOnlyWithTheGrabbedPointUnderThePointer) {
    struct Case {
        const char *name;
        int axis;     // 0 x, 1 y
        int x0, y0;   // On the arrow's shaft, GLUT's pixels.
        int x1, y1;   // Where the pointer goes, off the axis too.
        double along; // The grabbed point's window position along the axis after.
    } cases[] = {
        {"x arrow", 0, kCx + 50, kCy, kCx + 90, kCy + 20, kCx + 90 + 0.5},
        {"y arrow", 1, kCx, kCy - 50, kCx - 30, kCy - 80, H - (kCy - 80) - 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Matrix::identity().store(holder.getTranslation());
        const std::array<double, 16> before = [&] {
            std::array<double, 16> t{};
            std::copy(std::as_const(holder).getTranslation(),
                      std::as_const(holder).getTranslation() + 16, t.begin());
            return t;
        }();
        // Where on the axis the press grabbed: the origin's distance from
        // the press along the axis on the screen, as a world point.
        EXPECT_EQ(gizmo.handleAt(c.x0, c.y0), Gizmo::ArrowX + c.axis);
        drag(c.x0, c.y0, c.x1, c.y1);
        const double *t = std::as_const(holder).getTranslation();
        for (int i = 0; i < 3; ++i) {
            if (i == c.axis) {
                EXPECT_NE(t[12 + i], before[12 + static_cast<std::size_t>(i)]);
            } else {
                EXPECT_EQ(t[12 + i], before[12 + static_cast<std::size_t>(i)]) << "axis " << i;
            }
        }
        // The grabbed point moved with the node: it was at the press's
        // place on the axis, so its window position is the origin's plus
        // that offset, which the pointer's projection on the axis gives.
        const double origin[3] = {t[12], t[13], t[14]};
        const double start[3] = {0.0, 0.0, 0.0};
        const double offsetPixels =
            c.axis == 0 ? c.x0 + 0.5 - onScreen(start)[0] : onScreen(start)[1] - (H - c.y0 - 0.5);
        const std::array<double, 2> o = onScreen(origin);
        // At the origin's depth one world unit is the same number of pixels
        // wherever on the axis: the view looks straight along -z.
        const double got = c.axis == 0 ? o[0] + offsetPixels : o[1] - offsetPixels;
        EXPECT_NEAR(got, c.along, 0.6);
    }
}

TEST_F(GizmoTest, ARingDragTurnsAboutItsAxisAndCtrlSnapsTo15Degrees) {
    gizmo.setMode(Gizmo::Mode::Turn);
    const double r = 0.75 * Gizmo::kPixels;
    // Where the ring meets no other: the x and y rings are lines through
    // the centre, seen edge on.
    auto onRing = [&](double degrees) {
        const double a = degrees * kPi / 180.0;
        return std::pair<int, int>{kCx + static_cast<int>(std::lround(r * std::cos(a))),
                                   kCy - static_cast<int>(std::lround(r * std::sin(a)))};
    };
    const auto [px, py] = onRing(45.0);
    ASSERT_EQ(gizmo.handleAt(px, py), Gizmo::RingZ);
    struct Case {
        const char *name;
        int modifiers;
        double degrees; // How far the pointer goes, anticlockwise round the centre.
        double turned;  // The turn about z the node gets.
    } cases[] = {
        {"a quarter turn", 0, 90.0, 90.0},
        {"50 degrees with Ctrl", GLUT_ACTIVE_CTRL, 50.0, 45.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Matrix::identity().store(holder.getRotation());
        ASSERT_TRUE(gizmo.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, px, py, c.modifiers));
        for (int k = 1; k <= 10; ++k) {
            const auto [x, y] = onRing(45.0 + c.degrees * k / 10.0);
            gizmo.motion(x, y, c.modifiers);
        }
        const auto [x1, y1] = onRing(45.0 + c.degrees);
        gizmo.mousePressed(GLUT_LEFT_BUTTON, GLUT_UP, x1, y1, c.modifiers);
        const double *m = std::as_const(holder).getRotation();
        // z stays where it is: the turn is about z.
        EXPECT_NEAR(m[8], 0.0, 1e-12);
        EXPECT_NEAR(m[9], 0.0, 1e-12);
        EXPECT_NEAR(m[10], 1.0, 1e-12);
        const double turned = std::atan2(m[1], m[0]) * 180.0 / kPi;
        if (c.modifiers != 0) {
            EXPECT_NEAR(turned, c.turned, 1e-9);
        } else {
            EXPECT_NEAR(turned, c.turned, 1.5); // to the pixel the pointer lands on
        }
    }
}

TEST_F(GizmoTest, TheHandleUnderThePointerIsLitAndPickedBeforeTheScene) {
    EXPECT_EQ(yellow(frame()), 0);
    EXPECT_TRUE(gizmo.passiveMotion(kCx + 50, kCy));
    EXPECT_EQ(gizmo.hovered(), Gizmo::ArrowX);
    EXPECT_GT(yellow(frame()), 20);
    EXPECT_FALSE(gizmo.passiveMotion(kCx + 150, kCy - 100));
    EXPECT_EQ(gizmo.hovered(), Gizmo::None);
    EXPECT_EQ(yellow(frame()), 0);
    // The arrow lies over the cube: the press is the gizmo's, and the
    // manipulator's click (which would climb the chain) never happens.
    EXPECT_TRUE(gizmo.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, kCx + 30, kCy, 0));
    EXPECT_TRUE(gizmo.mousePressed(GLUT_LEFT_BUTTON, GLUT_UP, kCx + 30, kCy, 0));
    EXPECT_EQ(selection.getSelectedObject(), holder.getID());
    // Off the handles the press is left to the scene.
    EXPECT_FALSE(gizmo.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, kCx + 150, kCy - 100, 0));
}

TEST_F(GizmoTest, OneDragIsOneUndoStepACtrlMoveSnapsAndARightPressCancels) {
    const Pose start = Pose::of(std::as_const(holder));
    const std::size_t steps = manipulator.history().undoable();
    drag(kCx + 50, kCy, kCx + 83, kCy, GLUT_ACTIVE_CTRL);
    EXPECT_EQ(manipulator.history().undoable(), steps + 1);
    const double x = std::as_const(holder).getTranslation()[12];
    const double step = selection.getTranslationStep();
    EXPECT_NE(x, 0.0);
    EXPECT_NEAR(x / step, std::round(x / step), 1e-9) << x;
    manipulator.history().undo();
    EXPECT_TRUE(Pose::of(std::as_const(holder)).sameAs(start));
    // A right press during a drag puts the node back and records nothing.
    ASSERT_TRUE(gizmo.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, kCx + 50, kCy, 0));
    gizmo.motion(kCx + 80, kCy, 0);
    EXPECT_FALSE(Pose::of(std::as_const(holder)).sameAs(start));
    EXPECT_TRUE(gizmo.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, kCx + 80, kCy, 0));
    EXPECT_FALSE(gizmo.dragging());
    EXPECT_TRUE(Pose::of(std::as_const(holder)).sameAs(start));
    EXPECT_EQ(manipulator.history().undoable(), steps);
}

} // namespace
