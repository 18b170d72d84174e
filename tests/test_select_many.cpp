// SPDX-License-Identifier: MIT
// The Manipulator's selection set on real OpenGL: bands, through bands and
// lassos against which parts are visible, Shift+click toggling, group moves,
// turns and keys undone in one step bit for bit, the listener's events in
// order, and boxes fitted to the parts, read back from the pixels.
#define GL_GLEXT_PROTOTYPES 1

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "model_files.h"
#include "pick_pass.h"
#include <scenepick/Geometry.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/History.h>
#include <scenepick/Manipulator.h>
#include <scenepick/Matrix.h>
#include <scenepick/Model.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>

using namespace scenepick; // the host layer

namespace testing_gl {
namespace {

constexpr int W = kWindowWidth;
constexpr int H = kWindowHeight;

using Ids = std::set<int>;

struct Pixel {
    double x, y; // GLUT's window pixels.
};

// Every part's placing, root first, then the part's own: the frame its
// children are drawn in, as the walk forms it.
Matrix childFrame(const double *view, const Knot &node) {
    std::vector<const Knot *> chain;
    for (const Knot *k = &node; k != nullptr; k = k->getParent()) {
        chain.push_back(k);
    }
    Matrix m = Matrix::load(view);
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        m = m * Matrix::load((*at)->getTranslation()) * Matrix::load((*at)->getRotation()) *
            Matrix::load((*at)->getScale());
    }
    return m;
}

// A fixture with a Scene, a GLUT camera and a Manipulator over a root the
// test fills, driven through the manipulator's handlers as a host does.
class SetTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        GlutCamera::setUpContext();
        camera.reshape(W, H);
        camera.setScene(&scene);
        Camera::setCurrentWindow(&camera);
        scene.setOverlay([this] {
            manipulator.drawSelection();
            manipulator.drawHover();
        });
        selection.setOutput(&console);
        manipulator.setOutput(&lines);
        manipulator.setRedisplay([] {});
        manipulator.setRoot(root);
        scene.lookAt(0.0, 0.0, 7.0, 0.0, 0.0, 0.0);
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

    Matrix view() {
        double v[16];
        scene.viewing(v);
        return Matrix::load(v);
    }
    // Where the origin of node's children frame shows.
    Pixel at(const Knot &node) {
        const Matrix m = childFrame(view().data(), node);
        GLint viewport[4] = {0, 0, W, H};
        const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        double wx = 0, wy = 0, wz = 0;
        gluProject(m[12], m[13], m[14], identity, camera.getProjection(), viewport, &wx, &wy, &wz);
        return {wx - 0.5, H - wy - 0.5};
    }

    void press(int button, int state, int x, int y, int modifiers = 0) {
        manipulator.mousePressed(button, state, x, y, modifiers);
        EXPECT_NO_GL_ERROR();
    }
    void click(Pixel p, int modifiers = 0) {
        press(GLUT_LEFT_BUTTON, GLUT_DOWN, static_cast<int>(p.x), static_cast<int>(p.y), modifiers);
        press(GLUT_LEFT_BUTTON, GLUT_UP, static_cast<int>(p.x), static_cast<int>(p.y), modifiers);
    }
    // A drag as a hand makes it, through the given points.
    void drag(const std::vector<Pixel> &path, int modifiers) {
        const Pixel &first = path.front();
        press(GLUT_LEFT_BUTTON, GLUT_DOWN, static_cast<int>(first.x), static_cast<int>(first.y),
              modifiers);
        for (std::size_t i = 1; i < path.size(); ++i) {
            for (int k = 1; k <= 8; ++k) {
                const Pixel &a = path[i - 1], &b = path[i];
                manipulator.motion(static_cast<int>(a.x + (b.x - a.x) * k / 8),
                                   static_cast<int>(a.y + (b.y - a.y) * k / 8));
            }
        }
        const Pixel &last = path.back();
        press(GLUT_LEFT_BUTTON, GLUT_UP, static_cast<int>(last.x), static_cast<int>(last.y),
              modifiers);
    }
    Ids set() {
        const std::vector<int> s = manipulator.selectedNodes();
        return Ids(s.begin(), s.end());
    }

