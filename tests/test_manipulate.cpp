// SPDX-License-Identifier: MIT
// The Manipulator on a small scene of the host layer's own solids, drawn by
// Mesa and read back: the yellow hover outline, the Shift drag that keeps
// the grabbed point under the pointer whatever the view and the parent's
// frame, the Ctrl drag that turns and only turns, the cancel, and undo and
// redo of keys and drags, bit for bit.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include <scenepick/Geometry.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/History.h>
#include <scenepick/Manipulator.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>

using namespace scenepick; // the host layer

// Knot's identity range, which only this friend of Knot reaches: where a
// long-running process stands after 2^31 constructions, without making them.
struct scenepick::KnotIdentityProbe {
    static scenepick::IdentityRange &range() { return Knot::cpt; }
};

namespace testing_gl {
namespace {

constexpr int W = kWindowWidth;
constexpr int H = kWindowHeight;
constexpr double kPi = 3.14159265358979323846;

using Matrix = std::vector<double>;

Matrix identityMatrix() {
    Matrix m(16, 0.0);
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// l x r on OpenGL's stack, as the walk forms it.
Matrix times(const Matrix &l, const double *r) {
    Matrix out(16);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(l.data());
    glMultMatrixd(r);
    glGetDoublev(GL_MODELVIEW_MATRIX, out.data());
    glPopMatrix();
    return out;
}

Matrix placed(const Matrix &frame, const Knot &node) {
    return times(times(times(frame, node.getTranslation()), node.getRotation()), node.getScale());
}

// Where a point of a frame lands in GLUT's window pixels (origin top left).
struct Pixel {
    double x, y, depth;
};

// The parent's placement a case gives: scale factors, then a turn about y.
struct Parent {
    double sx, sy, sz;
    double turnDegrees;
};

// The eye on a sphere about the origin.
struct Eye {
    double yawDegrees, pitchDegrees, distance;
};

bool yellow(const unsigned char *p) {
    return p[0] == 255 && p[1] == 255 && p[2] == 0;
}

class ManipulateTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        GlutCamera::setUpContext();
        camera.reshape(W, H);
        camera.setScene(&scene);
        Camera::setCurrentWindow(&camera);
        root.addChild(&parent);
        parent.addChild(&holder);
        holder.addChild(&cube);
        root.addChild(&other);
        other.addChild(&ball);
        holder.getTranslation()[12] = 0.3;
        other.getTranslation()[12] = -2.2;
        other.getTranslation()[13] = 1.2;
        scene.setOverlay([this] { manipulator.drawHover(); });
        selection.setOutput(&console);
        manipulator.setOutput(&lines);
        manipulator.setRedisplay([this] { ++redisplays; });
        look({0.0, 0.0, 7.0});
    }
    void TearDown() override {
        Camera::setCurrentWindow(nullptr);
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_NORMALIZE);
        glDisable(GL_DEPTH_TEST);
        GLTest::TearDown();
    }

    void look(const Eye &e) {
        const double yaw = e.yawDegrees * kPi / 180.0, pitch = e.pitchDegrees * kPi / 180.0;
        eye[0] = e.distance * std::cos(pitch) * std::sin(yaw);
        eye[1] = e.distance * std::sin(pitch);
        eye[2] = e.distance * std::cos(pitch) * std::cos(yaw);
        scene.lookAt(eye[0], eye[1], eye[2], 0.0, 0.0, 0.0);
    }

    void placeParent(const Parent &p) {
        double *s = parent.getScale();
        s[0] = p.sx, s[5] = p.sy, s[10] = p.sz;
        const double a = p.turnDegrees * kPi / 180.0;
        double *r = parent.getRotation();
        r[0] = std::cos(a), r[2] = -std::sin(a), r[8] = std::sin(a), r[10] = std::cos(a);
    }

