// SPDX-License-Identifier: MIT
#include <scenepick/GlutCamera.h>

#include <scenepick/Geometry.h>
#include <scenepick/Matrix.h>
#include <scenepick/Scene.h>
#include <scenepick/scenepick_gl.h>

namespace scenepick {

GlutCamera::GlutCamera(double fovyDegrees, double zNear, double zFar)
    : scene(nullptr), fovy(fovyDegrees), zNear(zNear), zFar(zFar), windowWidth(0), windowHeight(0),
      cullPicks(true) {}

void GlutCamera::setScene(Scene *s) {
    scene = s;
}

int GlutCamera::openWindow(const char *title, int w, int h) {
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(w, h);
    const int window = glutCreateWindow(title);
    setUpContext();
    setCurrentWindow(this);
    reshape(w, h);
    return window;
}

void GlutCamera::setUpContext() {
    glClearColor(0.10f, 0.11f, 0.16f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    // Scaling a node scales its normals too; lighting needs them unit length.
    glEnable(GL_NORMALIZE);

    // The light sits above and to the left of the eye and moves with it. At
    // most 0.2 + 0.2 + 0.8 = 1.2 times a colour reaches the screen, so a solid
    // whose channels stay at or below 0.8 is never pure white: pure white is
    // left to the selection outline, which is drawn unlit.
    const GLfloat ambient[] = {0.2f, 0.2f, 0.2f, 1.0f};
    const GLfloat diffuse[] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLfloat position[] = {-3.0f, 4.0f, 5.0f, 0.0f};
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glEnable(GL_LIGHT0);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
}

void GlutCamera::reshape(int w, int h) {
    windowWidth = w;
    windowHeight = h > 0 ? h : 1;
    glViewport(0, 0, windowWidth, windowHeight);

    // Written straight into our storage so that the projection stack is
    // never needed to build it.
    const double aspect = static_cast<double>(windowWidth) / windowHeight;
    scenepick::Matrix::perspective(fovy, aspect, zNear, zFar).store(getProjection());
}

void GlutCamera::redraw() {
    // The library's switch holds for every walk; this camera's setting
    // holds for its own draws, whatever the host has set for others.
    const bool outer = Knot::pickCulling();
    Knot::setPickCulling(cullPicks);
    if (scene != nullptr) {
        scene->draw();
    }
    Knot::setPickCulling(outer);
}

} // namespace scenepick
