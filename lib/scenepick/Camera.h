// SPDX-License-Identifier: MIT
// Camera: the host's camera, which a pick asks to redraw the scene in
// selection mode. Derived cameras override redraw() alone. The projection is
// the camera's own storage; a host passes it to Selection::mousePressed.
#pragma once

class Camera {
public:
    Camera();
    // A camera that was current is current no more.
    virtual ~Camera();

    Camera(const Camera &) = delete;
    Camera &operator=(const Camera &) = delete;

    // The camera a pick redraws through; null when there is none.
    static Camera *getCurrentWindow();
    static void setCurrentWindow(Camera *camera);

    // Draws the whole scene through the root's traversal, with the projection
    // that is current (or held in getProjection()); builds none of its own.
    virtual void redraw();

    // 16 column-major values, the identity at construction.
    double *getProjection();

private:
    double projection[16];  // The camera's projection, owned by the camera.
    static Camera *current; // Current camera; not owned.
};
