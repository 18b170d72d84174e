// SPDX-License-Identifier: MIT
// GlutCamera: the camera of one GLUT window. It opens the window with double
// buffering, a depth buffer and one light, keeps a perspective projection
// that follows the window's aspect ratio in the Camera's projection storage,
// and redraws its Scene (not owned) when a pick asks it to, culling the
// shapes that cannot reach the pick region unless told not to.
#pragma once

#include <scenepick/Camera.h>

namespace scenepick {

class Scene;

class GlutCamera : public Camera {
public:
    // Vertical field of view in degrees and the depth range, in eye units.
    explicit GlutCamera(double fovyDegrees = 40.0, double zNear = 1.0, double zFar = 40.0);

    // The scene redraw() draws; null draws nothing.
    void setScene(Scene *s);

    // Creates the window (glutInit has run), sets up depth test, lighting and
    // the viewport, and makes this the current camera. Returns GLUT's window id.
    int openWindow(const char *title, int w, int h);

    // The state openWindow sets up in the current context: depth test,
    // normalised normals, light 0 and GL_COLOR_MATERIAL. Lighting itself is
    // left off; each solid turns it on for its faces.
    static void setUpContext();

    // The GLUT reshape routine: the viewport covers the window and the
    // projection takes its aspect ratio, so nothing looks stretched.
    void reshape(int w, int h);

    int width() const { return windowWidth; }
    int height() const { return windowHeight; }

    // The whole scene under the projection that is current (in a pick, the
    // pick projection); never builds a projection of its own. In selection
    // mode the walk culls (knot.h) while this camera's pick culling is on.
    void redraw() override;

    // Pick culling, on from construction. Off, a pick draws every shape:
    // the hit records are the same, the pick slower; a way to compare and
    // to rule culling out when a pick surprises.
    void setPickCulling(bool on) { cullPicks = on; }
    bool pickCulling() const { return cullPicks; }

private:
    Scene *scene;     // What redraw() draws; owned by the host.
    double fovy;      // Degrees.
    double zNear;     // Distance of the near plane.
    double zFar;      // Distance of the far plane.
    int windowWidth;  // Pixels, as the last reshape gave them.
    int windowHeight; // Pixels, as the last reshape gave them.
    bool cullPicks;   // Whether redraw() culls in selection mode.
};

} // namespace scenepick