    // The frame the cube is drawn in, composed here from the scene's known
    // shape: the eye's view, then the parent and the holder.
    Matrix cubeFrame() {
        Matrix view(16);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        gluLookAt(eye[0], eye[1], eye[2], 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
        glGetDoublev(GL_MODELVIEW_MATRIX, view.data());
        glPopMatrix();
        return placed(placed(placed(view, root), parent), holder);
    }

    Pixel project(const Matrix &frame, double x, double y, double z) {
        GLint viewport[4] = {0, 0, W, H};
        double wx = 0, wy = 0, wz = 0;
        gluProject(x, y, z, frame.data(), camera.getProjection(), viewport, &wx, &wy, &wz);
        return {wx - 0.5, H - wy - 0.5, wz};
    }

    // The point of the cube's frame seen at GLUT's pixel x, y, from the
    // depth buffer of a frame drawn now.
    std::vector<double> pointAt(int x, int y) {
        scene.render();
        GLfloat z = 1.0f;
        glReadPixels(x, H - 1 - y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &z);
        EXPECT_LT(z, 1.0f) << "a part is under " << x << ", " << y;
        GLint viewport[4] = {0, 0, W, H};
        std::vector<double> p(3);
        gluUnProject(x + 0.5, H - y - 0.5, static_cast<double>(z), cubeFrame().data(),
                     camera.getProjection(), viewport, &p[0], &p[1], &p[2]);
        return p;
    }

    // The window as drawn now, RGB, bottom row first.
    std::vector<unsigned char> pixels() {
        scene.render();
        std::vector<unsigned char> rgb(static_cast<std::size_t>(W) * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }

    // The yellow pixels of a frame drawn now, inside and outside the box
    // that the outline cube of edge 1.1 in `frame` projects to, a pixel
    // wider, and whether some lie in each outer fifth of that box (left,
    // right, top, bottom).
    struct YellowCount {
        int inside = 0, outside = 0;
        bool sides[4] = {false, false, false, false};
    };
    YellowCount yellowAround(const Matrix &frame) {
        double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
        for (int k = 0; k < 8; ++k) {
            const Pixel p = project(frame, (k & 1) ? 0.55 : -0.55, (k & 2) ? 0.55 : -0.55,
                                    (k & 4) ? 0.55 : -0.55);
            lo[0] = std::min(lo[0], p.x - 1.0), hi[0] = std::max(hi[0], p.x + 1.0);
            lo[1] = std::min(lo[1], p.y - 1.0), hi[1] = std::max(hi[1], p.y + 1.0);
        }
        const std::vector<unsigned char> rgb = pixels();
        YellowCount count;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (!yellow(&rgb[3 * (static_cast<std::size_t>(H - 1 - y) * W + x)])) {
                    continue;
                }
                const bool in = x >= lo[0] && x <= hi[0] && y >= lo[1] && y <= hi[1];
                (in ? count.inside : count.outside) += 1;
                const double u = (x - lo[0]) / (hi[0] - lo[0]), v = (y - lo[1]) / (hi[1] - lo[1]);
                count.sides[0] |= u<0.2, count.sides[1] |= u> 0.8;
                count.sides[2] |= v<0.2, count.sides[3] |= v> 0.8;
            }
        }
        return count;
    }

    // The cube's centre on the screen, where a press takes it.
    Pixel cubeCentre() { return project(cubeFrame(), 0.0, 0.0, 0.0); }

    void press(int button, int state, int x, int y, int modifiers = 0) {
        manipulator.mousePressed(button, state, x, y, modifiers);
        EXPECT_NO_GL_ERROR();
    }

    // A drag as a hand makes it: press, motion every few pixels, release.
    void dragTo(int x0, int y0, int x1, int y1, int modifiers) {
        press(GLUT_LEFT_BUTTON, GLUT_DOWN, x0, y0, modifiers);
        for (int i = 1; i <= 10; ++i) {
            manipulator.motion(x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10);
        }
        press(GLUT_LEFT_BUTTON, GLUT_UP, x1, y1, modifiers);
    }

    std::vector<Pose> poses() {
        std::vector<Pose> out;
        for (Knot *k :
             std::initializer_list<Knot *>{&root, &parent, &holder, &cube, &other, &ball}) {
            out.push_back(Pose::of(*k));
        }
        return out;
    }

