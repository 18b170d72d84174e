// Manipulator: the mouse beside Selection's keys. It outlines in yellow the
// part a left press would take while the pointer moves with no button down,
// moves the selected node with Shift and the left button so that the point
// grabbed stays under the pointer, turns it with Ctrl and the left button
// like a trackball, and undoes (Ctrl+Z) and redoes (Ctrl+Y) every change of a
// node's matrices, from these drags and from Selection's keys alike.
//
// A host, GLUT or GLFW, sends it the mouse, motion and key events it would
// send the Selection; what is not the manipulator's goes on to the Selection
// unchanged, so the library's picks, keys and console lines are untouched.
// A node listed under several parents is drawn once under each; the hover
// outline and the drags act on the instance under the pointer (instanceAt
// says how it is found). Matrices are read through the const accessors and
// written through the setters, so nothing here makes a node watched.
//
// It refers to the Selection and the Camera (neither owned) and owns its
// History. The yellow outline is drawn by drawHover(), which the host calls
// after the scene in its display (Scene::setOverlay does), never in a pick.
#pragma once

#include <functional>
#include <iosfwd>
#include <vector>

#include <scenepick/History.h>
#include <scenepick/InstancePath.h>

class Camera;
class Knot;
class Selection;

namespace scenepick {

class Manipulator {
public:
    // Modifier bits of a press, as glutGetModifiers() gives them.
    static constexpr int kShift = 1; // GLUT_ACTIVE_SHIFT
    static constexpr int kCtrl = 2;  // GLUT_ACTIVE_CTRL
    // The characters GLUT passes for Ctrl+Z and Ctrl+Y.
    static constexpr unsigned char kUndoKey = 26;
    static constexpr unsigned char kRedoKey = 25;
    // Turn of a Ctrl drag per pixel of pointer travel, radians.
    static constexpr double kTurnPerPixel = 0.01;

    // Writes into its 16 column-major values the viewing transform the
    // host's display loads before the root's traversal (Scene::viewing).
    using Viewing = std::function<void(double *)>;

    Manipulator(Selection &selection, Camera &camera, Viewing viewing);

    Manipulator(const Manipulator &) = delete;
    Manipulator &operator=(const Manipulator &) = delete;

    // GLUT's mouse arguments and the modifiers held at the press. A left
    // press with Shift (move) or Ctrl (turn) starts a drag of the selected
    // node, selecting first what a plain click there would if nothing is
    // selected; a right press during a drag cancels it, the node back where
    // it was, bit for bit. Everything else goes to Selection::mousePressed.
    void mousePressed(int button, int state, int x, int y, int modifiers);

    // The pointer moved with a button down: the drag follows it.
    void motion(int x, int y);

    // The pointer moved with no button down: one quiet pick finds the part
    // under it, whose outline changes (a redisplay) only when the part does.
    // Ignored during a drag.
    void passiveMotion(int x, int y);

    // Ctrl+Z and Ctrl+Y undo and redo, each saying so on the output; every
    // other key goes to the Selection, and what it does to the selected
    // node's matrices is one step of the history.
    void keyPressed(unsigned char key, int x, int y);
    void specialPressed(int key, int x, int y);

    // The library's outline cubes of the hovered node's subtree, in pure
    // yellow, unlit, over the selection's white where they meet. Draws
    // nothing when the pointer is over no part.
    void drawHover() const;

    // The node a left press at the pointer would select; Knot::kNoSelection
    // for none.
    int hovered() const { return hover; }
    // Whether a Shift or Ctrl drag is under way.
    bool dragging() const { return drag.kind != Drag::None; }

    History &history() { return steps; }

    // An editor's click, off until set (the library's click, as the demo
    // has it): with it on, a plain left click on a part outside the
    // selection selects that part, one on the selected part (or a part it
    // holds) climbs the chain as the library does, and one on nothing
    // releases the selection (EditorClick.cpp).
    void setEditorClick(bool on) { editorClick = on; }
    bool editorClicks() const { return editorClick; }

    // Where the undo and redo lines go (std::cout until set); null: nowhere.
    void setOutput(std::ostream *out);
    // How a redisplay is asked for: until set, GLUT's, where GLUT has a window.
    void setRedisplay(std::function<void()> redisplay);

private:
    // What a drag does and what it started from.
    struct Drag {
        enum Kind { None, Move, Turn } kind = None;
        int node = -1;         // Identity of the node dragged.
        Pose start{};          // Its matrices at the press.
        double frame[16] = {}; // Model-view its translation acts in: the parent's frame.
        double grab[3] = {};   // Point grabbed, in that frame.
        double depth = 0;      // Window depth of the plane the point moves in.
        int x0 = 0, y0 = 0;    // Pointer at the press.
    };

    void startDrag(Drag::Kind kind, int x, int y);
    void endDrag();
    void cancelDrag();
    void follow(int x, int y);
    // The rotation a Ctrl drag to x, y gives the node.
    void turn(int x, int y, double *rotation) const;
    // Window depth of the nearest surface at pixel x, y from the viewport's
    // top-left corner, from a frame drawn for it; 1 over no surface.
    double depthAt(int x, int y) const;
    void undoOrRedo(bool undo);
    // The instance of chain.front() that a pick at x, y with that chain hit.
    InstancePath instanceAt(const std::vector<int> &chain, int x, int y) const;
    // The instance of node a drag started at x, y grabs.
    InstancePath grabbedInstance(const Knot &node, int x, int y) const;
    // The outline cubes of top's subtree, from the current model-view.
    static void outlineSubtree(const Knot &top);
    // A plain left press with the editor's click on.
    void editorPress(int x, int y);
    // Runs a Selection key handler and keeps what it did to the node as a step.
    void recordAround(const std::function<void()> &forward);

    Selection *selection;            // Picks, keys, the selected node; owned by the host.
    Camera *camera;                  // Holds the projection; owned by the host.
    Viewing viewing;                 // The host's viewing transform.
    History steps;                   // Undo and redo steps; owned.
    Drag drag;                       // The drag under way, if any.
    int hover;                       // Node outlined in yellow; Knot::kNoSelection for none.
    InstancePath hoverPath;          // The instance of it under the pointer.
    std::ostream *out;               // Undo and redo lines; not owned, may be null.
    std::function<void()> redisplay; // Asks the host for a redisplay.
    bool editorClick = false;        // See setEditorClick.
};

} // namespace scenepick