    // The window as drawn now, RGB, bottom row first.
    std::vector<unsigned char> pixels() {
        scene.render();
        std::vector<unsigned char> rgb(static_cast<std::size_t>(W) * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    // The box, in GLUT's pixels, of the pixels of one colour; count 0 for none.
    struct Found {
        int count = 0;
        double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    };
    Found ofColour(const unsigned char *c) {
        const std::vector<unsigned char> rgb = pixels();
        Found f;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const unsigned char *p = &rgb[3 * (static_cast<std::size_t>(H - 1 - y) * W + x)];
                if (p[0] == c[0] && p[1] == c[1] && p[2] == c[2]) {
                    ++f.count;
                    f.lo[0] = std::min<double>(f.lo[0], x), f.hi[0] = std::max<double>(f.hi[0], x);
                    f.lo[1] = std::min<double>(f.lo[1], y), f.hi[1] = std::max<double>(f.hi[1], y);
                }
            }
        }
        return f;
    }
    // The window box that the corners of a box in node's children frame
    // project to.
    Found projected(const Knot &node, const Box &b) {
        const Matrix m = childFrame(view().data(), node);
        GLint viewport[4] = {0, 0, W, H};
        Found f;
        for (int k = 0; k < 8; ++k) {
            double wx = 0, wy = 0, wz = 0;
            gluProject((k & 1) ? b.hi[0] : b.lo[0], (k & 2) ? b.hi[1] : b.lo[1],
                       (k & 4) ? b.hi[2] : b.lo[2], m.data(), camera.getProjection(), viewport, &wx,
                       &wy, &wz);
            const double x = wx - 0.5, y = H - wy - 0.5;
            f.lo[0] = std::min(f.lo[0], x), f.hi[0] = std::max(f.hi[0], x);
            f.lo[1] = std::min(f.lo[1], y), f.hi[1] = std::max(f.hi[1], y);
        }
        return f;
    }

    Selection selection;
    GlutCamera camera;
    SGRoot root;
    Scene scene{root, selection, camera};
    Manipulator manipulator{selection, camera, [this](double *m) { scene.viewing(m); }};
    std::ostringstream console, lines;
};

// Two cubes on the line of sight, the back one wholly hidden by the front
// one, and a third beside them under a parent that scales and turns it.
class TwoCubes : public SetTest {
protected:
    void SetUp() override {
        SetTest::SetUp();
        root.addChild(&front);
        front.addChild(&frontCube);
        root.addChild(&back);
        back.addChild(&backCube);
        root.addChild(&sideParent);
        sideParent.addChild(&side);
        side.addChild(&sideCube);
        const Matrix backAt = Matrix::translation(0.0, 0.0, -2.5);
        back.setTranslation(backAt.data());
        const Matrix sideAt = Matrix::translation(2.0, 0.3, 0.0);
        sideParent.setTranslation(sideAt.data());
        const Matrix turned = Matrix::turn(25.0, 0.0, 1.0, 0.0);
        sideParent.setRotation(turned.data());
        const Matrix scaled = Matrix::scaling(1.2, 0.9, 1.1);
        sideParent.setScale(scaled.data());
    }

    std::vector<Pose> poses() {
        std::vector<Pose> out;
        for (const Knot *k :
             {static_cast<Knot *>(&root), static_cast<Knot *>(&front), static_cast<Knot *>(&back),
              static_cast<Knot *>(&sideParent), static_cast<Knot *>(&side)}) {
            out.push_back(Pose::of(*k));
        }
        return out;
    }
    static bool same(const std::vector<Pose> &a, const std::vector<Pose> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Pose &p, const Pose &q) { return p.sameAs(q); });
    }

    SGTransform front, back, sideParent, side;
    SGCube frontCube{1.0, Colour{0.2f, 0.5f, 0.8f}};
    SGCube backCube{1.0, Colour{0.7f, 0.3f, 0.2f}};
    SGCube sideCube{1.0, Colour{0.3f, 0.7f, 0.3f}};
};

