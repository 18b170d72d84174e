// SPDX-License-Identifier: MIT
// A minimal host program built against an installed scenepick: two boxes
// side by side, each under its own transform, picked with the left button and
// moved with the keyboard. Run with --pick X Y it clicks once at window
// position (X, Y) as soon as the window is up, then exits: that is how the
// package check drives it without a person at the mouse.
//
// The regions between "// [snippet: NAME]" and "// [end snippet]" are what
// README.md and docs/guide.md show; scripts/lint checks that they match.
#include <cstdio>
#include <cstdlib>
#include <cstring>

// [snippet: includes]
#include <scenepick/Camera.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Selection.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h> // OpenGL, GLU and GLUT, whatever the platform
// [end snippet]

// scenepick's headers are C++17 and its targets say so to whoever links
// them; a consumer that sets no standard of its own still gets C++17.
static_assert(__cplusplus >= 201703L, "linking scenepick's targets brings C++17");

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

// [snippet: nodes]
// A unit box in its own colour. Of kind SG_GEOMETRY, so a pick on it selects
// the transform that holds it, whose matrices place it.
class Box : public Knot {
public:
    Box(float r, float g, float b) : r(r), g(g), b(b) { setNodeType(SG_GEOMETRY); }
    int traversal(int s) override {
        glColor3f(r, g, b);
        glutSolidCube(1.0);        // its own shape, in the frame its parent built
        return Knot::traversal(s); // then its children
    }
    // What traversal draws of its own, so that a pick away from it skips it.
    std::optional<scenepick::Box> bounds() const override {
        return scenepick::Box{{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}};
    }

private:
    float r, g, b; // Colour of the faces.
};

// The node constructor calls OpenGL, so the scene is built once the window
// and its context exist.
struct Scene {
    scenepick::SGRoot root;
    scenepick::SGTransform left;
    scenepick::SGTransform right;
    Box leftBox{0.9f, 0.3f, 0.2f};
    Box rightBox{0.2f, 0.5f, 0.9f};

    Scene() {
        root.getTranslation()[14] = -6.0; // back from the eye
        left.getTranslation()[12] = -1.5;
        right.getTranslation()[12] = 1.5;
        root.addChild(&left);
        root.addChild(&right);
        left.addChild(&leftBox);
        right.addChild(&rightBox);
    }
};
// [end snippet]

// [snippet: callbacks]
Selection selection;    // Makes no OpenGL call: may live before the window.
Scene *scene = nullptr; // The nodes, built in main() once the window exists.

void drawScene() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    scene->root.traversal(selection.getSelectedObject()); // outlines the selection
}

// Draws through whatever projection is current: the window's in display(),
// the pick projection while Selection picks.
struct WindowCamera : Camera {
    void redraw() override { drawScene(); }
} camera;

void display() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(camera.getProjection());
    drawScene();
    glutSwapBuffers();
}

void mouse(int button, int state, int x, int y) {
    selection.mousePressed(button, state, x, y, camera.getProjection());
}
void keyboard(unsigned char key, int x, int y) {
    selection.keyPressed(key, x, y);
}
void special(int key, int x, int y) {
    selection.specialPressed(key, x, y);
}
// [end snippet]

// [snippet: projection]
// The camera's projection is its own storage: filled once here, then handed
// to every pick.
void setProjection() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(kWidth) / kHeight, 1.0, 20.0);
    glGetDoublev(GL_PROJECTION_MATRIX, camera.getProjection());
    glMatrixMode(GL_MODELVIEW);
}
// [end snippet]

} // namespace

int main(int argc, char **argv) {
    glutInit(&argc, argv);
    const bool scripted = argc == 4 && std::strcmp(argv[1], "--pick") == 0;
    if (!scripted && argc != 1) {
        std::fprintf(stderr, "usage: %s [--pick X Y]\n", argv[0]);
        return 2;
    }
    // [snippet: window]
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(kWidth, kHeight);
    glutCreateWindow("scenepick consumer");
    glEnable(GL_DEPTH_TEST);

    Scene built; // the nodes, now that there is a context
    scene = &built;
    setProjection();
    Camera::setCurrentWindow(&camera);
    glutDisplayFunc(display);
    glutMouseFunc(mouse);
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(special);
    // [end snippet]
    if (scripted) {
        selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, std::atoi(argv[2]), std::atoi(argv[3]),
                               camera.getProjection());
        return 0;
    }
    selection.printHelp();
    glutMainLoop();
    return 0;
}