    static bool same(const std::vector<Pose> &a, const std::vector<Pose> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Pose &p, const Pose &q) { return p.sameAs(q); });
    }

    Selection selection;
    GlutCamera camera;
    SGRoot root;
    SGTransform parent, holder, other;
    SGTransform twin; // A second parent of holder, for the tests that instance it.
    SGCube cube{1.0, Colour{0.2f, 0.5f, 0.8f}};
    SGSphere ball{0.6, Colour{0.8f, 0.3f, 0.2f}};
    SGTransform inner; // Hung under the cube by the tests that nest.
    SGSphere innerBall{0.3, Colour{0.3f, 0.8f, 0.3f}}; // What inner holds.
    Scene scene{root, selection, camera};
    Manipulator manipulator{selection, camera, [this](double *m) { scene.viewing(m); }};
    std::ostringstream console, lines;
    int redisplays = 0;
    double eye[3] = {0.0, 0.0, 7.0};
};

// Hovering outlines the part under the pointer in yellow, inside the box its
// outline cube projects to and nowhere else; the background clears it. No
// line, no change of the selection, a redisplay only when the part changes.
TEST_F(ManipulateTest, HoverOutlinesThePartUnderThePointerInYellowAlone) {
    const struct {
        const char *name;
        Eye eye;
        bool selectFirst; // The hovered part is the selected one, outlined white too.
    } cases[] = {
        {"front", {0.0, 0.0, 7.0}, false},
        {"orbited", {50.0, 25.0, 6.0}, false},
        {"selected as well", {0.0, 10.0, 7.0}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        look(c.eye);
        if (c.selectFirst) {
            const Pixel at = cubeCentre();
            press(GLUT_LEFT_BUTTON, GLUT_DOWN, static_cast<int>(at.x), static_cast<int>(at.y));
            ASSERT_EQ(selection.getSelectedObject(), holder.getID());
        }
        const int selected = selection.getSelectedObject();
        console.str("");
        const Pixel at = cubeCentre();
        const int before = redisplays;
        manipulator.passiveMotion(static_cast<int>(at.x), static_cast<int>(at.y));
        EXPECT_EQ(manipulator.hovered(), holder.getID());
        EXPECT_EQ(redisplays, before + 1);
        manipulator.passiveMotion(static_cast<int>(at.x) + 1, static_cast<int>(at.y));
        EXPECT_EQ(redisplays, before + 1) << "the same part: nothing to redraw";

        const YellowCount yellowNow = yellowAround(cubeFrame());
        const int inside = yellowNow.inside, outside = yellowNow.outside;
        const bool *sides = yellowNow.sides;
        EXPECT_GT(inside, 100);
        EXPECT_EQ(outside, 0);
        EXPECT_TRUE(sides[0] && sides[1] && sides[2] && sides[3]) << "all round the part";
        EXPECT_EQ(console.str(), "") << "a hover prints nothing";
        EXPECT_EQ(lines.str(), "");
        EXPECT_EQ(selection.getSelectedObject(), selected);

        manipulator.passiveMotion(2, 2);
        EXPECT_EQ(manipulator.hovered(), -1);
        EXPECT_EQ(redisplays, before + 2);
        const std::vector<unsigned char> cleared = pixels();
        int left = 0;
        for (std::size_t i = 0; i < cleared.size(); i += 3) {
            left += yellow(&cleared[i]) ? 1 : 0;
        }
        EXPECT_EQ(left, 0) << "over the background: no yellow";
        EXPECT_EQ(console.str(), "");
        EXPECT_EQ(selection.getSelectedObject(), selected);
        press(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0);
    }
    EXPECT_NO_GL_ERROR();
}

// The yellow once became the material of solids drawn in the colour current
// before the outline (GL_COLOR_MATERIAL): after the hover, the frame is as
// it was before it, pixel for pixel.
TEST_F(ManipulateTest, AFrameAfterTheHoverIsTheFrameBeforeIt) {
    ball.colour = cube.colour; // the last colour of a frame is then the first of the next
    look({25.0, 15.0, 7.0});
    const std::vector<unsigned char> before = pixels();
    const Pixel at = cubeCentre();
    manipulator.passiveMotion(static_cast<int>(at.x), static_cast<int>(at.y));
    ASSERT_EQ(manipulator.hovered(), holder.getID());
    EXPECT_NE(pixels(), before);
    manipulator.passiveMotion(2, 2);
    EXPECT_EQ(pixels(), before);
    EXPECT_EQ(pixels(), before) << "and the frame after that";
}

// With a nested part selected, the hover shows the part under the pointer,
// not the ancestor the next press would climb to.
TEST_F(ManipulateTest, HoverShowsThePartUnderThePointerNotTheNextClimb) {
    cube.addChild(&inner);
    inner.addChild(&innerBall);
    inner.getTranslation()[12] = 1.3;
    const Pixel ballAt = project(placed(placed(cubeFrame(), cube), inner), 0.0, 0.0, 0.0);
    const Pixel cubeAt = cubeCentre();
    const int bx = static_cast<int>(ballAt.x), by = static_cast<int>(ballAt.y);
    press(GLUT_LEFT_BUTTON, GLUT_DOWN, bx, by);
    ASSERT_EQ(selection.getSelectedObject(), inner.getID());
    ASSERT_EQ(selection.getChain(), (std::vector<int>{inner.getID(), holder.getID()}));

    manipulator.passiveMotion(bx, by);
    EXPECT_EQ(manipulator.hovered(), inner.getID()) << "the part, not the climb to the holder";
    manipulator.passiveMotion(static_cast<int>(cubeAt.x), static_cast<int>(cubeAt.y));
    EXPECT_EQ(manipulator.hovered(), holder.getID());
    EXPECT_EQ(selection.getSelectedObject(), inner.getID()) << "hovering selects nothing";
    EXPECT_EQ(selection.getChain(), (std::vector<int>{inner.getID(), holder.getID()}));
    press(GLUT_LEFT_BUTTON, GLUT_DOWN, bx, by);
    EXPECT_EQ(selection.getSelectedObject(), holder.getID()) << "the press climbs as before";
}

// The grabbed point of the part stays under the pointer, within a pixel,
// in the plane parallel to the screen, whatever the
// view and the parent's frame; only the holder's translation changes, and a
// click at the drop point then selects the same node.
TEST_F(ManipulateTest, ShiftDragKeepsTheGrabbedPointUnderThePointer) {
    const struct {
        const char *name;
        Eye eye;
        Parent parent;
        int dx, dy; // Drag, pixels.
    } cases[] = {
        {"front", {0.0, 0.0, 7.0}, {1, 1, 1, 0}, 90, -60},
        {"orbited", {70.0, 30.0, 7.0}, {1, 1, 1, 0}, -80, 50},
        {"from below", {-30.0, -40.0, 6.0}, {1, 1, 1, 0}, 60, 70},
        {"zoomed in", {20.0, 10.0, 3.2}, {1, 1, 1, 0}, 70, 40},
        {"zoomed out", {0.0, 20.0, 16.0}, {1, 1, 1, 0}, 60, 30},
        {"parent shrunk", {10.0, 10.0, 7.0}, {0.3, 0.3, 0.3, 0}, 80, 30},
        {"parent stretched unevenly", {35.0, 15.0, 8.0}, {2.0, 0.5, 1.5, 0}, -70, 60},
        {"parent turned and scaled", {-45.0, 20.0, 7.0}, {1.7, 1.7, 1.7, 90}, 50, -80},
        {"parent mirrored", {25.0, -15.0, 7.0}, {-1.0, 1.0, 1.0, 30}, -60, -60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        holder.getTranslation()[12] = 0.3;
        holder.getTranslation()[13] = 0.0;
        holder.getTranslation()[14] = 0.0;
        look(c.eye);
        placeParent(c.parent);
        const Pixel centre = cubeCentre();
        const int x0 = static_cast<int>(std::lround(centre.x));
        const int y0 = static_cast<int>(std::lround(centre.y));
        const int x1 = x0 + c.dx, y1 = y0 + c.dy;
        const std::vector<double> grabbed = pointAt(x0, y0);
        const std::vector<Pose> before = poses();

        dragTo(x0, y0, x1, y1, Manipulator::kShift);
        EXPECT_FALSE(manipulator.dragging());
        ASSERT_EQ(selection.getSelectedObject(), holder.getID()) << "the press selected it";

        const Pixel now = project(cubeFrame(), grabbed[0], grabbed[1], grabbed[2]);
        EXPECT_NEAR(now.x, x1, 1.0);
        EXPECT_NEAR(now.y, y1, 1.0);
        std::vector<Pose> after = poses();
        EXPECT_FALSE(after[2].sameAs(before[2]));
        std::copy(before[2].translation, before[2].translation + 16, after[2].translation);
        EXPECT_TRUE(same(after, before)) << "nothing but the holder's translation changed";

        press(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0);
        console.str("");
        press(GLUT_LEFT_BUTTON, GLUT_DOWN, x1, y1);
        EXPECT_NE(console.str().find(" OBJET SELECTIONNE : " + std::to_string(holder.getID())),
                  std::string::npos)
            << console.str();
        press(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0);
    }
}

// A Ctrl drag turns the part about its own origin, near side following the
// pointer, and changes nothing but its rotation, which stays a rotation.
TEST_F(ManipulateTest, CtrlDragTurnsTheNodeAndChangesOnlyItsRotation) {
    const struct {
        const char *name;
        Eye eye;
        Parent parent;
        int dx, dy;
    } cases[] = {
        {"right, front", {0.0, 0.0, 7.0}, {1, 1, 1, 0}, 60, 0},
        {"up, orbited", {60.0, 20.0, 7.0}, {1, 1, 1, 0}, 0, -50},
        {"slanted, parent turned and stretched", {-30.0, 30.0, 7.0}, {1.5, 0.7, 1.2, 60}, 40, 30},
        {"left, parent mirrored", {20.0, 0.0, 7.0}, {-1.0, 1.0, 1.0, 0}, -50, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        look(c.eye);
        placeParent(c.parent);
        const std::vector<double> unitRotation = identityMatrix();
        std::copy(unitRotation.begin(), unitRotation.end(), holder.getRotation());
        const Pixel centre = cubeCentre();
        const int x0 = static_cast<int>(std::lround(centre.x));
        const int y0 = static_cast<int>(std::lround(centre.y));
        // The point of the cube nearest the eye, on the line from the origin.
        const std::vector<double> front = pointAt(x0, y0);
        const Pixel frontBefore = project(cubeFrame(), front[0], front[1], front[2]);
        const std::vector<Pose> before = poses();

        dragTo(x0, y0, x0 + c.dx, y0 + c.dy, Manipulator::kCtrl);

        std::vector<Pose> after = poses();
        const double *r = after[2].rotation;
        EXPECT_FALSE(after[2].sameAs(before[2]));
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double dot = 0.0;
                for (int k = 0; k < 3; ++k) {
                    dot += r[4 * i + k] * r[4 * j + k];
                }
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12) << "columns " << i << ", " << j;
            }
        }
        std::copy(before[2].rotation, before[2].rotation + 16, after[2].rotation);
        EXPECT_TRUE(same(after, before)) << "nothing but the holder's rotation changed";

        const Pixel origin = cubeCentre();
        EXPECT_NEAR(origin.x, centre.x, 1e-6);
        EXPECT_NEAR(origin.y, centre.y, 1e-6);
        const Pixel frontAfter = project(cubeFrame(), front[0], front[1], front[2]);
        const double moved =
            (frontAfter.x - frontBefore.x) * c.dx + (frontAfter.y - frontBefore.y) * c.dy;
        EXPECT_GT(moved, 0.0) << "the near side goes the way of the pointer";
        press(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0);
    }
}