// A band takes the parts with a pixel in it that nothing hides, the same band
// through (Alt) everything in its volume; a lasso only what its outline holds,
// though its bounding box reaches further; Shift adds to the set.
TEST_F(TwoCubes, BandsAndLassosTakeVisibleOrThroughParts) {
    const Pixel a = at(front), c = at(side);
    const int F = front.getID(), B = back.getID(), S = side.getID();
    const struct {
        const char *name;
        bool lasso;
        std::vector<Pixel> path; // Rect: the two corners.
        Ids visible, through;
    } cases[] = {
        {"whole view", false, {{2, 2}, {W - 3, H - 3}}, {F, S}, {F, B, S}},
        {"over the front's centre", false, {{a.x - 50, a.y - 50}, {a.x + 5, a.y + 5}}, {F}, {F, B}},
        {"the side cube alone", false, {{c.x + 65, c.y - 50}, {c.x - 5, c.y + 5}}, {S}, {S}},
        {"an empty corner", false, {{2, 2}, {20, 20}}, {}, {}},
        {"a sliver whose box reaches the side",
         true,
         {{c.x + 10, 5}, {a.x - 8, a.y + 8}, {a.x + 8, a.y + 8}},
         {F},
         {F, B}},
        {"a bow tie over both",
         true,
         {{a.x - 50, a.y - 50}, {c.x + 65, c.y + 40}, {c.x + 65, c.y - 50}, {a.x - 50, a.y + 50}},
         {F, S},
         {F, B, S}},
    };
    for (const auto &k : cases) {
        for (const bool through : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (through ? ", through" : ", visible"));
            manipulator.setSelectedNodes({});
            const int mods = (through ? Manipulator::kAlt : 0) | (k.lasso ? Manipulator::kCtrl : 0);
            std::vector<Pixel> path = k.path;
            if (k.lasso) {
                // A lasso comes back towards its start, a hand's way of closing it.
                path.push_back(path.front());
                path.back().x += 1;
            }
            // Every lasso and band here starts on empty space.
            ASSERT_TRUE(selection
                            .pickAt(static_cast<int>(path[0].x), static_cast<int>(path[0].y),
                                    camera.getProjection())
                            .empty());
            drag(path, mods);
            EXPECT_FALSE(manipulator.banding());
            const Ids expected = through ? k.through : k.visible;
            EXPECT_EQ(set(), expected);
            const std::vector<int> nodes = manipulator.selectedNodes();
            EXPECT_EQ(selection.getSelectedObject(), nodes.empty() ? -1 : nodes.back())
                << "the library holds the active member";
        }
    }
    // Shift adds: the side cube's band, then the front's with Shift.
    manipulator.setSelectedNodes({});
    drag({{c.x + 65, c.y - 50}, {c.x - 5, c.y + 5}}, 0);
    drag({{a.x - 50, a.y - 50}, {a.x + 5, a.y + 5}}, Manipulator::kShift);
    EXPECT_EQ(set(), (Ids{F, S}));
    EXPECT_EQ(lines.str().find("RECTANGLE : "), 0U) << lines.str();
    EXPECT_NE(lines.str().find("LASSO TRAVERSANT : "), std::string::npos);
    EXPECT_NE(lines.str().find("ENSEMBLE : 2 objets\n"), std::string::npos);
}

// Shift+click adds the part under the pointer, or takes it out if it is in;
// the library's selection is the member added last; a plain click makes the
// set that one node; a right click and Escape empty it.
TEST_F(TwoCubes, ShiftClickTogglesAndPlainClicksStartAfresh) {
    const Pixel a = at(front), c = at(side);
    const int F = front.getID(), S = side.getID();
    const struct {
        const char *name;
        std::function<void()> act;
        Ids set;
        int selected;
    } steps[] = {
        {"plain click", [&] { click(a); }, {F}, F},
        {"shift on the side", [&] { click(c, Manipulator::kShift); }, {F, S}, S},
        {"shift on the front", [&] { click(a, Manipulator::kShift); }, {S}, S},
        {"shift on the front again", [&] { click(a, Manipulator::kShift); }, {F, S}, F},
        {"shift on empty space",
         [&] {
             click({3, 3}, Manipulator::kShift);
         },
         {F, S},
         F},
        {"plain click on the side", [&] { click(c); }, {F}, F},
        {"right click", [&] { press(GLUT_RIGHT_BUTTON, GLUT_DOWN, 3, 3); }, {}, -1},
        {"shift on the side, nothing selected", [&] { click(c, Manipulator::kShift); }, {S}, S},
        {"shift on the side again", [&] { click(c, Manipulator::kShift); }, {}, -1},
        {"two, then escape",
         [&] {
             click(a, Manipulator::kShift);
             click(c, Manipulator::kShift);
             manipulator.keyPressed(Manipulator::kEscapeKey, 0, 0);
         },
         {},
         -1},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(set(), s.set);
        EXPECT_EQ(selection.getSelectedObject(), s.selected);
    }
    // A plain click on a selected part climbs as it always has: the
    // library's chain is the pick's, and the set follows it.
    EXPECT_EQ(manipulator.history().undoable(), 0U) << "clicks move nothing";
}

