// SPDX-License-Identifier: MIT
#include <scenepick/Camera.h>

#include <scenepick/Matrix.h>

// The one camera shared by all callers, not owned; null until setCurrentWindow sets it.
Camera *Camera::current = nullptr;

Camera::Camera() {
    scenepick::Matrix::identity().store(projection);
}

Camera::~Camera() {
    // Otherwise getCurrentWindow would return a destroyed camera; another camera's end leaves
    // current alone.
    if (current == this) {
        current = nullptr;
    }
}

Camera *Camera::getCurrentWindow() {
    return current;
}

void Camera::setCurrentWindow(Camera *camera) {
    current = camera;
}

void Camera::redraw() {}

double *Camera::getProjection() {
    return projection;
}