// A right press during a drag puts the node back exactly where it was, and
// the drag leaves no step to undo.
TEST_F(ManipulateTest, RightPressDuringADragCancelsItBitForBit) {
    for (const int modifiers : {Manipulator::kShift, Manipulator::kCtrl}) {
        SCOPED_TRACE(modifiers);
        look({30.0, 20.0, 7.0});
        placeParent({1.3, 0.8, 1.0, 40});
        const Pixel at = cubeCentre();
        const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
        const std::vector<Pose> before = poses();
        const std::size_t steps = manipulator.history().undoable();
        press(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, modifiers);
        manipulator.motion(x + 37, y - 23);
        manipulator.motion(x + 81, y + 13);
        EXPECT_FALSE(same(poses(), before));
        press(GLUT_RIGHT_BUTTON, GLUT_DOWN, x + 81, y + 13);
        EXPECT_FALSE(manipulator.dragging());
        EXPECT_TRUE(same(poses(), before));
        manipulator.motion(x, y);
        press(GLUT_LEFT_BUTTON, GLUT_UP, x, y, modifiers);
        EXPECT_TRUE(same(poses(), before)) << "the rest of the gesture does nothing";
        EXPECT_EQ(manipulator.history().undoable(), steps);
        EXPECT_EQ(selection.getSelectedObject(), holder.getID()) << "still selected";
        press(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0);
    }
}