// A Shift drag on a member moves every member by the same displacement in
// the world, each in its own parent's frame, the grabbed point under the
// pointer; a Ctrl drag turns them about their common box's centre, rigidly;
// an arrow key steps each as it would alone. Each is one step, and one undo
// gives back every member bit for bit.
TEST_F(TwoCubes, GroupMovesTurnsAndStepsUndoInOneStepBitForBit) {
    scene.lookAt(1.5, 2.0, 7.0, 0.5, 0.0, 0.0);
    const Pixel a = at(front), c = at(side);
    click(a);
    click(c, Manipulator::kShift);
    ASSERT_EQ(set(), (Ids{front.getID(), side.getID()}));
    const std::vector<Pose> start = poses();
    const auto world = [&](const Knot &n) {
        // The origin of the children frame, in world units.
        const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const Matrix m = childFrame(id, n);
        return std::vector<double>{m[12], m[13], m[14]};
    };
    const std::vector<double> f0 = world(front), s0 = world(side);
    // Where the pointer's surface point is, and where the release puts it,
    // in world units, from the depth under the pointer.
    scene.render();
    GLfloat z = 1.0f;
    glReadPixels(static_cast<int>(a.x), H - 1 - static_cast<int>(a.y), 1, 1, GL_DEPTH_COMPONENT,
                 GL_FLOAT, &z);
    ASSERT_LT(z, 1.0f);
    GLint viewport[4] = {0, 0, W, H};
    double g[3], t[3];
    gluUnProject(static_cast<int>(a.x) + 0.5, H - static_cast<int>(a.y) - 0.5, z, view().data(),
                 camera.getProjection(), viewport, &g[0], &g[1], &g[2]);
    gluUnProject(static_cast<int>(a.x) + 40.5, H - static_cast<int>(a.y) + 30 - 0.5, z,
                 view().data(), camera.getProjection(), viewport, &t[0], &t[1], &t[2]);

    drag({a, {a.x + 40, a.y - 30}}, Manipulator::kShift);
    EXPECT_EQ(manipulator.history().undoable(), 1U);
    const std::vector<double> f1 = world(front), s1 = world(side);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(f1[i] - f0[i], s1[i] - s0[i], 1e-6) << "the same displacement, axis " << i;
    }
    EXPECT_GT(std::fabs(f1[0] - f0[0]), 0.1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(f1[i] - f0[i], t[i] - g[i], 1e-3) << "the grabbed point under the pointer";
    }
    const std::vector<Pose> moved = poses();

    const Pixel a1 = at(front);
    drag({a1, {a1.x + 60, a1.y + 20}}, Manipulator::kCtrl);
    EXPECT_EQ(manipulator.history().undoable(), 2U);
    const std::vector<double> f2 = world(front), s2 = world(side);
    const auto distance = [](const std::vector<double> &p, const std::vector<double> &q) {
        return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
    };
    EXPECT_NEAR(distance(f2, s2), distance(f1, s1), 1e-6) << "turned as one rigid body";
    EXPECT_GT(distance(f2, f1), 0.05) << "about their common centre, not each its own";
    EXPECT_FALSE(same(poses(), moved));
    const std::vector<Pose> turned = poses();

    manipulator.keyPressed('t', 0, 0);
    manipulator.specialPressed(GLUT_KEY_RIGHT, 0, 0);
    EXPECT_EQ(manipulator.history().undoable(), 3U) << "one step for the key";
    const Pose frontStepped = Pose::of(front), sideStepped = Pose::of(side);

    lines.str("");
    manipulator.undo();
    EXPECT_TRUE(same(poses(), turned));
    manipulator.undo();
    EXPECT_TRUE(same(poses(), moved)) << "one undo takes the turn back from both";
    manipulator.undo();
    EXPECT_TRUE(same(poses(), start)) << "and one the move";
    const std::string both = std::to_string(front.getID()) + " " + std::to_string(side.getID());
    EXPECT_EQ(lines.str(), "ANNULATION : objets " + std::to_string(side.getID()) + " " +
                               std::to_string(front.getID()) + "\nANNULATION : objets " + both +
                               "\nANNULATION : objets " + both + "\n");
    manipulator.redo();
    EXPECT_TRUE(same(poses(), moved)) << "redo, bit for bit";
    manipulator.undo();

    // The key on each alone gives what it gave each in the set.
    manipulator.redo();
    manipulator.redo();
    for (Knot *alone : {static_cast<Knot *>(&front), static_cast<Knot *>(&side)}) {
        SCOPED_TRACE(alone->getID());
        manipulator.setSelectedNodes({alone->getID()});
        manipulator.specialPressed(GLUT_KEY_RIGHT, 0, 0);
        EXPECT_TRUE(Pose::of(*alone).sameAs(alone == &front ? frontStepped : sideStepped));
        manipulator.undo();
        EXPECT_TRUE(same(poses(), turned));
    }
}

