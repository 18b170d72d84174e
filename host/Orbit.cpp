#include <scenepick/Orbit.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <scenepick/Matrix.h>
#include <scenepick/Scene.h>
#include <scenepick/scenepick_gl.h>

namespace scenepick {

namespace {

constexpr double kRadiansPerPixel = 0.01;
constexpr double kMaxPitch = 1.5;  // Radians: the up vector never lines up with the view.
constexpr double kWheelStep = 0.9; // Distance factor of one wheel step nearer.
constexpr double kNearest = 1.5;   // Stays beyond the camera's near plane...
constexpr double kFarthest = 30.0; // ...and well inside its far plane.

} // namespace

Orbit::Orbit(Scene &scene, const double eye[3], const double at[3])
    : scene(&scene), at{at[0], at[1], at[2]}, start{0.0, 0.0, 0.0}, yaw(0.0), pitch(0.0),
      distance(0.0), dragging(false), lastX(0), lastY(0) {
    const double dx = eye[0] - at[0], dy = eye[1] - at[1], dz = eye[2] - at[2];
    start[2] = std::sqrt(dx * dx + dy * dy + dz * dz);
    start[0] = std::atan2(dx, dz);
    start[1] = std::atan2(dy, std::hypot(dx, dz));
    yaw = start[0];
    pitch = start[1];
    distance = start[2];
}

bool Orbit::mouse(int button, int state, int x, int y) {
    if (button == GLUT_MIDDLE_BUTTON) {
        dragging = state == GLUT_DOWN;
        lastX = x;
        lastY = y;
        return true;
    }
    if (button != WHEEL_UP && button != WHEEL_DOWN) {
        return false;
    }
    if (state == GLUT_DOWN) { // GLUT sends each wheel step as a press and a release
        distance = std::clamp(button == WHEEL_UP ? distance * kWheelStep : distance / kWheelStep,
                              kNearest, kFarthest);
        apply();
    }
    return true;
}

void Orbit::motion(int x, int y) {
    if (!dragging) {
        return;
    }
    // In double: two pointer positions an int apart can differ by more than an int holds.
    const double dx = static_cast<double>(x) - lastX, dy = static_cast<double>(y) - lastY;
    yaw = std::remainder(yaw - dx * kRadiansPerPixel, 2.0 * scenepick::kPi);
    pitch = std::clamp(pitch + dy * kRadiansPerPixel, -kMaxPitch, kMaxPitch);
    lastX = x;
    lastY = y;
    apply();
}

void Orbit::reset() {
    yaw = start[0];
    pitch = start[1];
    distance = start[2];
    apply();
}

void Orbit::setRedisplay(std::function<void()> r) {
    redisplay = std::move(r);
}

void Orbit::apply() {
    const double flat = distance * std::cos(pitch);
    scene->lookAt(at[0] + flat * std::sin(yaw), at[1] + distance * std::sin(pitch),
                  at[2] + flat * std::cos(yaw), at[0], at[1], at[2]);
    if (redisplay) {
        redisplay();
    } else {
        postGlutRedisplay();
    }
}

} // namespace scenepick