// Undo takes back keys and drags one step at a time to the poses from before
// them, bit for bit, and redo brings them back; a change after an undo drops
// what could have been redone.
TEST_F(ManipulateTest, UndoAndRedoRestoreKeysAndDragsBitForBit) {
    look({20.0, 15.0, 7.0});
    placeParent({1.2, 0.9, 1.1, 25});
    const Pixel at = cubeCentre();
    const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    const std::vector<Pose> start = poses();

    press(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y); // select, with the click's report
    std::vector<std::vector<Pose>> seen{poses()};
    const auto step = [&](const std::function<void()> &change) {
        change();
        seen.push_back(poses());
    };
    step([&] { manipulator.specialPressed(GLUT_KEY_RIGHT, 0, 0); });
    step([&] { dragTo(x + 10, y, x + 60, y - 40, Manipulator::kShift); });
    manipulator.keyPressed('r', 0, 0); // a mode: no step
    step([&] { manipulator.specialPressed(GLUT_KEY_UP, 0, 0); });
    step([&] { dragTo(x, y, x + 30, y + 30, Manipulator::kCtrl); });
    manipulator.keyPressed('h', 0, 0);
    step([&] { manipulator.keyPressed('+', 0, 0); });
    ASSERT_EQ(manipulator.history().undoable(), 5U);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_FALSE(same(seen[i], seen[i - 1])) << "step " << i << " changed something";
    }

    const std::string id = std::to_string(holder.getID());
    lines.str("");
    for (std::size_t i = seen.size() - 1; i > 0; --i) {
        manipulator.keyPressed(Manipulator::kUndoKey, 0, 0);
        EXPECT_TRUE(same(poses(), seen[i - 1])) << "undo back to before step " << i;
    }
    EXPECT_TRUE(same(poses(), start));
    manipulator.keyPressed(Manipulator::kUndoKey, 0, 0);
    EXPECT_TRUE(same(poses(), start));
    std::string expected;
    for (int i = 0; i < 5; ++i) {
        expected += "ANNULATION : objet " + id + "\n";
    }
    EXPECT_EQ(lines.str(), expected + "RIEN A ANNULER\n");

    lines.str("");
    for (std::size_t i = 1; i < seen.size(); ++i) {
        manipulator.keyPressed(Manipulator::kRedoKey, 0, 0);
        EXPECT_TRUE(same(poses(), seen[i])) << "redo of step " << i;
    }
    manipulator.keyPressed(Manipulator::kRedoKey, 0, 0);
    EXPECT_TRUE(same(poses(), seen.back()));
    expected.clear();
    for (int i = 0; i < 5; ++i) {
        expected += "RETABLISSEMENT : objet " + id + "\n";
    }
    EXPECT_EQ(lines.str(), expected + "RIEN A RETABLIR\n");

    manipulator.keyPressed(Manipulator::kUndoKey, 0, 0);
    manipulator.keyPressed(Manipulator::kUndoKey, 0, 0);
    manipulator.keyPressed('t', 0, 0);
    manipulator.specialPressed(GLUT_KEY_LEFT, 0, 0);
    const std::vector<Pose> branched = poses();
    EXPECT_EQ(manipulator.history().redoable(), 0U);
    lines.str("");
    manipulator.keyPressed(Manipulator::kRedoKey, 0, 0);
    EXPECT_EQ(lines.str(), "RIEN A RETABLIR\n");
    EXPECT_TRUE(same(poses(), branched));
    manipulator.keyPressed(Manipulator::kUndoKey, 0, 0);
    EXPECT_TRUE(same(poses(), seen[3])) << "the new change undone: back before the two undos";
}

