// SPDX-License-Identifier: MIT
// Gizmo: the transform handles of the host layer, drawn on the selected
// node at a constant size on the screen: three arrows and three plane
// squares to move it, three rings to turn it, three cubes to scale it, in
// red, green and blue for x, y and z. The mode says which show (the
// library's T, R and H choose it in the demo, W, E and R in the workshop);
// the axes are the node's own (local) or the world's.
//
// Its handles are picked before the scene: a host sends the mouse to the
// gizmo first and to the Manipulator only when the gizmo leaves the event.
// Dragging an arrow moves the node along that axis only, the grabbed point's
// projection on the axis staying under the pointer; a square moves it in
// its plane; a ring turns it about its axis; a cube scales it along its
// axis. With Ctrl held the move snaps to the selection's translation step,
// the turn to 15 degrees and the scale to the selection's scale step. The
// handle under the pointer is drawn lit (yellow). One drag is one step of
// the Manipulator's History; a right press during a drag cancels it.
//
// Positions are pixels from the current viewport's top-left corner, as the
// Selection's. Matrices are read through the const accessors and written
// through the setters. Refers to the Selection, the Camera and the
// Manipulator (none owned).
#pragma once

#include <functional>

#include <scenepick/History.h>
#include <scenepick/Manipulator.h>

class Camera;
class Knot;
class Selection;

namespace scenepick {

class Gizmo {
public:
    enum class Mode { Move, Turn, Scale };
    enum class Space { Local, World };
    // Each handle's number is its name in the gizmo's own pick.
    enum Handle {
        None = 0,
        ArrowX,
        ArrowY,
        ArrowZ,
        PlaneYZ,
        PlaneZX,
        PlaneXY, // named by the axis square to them
        RingX,
        RingY,
        RingZ,
        CubeX,
        CubeY,
        CubeZ,
    };
    // The arrows' length on the screen, pixels.
    static constexpr double kPixels = 90.0;
    // What Ctrl snaps a turn to, degrees.
    static constexpr double kSnapDegrees = 15.0;

    Gizmo(Selection &selection, Camera &camera, Manipulator &manipulator,
          Manipulator::Viewing viewing);

    Gizmo(const Gizmo &) = delete;
    Gizmo &operator=(const Gizmo &) = delete;

    void setMode(Mode m);
    Mode mode() const { return shown; }
    void setSpace(Space s);
    Space space() const { return axes; }
    // The mode a library key stands for ('t', 'r', 'h', either case) and
    // 'l' for local and world; true when the key was one of them. The key
    // still goes on to the library.
    bool key(unsigned char key);

    // GLUT's mouse arguments. True when the gizmo took the event: a left
    // press on a handle (a drag starts), the release ending its drag, a
    // right press cancelling it.
    bool mousePressed(int button, int state, int x, int y, int modifiers);
    // During a drag: follows the pointer; true. Else false. Ctrl held at
    // the press or now snaps (GLUT gives no modifiers with a motion).
    bool motion(int x, int y, int modifiers);
    // The handle under the pointer; true when there is one, so that the
    // scene's hover is not looked for.
    bool passiveMotion(int x, int y);

    // The handles, after the scene and over it, under the camera's
    // projection; nothing while nothing is selected.
    void draw() const;

    Handle hovered() const { return hover; }
    bool dragging() const { return drag.handle != None; }
    // The handle under (x, y) now, from the gizmo's own selection-mode pick.
    Handle handleAt(int x, int y) const;
    // A pixel where a press takes handle h now (handleAt gives h there),
    // for a host that drives the gizmo from a script or a test; false when
    // h is not shown or is hidden behind the others.
    bool grabPoint(Handle h, int &x, int &y) const;

    void setRedisplay(std::function<void()> r) { redisplay = std::move(r); }

private:
    // Where the handles are: the node's origin and axes, in eye coordinates
    // and in its parent's frame.
    struct Frame {
        double parentView[16]; // Model-view of the node's parent frame.
        double origin[3];      // The node's origin, parent frame.
        double axis[3][3];     // The handles' axes, parent frame (a world axis: unit in the world).
        double eyeOrigin[3];
        double eyeAxis[3][3]; // Unit, eye coordinates.
        double length;        // The arrows' length, eye units.
    };
    struct Drag {
        Handle handle = None;
        int node = -1;
        Pose start{};
        Frame frame{};
        double grab[3] = {}; // Grabbed: axis parameter, plane point (eye), or screen angle.
        int x0 = 0, y0 = 0;
        bool snap = false; // Ctrl was held at the press.
    };

    bool frameOf(Frame &f) const;
    bool visible(Handle h) const;
    void drawHandles(const Frame &f, bool picking) const;
    void follow(int x, int y, bool snap);
    void end();
    void cancel();

    Selection *selection;
    Camera *camera;
    Manipulator *manipulator;
    Manipulator::Viewing viewing;
    std::function<void()> redisplay;
    Mode shown = Mode::Move;
    Space axes = Space::World;
    Handle hover = None;
    Drag drag;
};

} // namespace scenepick
