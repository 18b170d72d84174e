// Orbit: a view control for a host, apart from Selection and the camera's
// projection. A drag with the middle button turns the eye about the point it
// looks at, the wheel (GLUT's buttons 3 and 4) moves it nearer or farther,
// and reset() goes back to the view it started with. It moves the eye of a
// Scene it does not own, through Scene::lookAt, and asks for a redisplay
// after each move. It takes GLUT's button and state codes, which a host of
// another toolkit translates its own events into.
#pragma once

#include <functional>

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

    // Turns the eye while the middle button is down.
    void motion(int x, int y);

    // Back to the starting view.
    void reset();

    // What a move calls to have the window drawn again. An empty function
    // (the default) posts GLUT's redisplay where GLUT is initialised and has
    // a current window, and does nothing otherwise, as Selection's does; a
    // program of another toolkit sets its own.
    void setRedisplay(std::function<void()> redisplay);

    static constexpr int WHEEL_UP = 3;   // GLUT's button for the wheel turned away.
    static constexpr int WHEEL_DOWN = 4; // And towards the user.

private:
    void apply();

    Scene *scene;                    // Whose eye moves; owned by the host.
    std::function<void()> redisplay; // Called after each move; the host's, empty for GLUT's.
    double at[3];                    // Point looked at, the centre of every turn.
    double start[3];                 // Yaw, pitch (radians) and distance of the starting view.
    double yaw;                      // About the vertical through `at`; 0 looks along -z.
    double pitch;                    // Above the horizontal, kept short of straight up or down.
    double distance;                 // From `at` to the eye.
    bool dragging;                   // The middle button is down.
    int lastX, lastY;                // Pointer position of the last drag step.
};

} // namespace scenepick