// Reading a node's matrices for the hover outline, a drag's frame or an
// undo step once left the node watched, so every later culling pick
// compared it again.
TEST_F(ManipulateTest, HoversDragsAndStepsLeaveNoNodeWatched) {
    look({30.0, 20.0, 7.0});
    cube.addChild(&inner); // a node with children inside the outline
    inner.addChild(&innerBall);
    const std::size_t watched = Knot::watchedCount();
    const Pixel at = cubeCentre();
    const int x = static_cast<int>(std::lround(at.x)), y = static_cast<int>(std::lround(at.y));
    manipulator.passiveMotion(x, y);
    ASSERT_EQ(manipulator.hovered(), holder.getID());
    pixels(); // draws the outline
    dragTo(x, y, x + 30, y + 20, Manipulator::kShift);
    dragTo(x + 30, y + 20, x, y, Manipulator::kCtrl);
    manipulator.specialPressed(GLUT_KEY_LEFT, 0, 0);
    manipulator.keyPressed('r', 0, 0);
    manipulator.specialPressed(GLUT_KEY_UP, 0, 0);
    manipulator.keyPressed(Manipulator::kUndoKey, 0, 0);
    manipulator.keyPressed(Manipulator::kRedoKey, 0, 0);
    EXPECT_EQ(manipulator.history().undoable(), 4u);
    EXPECT_EQ(Knot::watchedCount(), watched);
}