// The listener hears each change after it, in order, and is never
// re-entered: what it does itself is told once it has returned.
TEST_F(TwoCubes, ListenerHearsEveryChangeInOrder) {
    const Pixel a = at(front), c = at(side);
    const int F = front.getID(), S = side.getID();
    std::vector<std::string> heard;
    int depth = 0, deepest = 0;
    bool once = true;
    const char *const names[] = {"SetChanged", "HoverChanged", "DragStarted",
                                 "DragEnded",  "Undone",       "Redone"};
    manipulator.setListener([&](const Manipulator::Event &e) {
        ++depth;
        deepest = std::max(deepest, depth);
        std::string line = std::string(names[e.kind]) + " " + std::to_string(e.node);
        for (int n : e.nodes) {
            line += " " + std::to_string(n);
        }
        heard.push_back(line);
        if (e.kind == Manipulator::Event::Redone && once) {
            once = false;
            EXPECT_EQ(set(), (Ids{F, S})) << "told after the change";
            manipulator.setSelectedNodes({S});
        }
        --depth;
    });
    const std::string f = std::to_string(F), s = std::to_string(S);
    manipulator.passiveMotion(static_cast<int>(a.x), static_cast<int>(a.y));
    click(a);
    click(c, Manipulator::kShift);
    drag({a, {a.x + 30, a.y + 10}}, Manipulator::kShift);
    manipulator.undo();
    manipulator.redo();
    manipulator.clearHover();
    manipulator.clearHover();
    press(GLUT_RIGHT_BUTTON, GLUT_DOWN, 2, 2);
    const std::vector<std::string> expected = {
        "HoverChanged " + f,
        "SetChanged " + f + " " + f,
        "SetChanged " + s + " " + f + " " + s,
        "DragStarted " + f + " " + f + " " + s,
        "DragEnded " + f + " " + f + " " + s,
        "Undone " + f + " " + f + " " + s,
        "Redone " + f + " " + f + " " + s,
        "SetChanged " + s + " " + s,
        "HoverChanged -1",
        "SetChanged -1",
    };
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(deepest, 1) << "never re-entered";
}

// The hover box fits the cube under the pointer, pure yellow on its edges;
// each member's box fits its cube, the active member's in the brighter colour.
TEST_F(TwoCubes, BoxesFitTheParts) {
    scene.lookAt(2.0, 2.5, 7.0, 0.5, 0.0, 0.0);
    const Pixel a = at(front), c = at(side);
    const Box cube{{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}};
    const unsigned char yellow[3] = {255, 255, 0};
    const struct {
        const char *name;
        const Knot *node;
        const unsigned char *colour;
        std::function<void()> act;
    } cases[] = {
        {"hover on the front", &front, yellow,
         [&] { manipulator.passiveMotion(static_cast<int>(a.x), static_cast<int>(a.y)); }},
        {"hover on the side", &side, yellow,
         [&] { manipulator.passiveMotion(static_cast<int>(c.x), static_cast<int>(c.y)); }},
        {"the active member", &side, Manipulator::kActiveBoxColour,
         [&] {
             manipulator.clearHover();
             manipulator.setSelectedNodes({front.getID(), side.getID()});
         }},
        {"the other member", &front, Manipulator::kMemberBoxColour, [] {}},
    };
    scene.setOutlineSelection(false);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        k.act();
        const Found seen = ofColour(k.colour);
        const Found fit = projected(*k.node, cube);
        ASSERT_GT(seen.count, 60);
        for (int axis = 0; axis < 2; ++axis) {
            EXPECT_NEAR(seen.lo[axis], fit.lo[axis], 1.5) << "axis " << axis;
            EXPECT_NEAR(seen.hi[axis], fit.hi[axis], 1.5) << "axis " << axis;
        }
    }
}

