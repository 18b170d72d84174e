// SPDX-License-Identifier: MIT
// The reference host layer: the window camera's projection and redraw, the
// scene's lighting, which must leave pure white to the outline alone, and
// the redisplays the orbit asks for, and the arena that lays nodes out in
// the order they are made.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include <scenepick/Geometry.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/NodeArena.h>
#include <scenepick/Orbit.h>
#include <scenepick/Printable.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>
#include <scenepick/Utf8Console.h>

using namespace scenepick; // the host layer

namespace {

using testing_gl::GLTest;

// A cube under a transform under a root, seen by a GlutCamera.
class HostTest : public GLTest {
protected:
    HostTest() : cube(1.0, Colour{0.8f, 0.5f, 0.1f}), scene(root, selection, camera) {
        root.addChild(&holder);
        holder.addChild(&cube);
        camera.setScene(&scene);
        scene.lookAt(0.0, 0.0, 5.0, 0.0, 0.0, 0.0);
    }
    void TearDown() override {
        glDisable(GL_DEPTH_TEST);
        GLTest::TearDown();
    }

    SGRoot root;
    SGTransform holder;
    SGCube cube;
    Selection selection;
    GlutCamera camera;
    Scene scene;
};

TEST_F(HostTest, ReshapeCoversTheWindowAndFollowsItsAspectRatio) {
    struct Case {
        int w, h;
        int viewH; // A zero height is taken as one pixel.
    } const cases[] = {{400, 300, 300}, {300, 400, 400}, {640, 1, 1}, {200, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        camera.reshape(c.w, c.h);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], c.w);
        EXPECT_EQ(viewport[3], c.viewH);
        EXPECT_EQ(camera.width(), c.w);
        EXPECT_EQ(camera.height(), c.viewH);

        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(40.0, static_cast<double>(c.w) / c.viewH, 1.0, 40.0);
        double expected[16];
        glGetDoublev(GL_PROJECTION_MATRIX, expected);
        glLoadIdentity();
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(camera.getProjection()[i], expected[i],
                        1e-5 * (1.0 + std::fabs(expected[i])))
                << "element " << i;
        }
    }
    glViewport(0, 0, testing_gl::kWindowWidth, testing_gl::kWindowHeight);
}