// A node listed under two parents was outlined and dragged in the frame of
// the parent it was added to last, whichever instance was under the pointer.
TEST_F(ManipulateTest, HoverAndDragActOnTheInstanceUnderThePointer) {
    root.addChild(&twin);
    twin.addChild(&holder); // holder's parent link is now twin
    double *t = twin.getTranslation();
    t[12] = 2.0, t[13] = -1.0;
    double *r = twin.getRotation(); // a quarter turn about z, scaled by 0.6
    r[0] = 0.0, r[1] = 0.6, r[4] = -0.6, r[5] = 0.0, r[10] = 0.6;
    look({0.0, 0.0, 8.0});
    const Matrix left = cubeFrame(); // through parent, the first listing
    const Pixel centre = cubeCentre();
    const int x0 = static_cast<int>(std::lround(centre.x));
    const int y0 = static_cast<int>(std::lround(centre.y));

    manipulator.passiveMotion(x0, y0);
    ASSERT_EQ(manipulator.hovered(), holder.getID());
    const YellowCount hover = yellowAround(left);
    EXPECT_GT(hover.inside, 100);
    EXPECT_EQ(hover.outside, 0) << "the other instance is not outlined";

    const std::vector<double> grabbed = pointAt(x0, y0);
    dragTo(x0, y0, x0 + 40, y0 + 30, Manipulator::kShift);
    ASSERT_EQ(selection.getSelectedObject(), holder.getID());
    const Pixel now = project(cubeFrame(), grabbed[0], grabbed[1], grabbed[2]);
    EXPECT_NEAR(now.x, x0 + 40, 1.0);
    EXPECT_NEAR(now.y, y0 + 30, 1.0);
    twin.removeChild(&holder);
}

// A Ctrl drag's pointer travel was formed in int, which overflows between
// the ends of its range.
TEST_F(ManipulateTest, CtrlDragBetweenTheEndsOfTheIntRangeStaysARotation) {
    const Pixel centre = cubeCentre();
    press(GLUT_LEFT_BUTTON, GLUT_DOWN, static_cast<int>(centre.x), static_cast<int>(centre.y));
    ASSERT_EQ(selection.getSelectedObject(), holder.getID());
    press(GLUT_LEFT_BUTTON, GLUT_DOWN, INT_MAX, INT_MIN, Manipulator::kCtrl);
    ASSERT_TRUE(manipulator.dragging());
    manipulator.motion(INT_MIN, INT_MAX);
    const Pose pose = Pose::of(holder);
    const double *m = pose.rotation;
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(std::isfinite(m[i])) << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m[4 * i] * m[4 * i] + m[4 * i + 1] * m[4 * i + 1] + m[4 * i + 2] * m[4 * i + 2],
                    1.0, 1e-9);
    }
    press(GLUT_LEFT_BUTTON, GLUT_UP, INT_MIN, INT_MAX, Manipulator::kCtrl);
    EXPECT_FALSE(manipulator.dragging());
}