// A step of several nodes puts back each node that still lives, bit for
// bit, and passes over one the host destroyed; a step none of whose nodes
// lives is dropped.
TEST(GroupHistory, EachNodeOfAStepIsCheckedOnItsOwn) {
    Knot kept, other;
    auto gone = std::make_unique<Knot>();
    const Pose start = Pose::of(kept);
    Pose moved = start;
    moved.translation[12] = 0.1 + 1e-17; // no float holds it
    moved.rotation[1] = -0.0;
    History history;
    history.record({{kept.getID(), start, moved}, {gone->getID(), start, moved}});
    history.record({{other.getID(), start, start}}); // changes nothing: no step
    ASSERT_EQ(history.undoable(), 1U);
    moved.applyTo(kept);
    moved.applyTo(*gone);
    gone.reset();
    EXPECT_EQ(history.undoStep(), std::vector<int>{kept.getID()});
    EXPECT_TRUE(Pose::of(kept).sameAs(start));
    EXPECT_EQ(history.redoStep(), std::vector<int>{kept.getID()});
    EXPECT_TRUE(Pose::of(kept).sameAs(moved));

    auto lone = std::make_unique<Knot>();
    history.record({{lone->getID(), start, moved}});
    lone.reset();
    EXPECT_EQ(history.undoStep(), std::vector<int>{kept.getID()}) << "the dead step passed over";
    EXPECT_TRUE(history.undoStep().empty());
}

#ifdef SCENEPICK_MODELS
// The engine: a band over the whole view takes every part a whole-view pick
// names when through, and when visible exactly those of them some pixel of
// which passes the depth test of the frame drawn (each part drawn again
// alone, counted by an occlusion query); some parts are hidden.
TEST_F(SetTest, EngineBandsMatchThePickAndTheDepthTest) {
    Made<Model> loaded = Model::load(model_files::kEngine);
    ASSERT_FALSE(loaded.problem) << loaded.problem.reason();
    root.addChild(&loaded.value->top());
    scene.lookAt(0.0, 1.2, 4.2, 0.0, 0.0, 0.0);
    scene.setOverlay({});
    const Matrix v = view();

    // The band's pixels: GLUT's 1 .. W-1 across, 1 .. H-1 down.
    std::vector<GLuint> buffer(1 << 20);
    const GLint hits =
        pick_pass::selectPass(buffer.data(), buffer.size(), (1.0 + W) / 2.0, (H + 1.0) / 2.0,
                              W - 1.0, H - 1.0, camera.getProjection(), [&] {
                                  glLoadMatrixd(v.data());
                                  root.traversal(Knot::kNoSelection);
                              });
    Ids named;
    for (const Hit &h : readHits(buffer.data(), buffer.size(), hits)) {
        if (!h.names.empty()) {
            named.insert(static_cast<int>(h.names.back()));
        }
    }
    ASSERT_GT(named.size(), 10U);

    Ids seen;
    for (int part : named) {
        scene.render();
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, W - 1, H - 1);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_LEQUAL);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_SAMPLES_PASSED, query);
        Knot *holder = Knot::getNode(part);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(childFrame(v.data(), *holder).data());
        for (std::size_t i = 0; i < holder->getChildCount(); ++i) {
            if (holder->getChild(i)->getNodeType() == SG_GEOMETRY) {
                holder->getChild(i)->traversal(Knot::kNoSelection);
            }
        }
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        glDeleteQueries(1, &query);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
        glDisable(GL_SCISSOR_TEST);
        glLoadIdentity();
        if (samples > 0) {
            seen.insert(part);
        }
    }
    ASSERT_LT(seen.size(), named.size()) << "some parts are hidden inside the engine";

    ASSERT_TRUE(selection.pickAt(1, 1, camera.getProjection()).empty());
    drag({{1, 1}, {W - 1, H - 1}}, Manipulator::kAlt);
    EXPECT_EQ(set(), named);
    drag({{1, 1}, {W - 1, H - 1}}, 0);
    EXPECT_EQ(set(), seen);
    root.removeChild(&loaded.value->top());
}
#endif

} // namespace
} // namespace testing_gl
