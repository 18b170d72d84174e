// SPDX-License-Identifier: MIT
#include <scenepick/Scene.h>

#include <utility>

#include <scenepick/scenepick_gl.h>

namespace scenepick {

// Keeps pointers to all three arguments, so they must outlive the scene.
Scene::Scene(Knot &root, Selection &selection, Camera &camera)
    : root(&root), selection(&selection), camera(&camera), eye{0.0, 0.0, 5.0}, at{0.0, 0.0, 0.0} {}

// Only stores the view, which the next draw() or viewing() reads; asking for a redisplay is left
// to the caller, as Orbit::apply() does. The up vector is fixed at +y, so the eye must not be
// straight above or below the point looked at.
void Scene::lookAt(double eyeX, double eyeY, double eyeZ, double atX, double atY, double atZ) {
    eye[0] = eyeX;
    eye[1] = eyeY;
    eye[2] = eyeZ;
    at[0] = atX;
    at[1] = atY;
    at[2] = atZ;
}

void Scene::display() {
    render();
    glutSwapBuffers();
}

void Scene::render() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(camera->getProjection());
    draw();
    // Runs after draw() has popped its matrix: the camera's projection is still loaded, and the
    // modelview is the one from before the scene's view.
    if (overlay) {
        overlay();
    }
}

void Scene::setOverlay(std::function<void()> drawOver) {
    overlay = std::move(drawOver);
}

void Scene::viewing(double out[16]) const {
    // Formed on the stack as draw() forms it, so it is the same to the bit.
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_MODELVIEW);
    double kept[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, kept);
    glLoadIdentity();
    gluLookAt(eye[0], eye[1], eye[2], at[0], at[1], at[2], 0.0, 1.0, 0.0);
    glGetDoublev(GL_MODELVIEW_MATRIX, out);
    // Put back while GL_MODELVIEW is still the current mode; after the next line it could land on
    // another stack.
    glLoadMatrixd(kept);
    glMatrixMode(static_cast<GLenum>(mode));
}

void Scene::draw() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    gluLookAt(eye[0], eye[1], eye[2], at[0], at[1], at[2], 0.0, 1.0, 0.0);
    root->traversal(outlines ? selection->getSelectedObject() : Knot::kNoSelection);
    // Set again so that the pop meets the push above, whatever mode the traversal left.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

} // namespace scenepick
