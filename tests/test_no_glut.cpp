// SPDX-License-Identifier: MIT
// A program that is not a GLUT program: its OpenGL context comes from GLFW
// and glutInit is never called (until the last test), yet a click picks and
// climbs, a key moves the selected node, the outline is drawn, and nothing
// ends the process. GLUT stays linked for its key and button numbers only.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "glfw_main.h"
#include <scenepick/Camera.h>
#include <scenepick/Selection.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

namespace {

constexpr int kSize = kGlfwSize;

// A quad over the middle of the view at depth z, then the children.
class Quad : public Knot {
public:
    explicit Quad(double z) : z(z) { setNodeType(SG_GEOMETRY); }
    int traversal(int s) override {
        glBegin(GL_QUADS);
        glVertex3d(-0.5, -0.5, z);
        glVertex3d(0.5, -0.5, z);
        glVertex3d(0.5, 0.5, z);
        glVertex3d(-0.5, 0.5, z);
        glEnd();
        return Knot::traversal(s);
    }

private:
    double z;
};

struct DrawCamera : Camera {
    void redraw() override {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        root->traversal(selection->getSelectedObject());
    }
    Knot *root = nullptr;
    Selection *selection = nullptr;
};

// root > outer > quad > inner > quad: a pick in the middle records
// inner, outer; the nearer quad is inner's.
class NoGlut : public ::testing::Test {
protected:
    void SetUp() override {
        root.addChild(&outer);
        outer.addChild(&far);
        far.addChild(&inner);
        inner.addChild(&near);
        camera.root = &root;
        camera.selection = &sel;
        Camera::setCurrentWindow(&camera);
        sel.setOutput(&console);
        glViewport(0, 0, kSize, kSize);
    }
    void TearDown() override {
        Camera::setCurrentWindow(nullptr);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    void click(int button) {
        sel.mousePressed(button, GLUT_DOWN, kSize / 2, kSize / 2, camera.getProjection());
    }

    Knot root, outer, inner;
    Quad far{0.5}, near{-0.5}; // identity projection: smaller z is nearer
    DrawCamera camera;
    Selection sel;
    std::ostringstream console;
};

TEST_F(NoGlut, PicksClimbsMovesAndOutlines) {
    EXPECT_EQ(glutGet(GLUT_INIT_STATE), 0);
    click(GLUT_LEFT_BUTTON);
    EXPECT_EQ(sel.getChain(), (std::vector<int>{inner.getID(), outer.getID()}));
    EXPECT_NE(console.str().find(" OBJET SELECTIONNE : " + std::to_string(inner.getID())),
              std::string::npos);
    click(GLUT_LEFT_BUTTON);
    EXPECT_EQ(sel.getSelectedObject(), outer.getID());
    sel.specialPressed(GLUT_KEY_RIGHT, 0, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(outer.getTranslation()[12]), 0.1f);

    // The outline: outer has one child, so one cube of six loops around
    // its children's frame, and one for each node below it that has one.
    std::vector<GLfloat> buffer(1 << 16);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    camera.redraw();
    const GLint used = glRenderMode(GL_RENDER);
    int lines = 0;
    for (GLint i = 0; i < used;) {
        const auto token = static_cast<GLenum>(buffer[static_cast<std::size_t>(i)]);
        if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            ++lines;
            i += 7;
        } else if (token == GL_POLYGON_TOKEN) {
            i += 2 + 3 * static_cast<GLint>(buffer[static_cast<std::size_t>(i) + 1]);
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
    }
    EXPECT_EQ(lines, 3 * 24); // outer, far and inner each hold one child
    click(GLUT_RIGHT_BUTTON);
    EXPECT_EQ(sel.getSelectedObject(), -1);
}

// Fault of old: a click before any window existed ended the process inside
// GLUT. After glutInit with no GLUT window, clicks and keys still run.
TEST_F(NoGlut, GlutInitialisedWithoutAWindowEndsNothing) {
    int argc = 1;
    char name[] = "test_no_glut";
    char *argv[] = {name, nullptr};
    glutInit(&argc, argv);
    ASSERT_EQ(glutGet(GLUT_INIT_STATE), 1);
    ASSERT_EQ(glutGetWindow(), 0);
    click(GLUT_LEFT_BUTTON);
    sel.keyPressed('h', 0, 0);
    sel.specialPressed(GLUT_KEY_UP, 0, 0);
    click(GLUT_RIGHT_BUTTON);
    EXPECT_NE(console.str().find("OBJET DESELECTIONNE"), std::string::npos);
}

} // namespace