TEST_F(HostTest, RedrawDrawsUnderTheCurrentProjectionAndBuildsNoneOfItsOwn) {
    camera.reshape(testing_gl::kWindowWidth, testing_gl::kWindowHeight);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    struct Case {
        const char *name;
        double x, y; // Centre of a 4x4 pick region, OpenGL window coordinates.
        bool hit;
    } const cases[] = {{"on the cube", 200, 150, true}, {"in a corner", 5, 5, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPickMatrix(c.x, c.y, 4.0, 4.0, viewport);
        glMultMatrixd(camera.getProjection());
        double before[16], after[16];
        glGetDoublev(GL_PROJECTION_MATRIX, before);
        glMatrixMode(GL_MODELVIEW);

        const auto hits = testing_gl::selectHits([&] { camera.redraw(); });
        ASSERT_EQ(hits.size(), c.hit ? 1u : 0u);
        if (c.hit) {
            EXPECT_EQ(hits[0].names, std::vector<GLuint>{static_cast<GLuint>(holder.getID())});
        }
        glGetDoublev(GL_PROJECTION_MATRIX, after);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(after[i], before[i]) << "element " << i;
        }
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(depth, 1);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(HostTest, SolidsAreLitBelowWhiteWhileTheOutlineStaysPureWhite) {
    GlutCamera::setUpContext();
    camera.reshape(testing_gl::kWindowWidth, testing_gl::kWindowHeight);
    const auto prims = testing_gl::feedback([&] {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(camera.getProjection());
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glTranslated(0.0, 0.0, -5.0);
        root.traversal(holder.getID());
        glPopMatrix();
    });
    long faces = 0;
    float dimmest = 1.0f, brightest = 0.0f;
    for (const auto &p : prims) {
        if (p.kind != GL_POLYGON_TOKEN) {
            continue;
        }
        ++faces;
        for (const auto &v : p.vertices) {
            // Lit: no longer the flat colour, and never all three channels full.
            EXPECT_LT(std::min({v.r, v.g, v.b}), 1.0f);
            dimmest = std::min(dimmest, v.r);
            brightest = std::max(brightest, v.r);
        }
    }
    EXPECT_GT(faces, 0);
    // Faces turned differently to the light are shaded differently.
    EXPECT_GT(brightest - dimmest, 0.1f) << "the faces were not lit";
    // Six line loops of four segments, drawn without lighting.
    EXPECT_EQ(testing_gl::whiteLines(prims).size(), 24u);
    glDisable(GL_LIGHT0);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_NORMALIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// One redisplay per move of the eye and none otherwise, through the host's
// function when it set one (and then none of GLUT's), else through GLUT's.
TEST_F(HostTest, TheOrbitAsksForARedisplayAfterEachMoveOfTheEye) {
    struct Step {
        enum { Press, Release, Motion, Reset } what;
        int button, x, y;
        bool taken; // What mouse() returns: the button is the orbit's.
    };
    constexpr int kMiddle = GLUT_MIDDLE_BUTTON, kLeft = GLUT_LEFT_BUTTON;
    struct Case {
        const char *name;
        std::vector<Step> steps;
        long asks;
    } const cases[] = {
        {"middle press and release",
         {{Step::Press, kMiddle, 5, 5, true}, {Step::Release, kMiddle, 5, 5, true}},
         0},
        {"a drag of two steps",
         {{Step::Press, kMiddle, 5, 5, true},
          {Step::Motion, 0, 9, 5, true},
          {Step::Motion, 0, 9, 12, true},
          {Step::Release, kMiddle, 9, 12, true}},
         2},
        {"a motion with no button down", {{Step::Motion, 0, 40, 40, true}}, 0},
        {"a wheel step away, press and release",
         {{Step::Press, Orbit::kWheelUp, 0, 0, true}, {Step::Release, Orbit::kWheelUp, 0, 0, true}},
         1},
        {"a wheel step towards", {{Step::Press, Orbit::kWheelDown, 0, 0, true}}, 1},
        {"the left button, the selection's", {{Step::Press, kLeft, 5, 5, false}}, 0},
        {"reset", {{Step::Reset, 0, 0, 0, true}}, 1},
    };
    const double eye[3] = {0.0, 1.0, 6.0}, at[3] = {0.0, 0.0, 0.0};
    for (const Case &c : cases) {
        for (const bool hostsOwn : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (hostsOwn ? ", the host's redisplay" : ", GLUT's"));
            Orbit orbit(scene, eye, at);
            long asked = 0;
            if (hostsOwn) {
                orbit.setRedisplay([&asked] { ++asked; });
            }
            const long glutBefore = testing_gl::redisplayCount();
            for (const Step &step : c.steps) {
                if (step.what == Step::Motion) {
                    orbit.motion(step.x, step.y);
                } else if (step.what == Step::Reset) {
                    orbit.reset();
                } else {
                    const int state = step.what == Step::Press ? GLUT_DOWN : GLUT_UP;
                    EXPECT_EQ(orbit.mouse(step.button, state, step.x, step.y), step.taken);
                }
            }
            const long glut = testing_gl::redisplayCount() - glutBefore;
            EXPECT_EQ(hostsOwn ? asked : glut, c.asks);
            EXPECT_EQ(hostsOwn ? glut : asked, 0);
        }
    }
}

// ISO-8859-1 in, UTF-8 out: ASCII as it is, each byte from 0x80 up as its
// two-byte code point, through the function and through the stream, whose
// flushes reach the stream it wraps.
// Nodes of several sizes, made in order, lie one after another in memory,
// are registered, draw as any node does, and go when the arena does, the
// tree they formed unlinked.
TEST_F(GLTest, AnArenaLaysNodesOutInTheOrderMadeAndDestroysThemAll) {
    std::vector<Knot *> made;
    std::vector<int> ids;
    SGRoot root;
    {
        NodeArena arena;
        Knot *parent = &root;
        for (int i = 0; i < 3000; ++i) {
            Knot *node =
                i % 3 == 2 ? static_cast<Knot *>(arena.make<SGQuad>(0.1, Colour{0.5f, 0.5f, 0.5f}))
                : i % 3 == 1
                    ? static_cast<Knot *>(arena.make<SGTransform>())
                    : static_cast<Knot *>(arena.make<SGCube>(0.1, Colour{0.2f, 0.2f, 0.2f}));
            parent->addChild(node);
            if (i % 3 == 1) {
                parent = node;
            }
            made.push_back(node);
            ids.push_back(node->getID());
        }
        EXPECT_EQ(arena.size(), made.size());
        int adjacent = 0;
        for (std::size_t i = 1; i < made.size(); ++i) {
            const auto gap = reinterpret_cast<const char *>(made[i]) -
                             reinterpret_cast<const char *>(made[i - 1]);
            adjacent += gap > 0 && gap < 1024 ? 1 : 0;
            EXPECT_EQ(Knot::getNode(ids[i]), made[i]);
        }
        // A new block, anywhere, now and then; everything else right after
        // its forerunner.
        EXPECT_GT(adjacent, static_cast<int>(made.size()) - 10);
        const auto hits = testing_gl::selectHits([&root] { root.traversal(Knot::kNoSelection); });
        EXPECT_GT(hits.size(), 100u);
    }
    for (const int id : ids) {
        EXPECT_EQ(Knot::getNode(id), nullptr);
    }
    EXPECT_EQ(root.getChildCount(), 0u);
}

// A node name holding an escape sequence retitled and recoloured the
// terminal the node table was printed on.
TEST(Printable, ShowsControlCharactersEscapedAndKeepsUtf8) {
    const struct {
        const char *name;
        std::string text, shown;
    } cases[] = {
        {"a title and a colour", "a\x1b]0;owned\x07\x1b[31mb", "a\\x1b]0;owned\\x07\\x1b[31mb"},
        {"bell", "\x07", "\\x07"},
        {"line feed and carriage return", "one\ntwo\r", "one\\ntwo\\r"},
        {"tab", "a\tb", "a\\tb"},
        {"delete", "x\x7fy", "x\\x7fy"},
        {"backslash", "C:\\dir\\x1b", "C:\\\\dir\\\\x1b"},
        {"a NUL byte", std::string("a\0b", 3), "a\\x00b"},
        {"C1 control in UTF-8 (CSI)",
         "\xC2\x9b"
         "31m",
         "\\xc2\\x9b31m"},
        {"a Latin-1 byte", "caf\xE9", "caf\\xe9"},
        {"a cut sequence", "\xE2\x82", "\\xe2\\x82"},
        {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
        {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"accented UTF-8 kept", "caf\xC3\xA9 \xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"no-break space kept",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"plain", "Part_01 (left) #2", "Part_01 (left) #2"},
        {"empty", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable(c.text), c.shown);
    }
}

TEST(Utf8Console, TurnsLatin1IntoUtf8) {
    struct {
        const char *name;
        std::string latin1, utf8;
    } cases[] = {
        {"ASCII", "Souris en 1 2\n", "Souris en 1 2\n"},
        {"the library's accents", "\xE0\xE8\xE9", "\xC3\xA0\xC3\xA8\xC3\xA9"},
        {"the ends of the upper half", std::string("\x80\xBF\xC0\xFF"),
         "\xC2\x80\xC2\xBF\xC3\x80\xC3\xBF"},
        {"a NUL byte", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8FromLatin1(c.latin1), c.utf8);
        std::ostringstream target;
        Utf8Console console(target);
        console << c.latin1;
        EXPECT_EQ(target.str(), c.utf8);
    }

    // The help screen through a Selection: what standard output gets,
    // converted, and each line flushed on.
    std::string latin1;
    {
        testing_gl::CoutCapture out;
        Selection().printHelp();
        latin1 = out.text();
    }
    struct CountingBuf : std::stringbuf {
        int syncs = 0;
        int sync() override {
            ++syncs;
            return std::stringbuf::sync();
        }
    } counted;
    std::ostream target(&counted);
    Utf8Console console(target);
    Selection s;
    s.setOutput(&console);
    s.printHelp();
    EXPECT_EQ(counted.str(), utf8FromLatin1(latin1));
    EXPECT_EQ(counted.syncs, 20);
}

} // namespace
