// SPDX-License-Identifier: MIT
// The manipulator in a program that is not a GLUT program: its context is
// GLFW's and glutInit is never called, yet a hover outlines in yellow, a
// Shift drag moves the part under the pointer, Ctrl+Z takes it back, and
// nothing ends the process. GLUT stays linked for its key and button numbers.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "glfw_main.h"
#include <scenepick/Camera.h>
#include <scenepick/History.h>
#include <scenepick/Manipulator.h>
#include <scenepick/Selection.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

using namespace scenepick; // the host layer

namespace {

constexpr int kSize = kGlfwSize;

// A quad over the middle half of the view, then the children.
class Quad : public Knot {
public:
    Quad() { setNodeType(SG_GEOMETRY); }
    int traversal(int s) override {
        glColor3f(0.2f, 0.4f, 0.8f);
        glBegin(GL_QUADS);
        glVertex3d(-0.5, -0.5, 0.0);
        glVertex3d(0.5, -0.5, 0.0);
        glVertex3d(0.5, 0.5, 0.0);
        glVertex3d(-0.5, 0.5, 0.0);
        glEnd();
        return Knot::traversal(s);
    }
};

// Identity projection and viewing: window pixels map straight onto [-1, 1].
struct DrawCamera : Camera {
    void redraw() override {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        root->traversal(selection->getSelectedObject());
    }
    Knot *root = nullptr;
    Selection *selection = nullptr;
};

void identityView(double *m) {
    for (int i = 0; i < 16; ++i) {
        m[i] = (i % 5 == 0) ? 1.0 : 0.0;
    }
}

class ManipGlfw : public ::testing::Test {
protected:
    void SetUp() override {
        root.addChild(&holder);
        holder.addChild(&quad);
        camera.root = &root;
        camera.selection = &selection;
        Camera::setCurrentWindow(&camera);
        selection.setOutput(&console);
        manipulator.setOutput(&console);
        glViewport(0, 0, kSize, kSize);
        glEnable(GL_DEPTH_TEST);
    }
    void TearDown() override {
        Camera::setCurrentWindow(nullptr);
        glDisable(GL_DEPTH_TEST);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // A frame as the host's display draws it: the scene, then the hover.
    long yellowPixels() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(camera.getProjection());
        camera.redraw();
        manipulator.drawHover();
        std::vector<unsigned char> rgb(kSize * kSize * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        long count = 0;
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            count += rgb[i] == 255 && rgb[i + 1] == 255 && rgb[i + 2] == 0 ? 1 : 0;
        }
        return count;
    }

    Knot root, holder;
    Quad quad;
    DrawCamera camera;
    Selection selection;
    Manipulator manipulator{selection, camera, identityView};
    std::ostringstream console;
};

TEST_F(ManipGlfw, HoverDragAndUndoWithoutGlut) {
    EXPECT_EQ(glutGet(GLUT_INIT_STATE), 0);
    manipulator.passiveMotion(kSize / 2, kSize / 2); // GLUT's redisplay, which is not there
    EXPECT_EQ(manipulator.hovered(), holder.getID());
    int redisplays = 0;
    manipulator.setRedisplay([&redisplays] { ++redisplays; });
    EXPECT_GT(yellowPixels(), 4 * 100) << "the outline cube's edges, in yellow";
    manipulator.passiveMotion(5, 5);
    EXPECT_EQ(manipulator.hovered(), -1);
    EXPECT_EQ(redisplays, 1);
    EXPECT_EQ(yellowPixels(), 0);
    EXPECT_EQ(console.str(), "") << "a hover prints nothing";

    const Pose before = Pose::of(holder);
    manipulator.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, 100, 100, Manipulator::kShift);
    for (int x = 105; x <= 150; x += 5) {
        manipulator.motion(x, 100 - (x - 100) / 2);
    }
    manipulator.mousePressed(GLUT_LEFT_BUTTON, GLUT_UP, 150, 75, Manipulator::kShift);
    EXPECT_EQ(selection.getSelectedObject(), holder.getID()) << "the press picked it";
    // 50 pixels right and 25 up of a 200-pixel view of [-1, 1].
    EXPECT_NEAR(holder.getTranslation()[12], 0.5, 1e-9);
    EXPECT_NEAR(holder.getTranslation()[13], 0.25, 1e-9);
    EXPECT_NEAR(holder.getTranslation()[14], 0.0, 1e-9);

    console.str("");
    manipulator.keyPressed(Manipulator::kUndoKey, 0, 0);
    EXPECT_TRUE(Pose::of(holder).sameAs(before));
    EXPECT_EQ(console.str(), "ANNULATION : objet " + std::to_string(holder.getID()) + "\n");
    EXPECT_EQ(glutGet(GLUT_INIT_STATE), 0);
}

} // namespace