// The history keeps its capacity's worth of steps, the newest, restores
// values a float could not hold and signed zeros exactly, and passes over
// the steps of a node the host destroyed.
TEST(History, BoundedExactAndSafeWithDestroyedNodes) {
    const struct {
        const char *name;
        std::size_t capacity;
        int changes;
        std::size_t undoable;
    } cases[] = {
        {"under capacity", 1000, 999, 999},   {"at capacity", 1000, 1000, 1000},
        {"past capacity", 1000, 1500, 1000},  {"capacity of one", 1, 5, 1},
        {"capacity zero keeps one", 0, 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Knot node;
        History history(c.capacity);
        std::vector<Pose> poses{Pose::of(node)};
        for (int i = 0; i < c.changes; ++i) {
            Pose next = poses.back();
            next.translation[12] = 0.1 * (i + 1) + 1e-17 * i; // no float holds these
            next.rotation[1] = (i % 2 == 0) ? -0.0 : 0.0;
            next.scale[0] = 1.0 + std::ldexp(1.0, -50) * i;
            history.record(node.getID(), poses.back(), next);
            next.applyTo(node);
            poses.push_back(next);
        }
        EXPECT_EQ(history.undoable(), c.undoable);
        for (std::size_t i = 0; i < c.undoable; ++i) {
            ASSERT_EQ(history.undo(), node.getID());
            EXPECT_TRUE(Pose::of(node).sameAs(poses[poses.size() - 2 - i]));
        }
        EXPECT_EQ(history.undo(), -1) << "the oldest steps are gone";
        EXPECT_EQ(history.redoable(), c.undoable);
    }

    History history;
    Knot kept;
    auto gone = std::make_unique<Knot>();
    Pose moved = Pose::of(kept);
    moved.translation[13] = 2.0;
    history.record(kept.getID(), Pose::of(kept), moved);
    history.record(gone->getID(), Pose::of(*gone), moved);
    history.record(kept.getID(), moved, moved); // no change: no step
    EXPECT_EQ(history.undoable(), 2U);
    gone.reset();
    EXPECT_EQ(history.undo(), kept.getID()) << "the destroyed node's step is passed over";
    EXPECT_EQ(history.undo(), -1);
    EXPECT_EQ(history.redo(), kept.getID());
    EXPECT_EQ(history.redo(), -1);
}

// Regression: once the identities had gone round, undo and redo gave a
// destroyed node's steps to the node made later with its identity.
TEST(History, StepsNeverReachANodeThatTookADestroyedOnesIdentity) {
    struct Restore { // the range as it was, however the test ends
        scenepick::IdentityRange saved = scenepick::KnotIdentityProbe::range();
        ~Restore() { scenepick::KnotIdentityProbe::range() = saved; }
    } restore;
    History history;
    Knot kept;
    auto gone = std::make_unique<Knot>();
    const int id = gone->getID();
    Pose moved = Pose::of(kept);
    moved.translation[12] = 2.0;
    history.record(kept.getID(), Pose::of(kept), moved);
    for (const double x : {3.0, 4.0}) {
        Pose next = Pose::of(*gone);
        next.translation[12] = x;
        history.record(id, Pose::of(*gone), next);
        next.applyTo(*gone);
    }
    ASSERT_EQ(history.undo(), id); // one of its steps to undo, one to redo
    gone.reset();

    scenepick::KnotIdentityProbe::range() = scenepick::IdentityRange::goneRound(id);
    Knot heir;
    ASSERT_EQ(heir.getID(), id) << "the new node bears the destroyed one's identity";
    EXPECT_NE(heir.serial(), kept.serial());
    const Pose untouched = Pose::of(heir);
    EXPECT_EQ(history.redo(), -1) << "the destroyed node's step is not redone";
    EXPECT_TRUE(Pose::of(heir).sameAs(untouched));
    EXPECT_EQ(history.undo(), kept.getID()) << "its other step is passed over";
    EXPECT_TRUE(Pose::of(heir).sameAs(untouched));
    EXPECT_EQ(history.undo(), -1);

    // A step recorded on the heir is its own, and undoes.
    Pose again = untouched;
    again.translation[13] = 5.0;
    history.record(id, untouched, again);
    again.applyTo(heir);
    EXPECT_EQ(history.undo(), id);
    EXPECT_TRUE(Pose::of(heir).sameAs(untouched));
}

} // namespace
} // namespace testing_gl
