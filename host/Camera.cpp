/*
 * Keeps a projection per camera and one shared current pointer.
 */
#include "Camera.h"

Camera *Camera::current = nullptr;

Camera::Camera() {
    for (int i = 0; i < 16; ++i) {
        // Ones at 0, 5, 10, 15: the identity.
        projection[i] = (i % 5 == 0) ? 1.0 : 0.0;
    }
}

Camera::~Camera() {
    // Without this, current would dangle.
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
