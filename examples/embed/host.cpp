// SPDX-License-Identifier: MIT
#include "host.h"

#include <scenepick/Camera.h>
#include <scenepick/Selection.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

namespace host {
namespace {

Knot *scene = nullptr; // What the window draws; the program's.
Selection selection;   // Makes no OpenGL call: may live before the window.

// Walks the program's scene under whatever projection is current: the
// window's, which openWindow sets once and a pick puts back, or the pick's.
struct OrthoCamera : Camera {
    void redraw() override {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        scene->traversal(selection.getSelectedObject());
    }
} camera;

void mouse(int button, int state, int x, int y) {
    selection.mousePressed(button, state, x, y, camera.getProjection());
}

void display() {
    glClear(GL_COLOR_BUFFER_BIT);
    camera.redraw();
    glutSwapBuffers();
}

} // namespace

void openWindow(int *argc, char **argv) {
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(kWidth, kHeight);
    glutCreateWindow("scenepick embedded");
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-1.0, 1.0, -1.0, 1.0);
    glGetDoublev(GL_PROJECTION_MATRIX, camera.getProjection());
}

void show(Knot *root) {
    scene = root;
    Camera::setCurrentWindow(&camera);
    glutDisplayFunc(display);
    glutMouseFunc(mouse);
}

void click(int x, int y) {
    selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, camera.getProjection());
}

} // namespace host
