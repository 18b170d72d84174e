// SPDX-License-Identifier: MIT
// The orbit's pan (Shift and the middle button), its framing of a node's
// subtree and its reset, on a cube of the host layer seen by a GlutCamera:
// where points land on the screen before and after.
#include <array>
#include <cmath>
#include <string>

#include "gl_fixture.h"
#include <scenepick/Geometry.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/Matrix.h>
#include <scenepick/Orbit.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>

using namespace scenepick; // the host layer

namespace {

using testing_gl::GLTest;
constexpr int W = testing_gl::kWindowWidth;
constexpr int H = testing_gl::kWindowHeight;

class OrbitTest : public GLTest {
protected:
    OrbitTest() : cube(1.0, Colour{0.8f, 0.5f, 0.1f}), scene(root, selection, camera) {
        root.addChild(&holder);
        holder.addChild(&cube);
        // The cube's holder away from the point first looked at.
        holder.setTranslation(Matrix::translation(2.0, 1.0, -1.0).data());
        camera.setScene(&scene);
        camera.reshape(W, H);
        scene.lookAt(kEye[0], kEye[1], kEye[2], 0.0, 0.0, 0.0);
        orbit.setRedisplay([] {});
    }

    // Where a world point lands: window pixels, y down, as GLUT's.
    std::array<double, 2> onScreen(const double p[3]) {
        double view[16];
        scene.viewing(view);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        double x = 0, y = 0, z = 0;
        gluProject(p[0], p[1], p[2], view, camera.getProjection(), viewport, &x, &y, &z);
        return {x, H - y};
    }

    std::array<double, 16> viewing() {
        std::array<double, 16> v{};
        scene.viewing(v.data());
        return v;
    }

    static constexpr double kEye[3] = {0.0, 1.0, 8.0};
    static constexpr double kAt[3] = {0.0, 0.0, 0.0};
    SGRoot root;
    SGTransform holder;
    SGCube cube;
    Selection selection;
    GlutCamera camera;
    Scene scene;
    Orbit orbit{scene, kEye, kAt};
};

TEST_F(OrbitTest, AShiftMiddleDragPansWithoutTurningAndAPlainOneTurns) {
    const std::array<double, 16> start = viewing();
    const double origin[3] = {0.0, 0.0, 0.0};
    const std::array<double, 2> before = onScreen(origin);
    struct Case {
        const char *name;
        int modifiers;
        bool pans; // else turns
    } cases[] = {{"Shift", GLUT_ACTIVE_SHIFT, true}, {"no modifier", 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        orbit.reset();
        EXPECT_TRUE(orbit.mouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 100, 100, c.modifiers));
        orbit.motion(140, 100);
        orbit.motion(140, 70);
        orbit.mouse(GLUT_MIDDLE_BUTTON, GLUT_UP, 140, 70, c.modifiers);
        const std::array<double, 16> now = viewing();
        bool sameTurn = true;
        for (int i = 0; i < 12; ++i) {
            sameTurn = sameTurn && std::fabs(now[static_cast<std::size_t>(i)] -
                                             start[static_cast<std::size_t>(i)]) < 1e-6;
        }
        EXPECT_EQ(sameTurn, c.pans);
        if (c.pans) {
            // What was under the pointer followed it: right and up.
            const std::array<double, 2> after = onScreen(origin);
            EXPECT_GT(after[0] - before[0], 20.0);
            EXPECT_LT(after[1] - before[1], -15.0);
        }
    }
    orbit.reset();
    EXPECT_EQ(viewing(), start);
}

TEST_F(OrbitTest, FrameLooksAtTheMiddleOfTheSubtreeAndFitsItAndResetComesBack) {
    const std::array<double, 16> start = viewing();
    ASSERT_TRUE(orbit.frame(holder));
    // The cube's middle (its holder's origin) at the window's middle...
    const double middle[3] = {2.0, 1.0, -1.0};
    const std::array<double, 2> m = onScreen(middle);
    EXPECT_NEAR(m[0], W / 2.0, 0.5);
    EXPECT_NEAR(m[1], H / 2.0, 0.5);
    // ...and all of it in view, filling a good part of the height.
    double top = H, bottom = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {2.0 + ((corner & 1) != 0 ? 0.5 : -0.5),
                             1.0 + ((corner & 2) != 0 ? 0.5 : -0.5),
                             -1.0 + ((corner & 4) != 0 ? 0.5 : -0.5)};
        const std::array<double, 2> s = onScreen(p);
        EXPECT_GE(s[0], 0.0);
        EXPECT_LE(s[0], W);
        EXPECT_GE(s[1], 0.0);
        EXPECT_LE(s[1], H);
        top = std::min(top, s[1]);
        bottom = std::max(bottom, s[1]);
    }
    EXPECT_GT(bottom - top, H / 4.0);
    // A node that draws nothing with a box leaves the view alone.
    SGTransform empty;
    const std::array<double, 16> framed = viewing();
    EXPECT_FALSE(orbit.frame(empty));
    EXPECT_EQ(viewing(), framed);
    orbit.reset();
    EXPECT_EQ(viewing(), start);
}

} // namespace
