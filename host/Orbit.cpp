// SPDX-License-Identifier: MIT
#include <scenepick/Orbit.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <scenepick/InstancePath.h>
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
// Of the distance, per pixel of a Shift+middle drag: about what keeps the
// point looked at under the pointer in GlutCamera's 40 degree view of a
// window some 500 pixels high.
constexpr double kPanPerPixel = 0.0015;
// Distance per unit of a framed box's half diagonal: 1 / sin(20 degrees),
// rounded up, so the box's sphere fits GlutCamera's 40 degree view.
constexpr double kFitDistance = 3.0;

// The matrix a node's children are drawn in, times the frame it is drawn in.
Matrix placing(const Knot &node) {
    return Matrix::load(node.getTranslation()) * Matrix::load(node.getRotation()) *
           Matrix::load(node.getScale());
}

// The world box of what node's subtree draws, by the parent links above it;
// nullopt when nothing in it has a box.
std::optional<Box> worldBox(const Knot &node) {
    Matrix frame = Matrix::identity();
    for (const Knot *a : InstancePath::byParentLinks(node).ancestors()) {
        frame = frame * placing(*a);
    }
    std::optional<Box> world;
    struct Level {
        const Knot *node;
        Matrix frame; // What the node draws in.
    };
    std::vector<Level> todo{{&node, frame}};
    while (!todo.empty()) {
        const Level l = todo.back();
        todo.pop_back();
        if (const std::optional<Box> own = l.node->bounds(); own && own->lo[0] <= own->hi[0] &&
                                                             own->lo[1] <= own->hi[1] &&
                                                             own->lo[2] <= own->hi[2]) {
            for (int corner = 0; corner < 8; ++corner) {
                const double p[3] = {(corner & 1) != 0 ? own->hi[0] : own->lo[0],
                                     (corner & 2) != 0 ? own->hi[1] : own->lo[1],
                                     (corner & 4) != 0 ? own->hi[2] : own->lo[2]};
                double w[3];
                l.frame.transformPoint(p, w);
                if (!world) {
                    world = Box{{w[0], w[1], w[2]}, {w[0], w[1], w[2]}};
                }
                for (int i = 0; i < 3; ++i) {
                    world->lo[i] = std::min(world->lo[i], w[i]);
                    world->hi[i] = std::max(world->hi[i], w[i]);
                }
            }
        }
        const Matrix inner = l.frame * placing(*l.node);
        for (std::size_t c = 0; c < l.node->getChildCount() && todo.size() < 1000000; ++c) {
            todo.push_back({l.node->getChild(c), inner});
        }
    }
    return world;
}

} // namespace

Orbit::Orbit(Scene &scene, const double eye[3], const double at[3])
    : scene(&scene), at{at[0], at[1], at[2]}, startAt{at[0], at[1], at[2]}, start{0.0, 0.0, 0.0},
      yaw(0.0), pitch(0.0), distance(0.0), dragging(false), panning(false), lastX(0), lastY(0) {
    const double dx = eye[0] - at[0], dy = eye[1] - at[1], dz = eye[2] - at[2];
    start[2] = std::sqrt(dx * dx + dy * dy + dz * dz);
    start[0] = std::atan2(dx, dz);
    start[1] = std::atan2(dy, std::hypot(dx, dz));
    yaw = start[0];
    pitch = start[1];
    distance = start[2];
}

bool Orbit::mouse(int button, int state, int x, int y) {
    return mouse(button, state, x, y, 0);
}

bool Orbit::mouse(int button, int state, int x, int y, int modifiers) {
    if (button == GLUT_MIDDLE_BUTTON) {
        dragging = state == GLUT_DOWN;
        panning = dragging && (modifiers & GLUT_ACTIVE_SHIFT) != 0;
        lastX = x;
        lastY = y;
        return true;
    }
    if (button != kWheelUp && button != kWheelDown) {
        return false;
    }
    if (state == GLUT_DOWN) { // GLUT sends each wheel step as a press and a release
        distance = std::clamp(button == kWheelUp ? distance * kWheelStep : distance / kWheelStep,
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
    lastX = x;
    lastY = y;
    if (panning) {
        pan(dx, dy);
        return;
    }
    yaw = std::remainder(yaw - dx * kRadiansPerPixel, 2.0 * scenepick::kPi);
    pitch = std::clamp(pitch + dy * kRadiansPerPixel, -kMaxPitch, kMaxPitch);
    apply();
}

void Orbit::pan(double dx, double dy) {
    // The view's right and up directions in the world; the point looked at
    // moves against the pointer, so what is under it follows the pointer.
    const double right[3] = {std::cos(yaw), 0.0, -std::sin(yaw)};
    const double up[3] = {-std::sin(pitch) * std::sin(yaw), std::cos(pitch),
                          -std::sin(pitch) * std::cos(yaw)};
    const double k = kPanPerPixel * distance;
    for (int i = 0; i < 3; ++i) {
        at[i] += (-dx * right[i] + dy * up[i]) * k;
    }
    apply();
}

bool Orbit::frame(const Knot &node) {
    const std::optional<Box> box = worldBox(node);
    if (!box) {
        return false;
    }
    double radius = 0.0;
    for (int i = 0; i < 3; ++i) {
        at[i] = (box->lo[i] + box->hi[i]) / 2.0;
        radius += (box->hi[i] - box->lo[i]) * (box->hi[i] - box->lo[i]) / 4.0;
    }
    distance = std::clamp(kFitDistance * std::sqrt(radius), kNearest, kFarthest);
    apply();
    return true;
}

void Orbit::reset() {
    std::copy(startAt, startAt + 3, at);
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
