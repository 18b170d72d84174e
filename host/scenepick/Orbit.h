// SPDX-License-Identifier: MIT
// Orbit: a view control for a host, apart from Selection and the camera's
// projection. A drag with the middle button turns the eye about the point it
// looks at, the same with Shift pans (the eye and that point move together
// across the view), the wheel (GLUT's buttons 3 and 4) moves it nearer or
// farther, frame() looks at a node's subtree, and reset() goes back to the
// view it started with. It moves the eye of a
// Scene it does not own, through Scene::lookAt, and asks for a redisplay
// after each move. It takes GLUT's button and state codes, which a host of
// another toolkit translates its own events into.
#pragma once

#include <functional>

class Knot;

namespace scenepick {

class Scene;

class Orbit {
public:
    // The view the scene starts with: eye and the point it looks at.
    Orbit(Scene &scene, const double eye[3], const double at[3]);

    Orbit(const Orbit &) = delete;
    Orbit &operator=(const Orbit &) = delete;

    // Takes the middle button and the wheel; returns false for any other
    // button, which is the Selection's.
    bool mouse(int button, int state, int x, int y);
    // The same with GLUT's modifier bits held at the press: with Shift
    // (GLUT_ACTIVE_SHIFT) the middle button pans instead of turning.
    bool mouse(int button, int state, int x, int y, int modifiers);

    // Turns or pans the eye while the middle button is down.
    void motion(int x, int y);

    // Back to the starting view: the point looked at, the turn and the distance.
    void reset();

    // Looks at the middle of the box that holds what node's subtree draws,
    // in world coordinates (its ancestors by the parent links), from as far
    // as fits the box in view, the turn kept. False, and the view as it
    // was, when the subtree draws nothing with a box.
    bool frame(const Knot &node);

    // What a move calls to have the window drawn again. An empty function
    // (the default) posts GLUT's redisplay where GLUT is initialised and has
    // a current window, and does nothing otherwise, as Selection's does; a
    // program of another toolkit sets its own.
    void setRedisplay(std::function<void()> redisplay);

    static constexpr int kWheelUp = 3;   // GLUT's button for the wheel turned away.
    static constexpr int kWheelDown = 4; // And towards the user.

private:
    void apply();
    void pan(double dx, double dy);

    Scene *scene;                    // Whose eye moves; owned by the host.
    std::function<void()> redisplay; // Called after each move; the host's, empty for GLUT's.
    double at[3];                    // Point looked at, the centre of every turn.
    double startAt[3];               // The point looked at in the starting view.
    double start[3];                 // Yaw, pitch (radians) and distance of the starting view.
    double yaw;                      // About the vertical through `at`; 0 looks along -z.
    double pitch;                    // Above the horizontal, kept short of straight up or down.
    double distance;                 // From `at` to the eye.
    bool dragging;                   // The middle button is down.
    bool panning;                    // ...with Shift: the drag pans.
    int lastX, lastY;                // Pointer position of the last drag step.
};

} // namespace scenepick
