// SPDX-License-Identifier: MIT
// Manipulator: the mouse beside Selection's keys. It outlines in yellow the
// part a left press would take while the pointer moves with no button down,
// keeps a selection set (several parts at once, the library's selection its
// active member), fills it by Shift+click, a rubber band or a lasso, moves
// every member with Shift and the left button so that the point grabbed
// stays under the pointer, turns them with Ctrl and the left button like a
// trackball, steps them all with Selection's keys, and undoes (Ctrl+Z) and
// redoes (Ctrl+Y) every change of nodes' matrices, one step a gesture or a
// key whatever the number of members.
//
// A host, GLUT or GLFW, sends it the mouse, motion and key events it would
// send the Selection; what is not the manipulator's goes on to the Selection
// unchanged, so the library's picks, keys and console lines are untouched.
// A node listed under several parents is drawn once under each; the hover
// outline and the drags act on the instance under the pointer (instanceAt
// says how it is found). Matrices are read through the const accessors and
// written through the setters, so nothing here makes a node watched.
//
// A press and release within kClickSlop pixels is a click; a drag moves
// nothing until the pointer has gone further than that.
//
// It refers to the Selection, the Camera and the root bands search (none
// owned) and owns its History, its set and what bands draw with. The yellow
// outline and the band are drawn by drawHover(), the set's boxes by
// drawSelection(), which the host calls after the scene in its display
// (Scene::setOverlay does), never in a pick.
//
// Under the geometry pick (Selection::PickMethod::Geometry) its hover, its
// drags and its undo make no OpenGL call but reading the viewport, so a
// core-profile host may use it; such a host draws the boxes from a draw
// list (DrawList.h) rather than calling drawHover and drawSelection, and
// sets no root, since bands select in selection mode.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include <scenepick/BandSelect.h>
#include <scenepick/History.h>
#include <scenepick/InstancePath.h>
#include <scenepick/SelectionSet.h>

class Camera;
class Knot;
class Selection;

namespace scenepick {

class Manipulator {
public:
    // Modifier bits of a press, as glutGetModifiers() gives them.
    static constexpr int kShift = 1; // GLUT_ACTIVE_SHIFT
    static constexpr int kCtrl = 2;  // GLUT_ACTIVE_CTRL
    static constexpr int kAlt = 4;   // GLUT_ACTIVE_ALT
    // The characters GLUT passes for Ctrl+Z and Ctrl+Y, and Escape.
    static constexpr unsigned char kUndoKey = 26;
    static constexpr unsigned char kRedoKey = 25;
    static constexpr unsigned char kEscapeKey = 27;
    // Pointer travel, on each axis, within which a press and its release
    // are a click, in pixels.
    static constexpr int kClickSlop = 3;
    // The colours of the set's boxes (drawSelection), unlit: the active
    // member's bright, the others' the same hue dimmer; and the band's.
    static constexpr unsigned char kActiveBoxColour[3] = {90, 217, 255};
    static constexpr unsigned char kMemberBoxColour[3] = {38, 102, 140};
    static constexpr unsigned char kBandColour[3] = {217, 217, 217};
    // Turn of a Ctrl drag per pixel of pointer travel, radians.
    static constexpr double kTurnPerPixel = 0.01;

    // Writes into its 16 column-major values the viewing transform the
    // host's display loads before the root's traversal (Scene::viewing).
    using Viewing = std::function<void(double *)>;

    // A change the listener is told of, after it has happened. node: the
    // set's active member (SetChanged; -1 for an empty set), the part now
    // under the pointer (HoverChanged; -1 for none), the node grabbed
    // (DragStarted, DragEnded), the first node put back (Undone, Redone).
    // nodes: the set, active last (SetChanged); the nodes dragged (DragStarted,
    // DragEnded); every node put back (Undone, Redone); empty otherwise. A
    // drag starts once the pointer has left the click's slop, and ends at
    // its release or its cancel.
    struct Event {
        enum Kind { SetChanged, HoverChanged, DragStarted, DragEnded, Undone, Redone } kind;
        int node;
        std::vector<int> nodes;
    };

    Manipulator(Selection &selection, Camera &camera, Viewing viewing);

    Manipulator(const Manipulator &) = delete;
    Manipulator &operator=(const Manipulator &) = delete;

    // GLUT's mouse arguments and the modifiers held at the press.
    //  - A left press on a part with Shift (move) or Ctrl (turn) starts a
    //    drag of every member, selecting first what a plain click there
    //    would if the set is empty; released as a click, Shift adds the part
    //    to the set or takes it out if it was in, and nothing moves.
    //  - A left press on empty space in the view starts a band (a lasso
    //    with Ctrl): on release, the parts visible inside it, or with Alt
    //    every part inside its volume, become the set (are added to it with
    //    Shift). A press outside the view with Shift or Ctrl drags as on a
    //    part.
    //  - A plain left press goes to Selection::mousePressed (pick, climb),
    //    and the set becomes the node then selected; a right press, or
    //    Escape, empties the set and releases the selection.
    // A right press during a drag or a band cancels it, every node back
    // where it was, bit for bit. Everything else goes to the Selection.
    void mousePressed(int button, int state, int x, int y, int modifiers);

    // The pointer moved with a button down: the drag or the band follows it.
    void motion(int x, int y);

    // The pointer moved with no button down: one quiet pick finds the part
    // under it, whose outline changes (a redisplay) only when the part does.
    // Ignored during a drag.
    void passiveMotion(int x, int y);

    // Ctrl+Z and Ctrl+Y undo and redo, each saying so on the output; Escape
    // empties the set; every other key goes to the Selection, and what it
    // does to the active member it does to every member, as it would to
    // each alone, all one step of the history.
    void keyPressed(unsigned char key, int x, int y);
    void specialPressed(int key, int x, int y);

    // The box fitted to what the hovered part draws (FittedBox.h), in pure
    // yellow, unlit, over the selection's white where they meet (a node that
    // cannot tell what it draws gets the library's outline cubes instead),
    // and the band or lasso under way. Draws nothing else.
    void drawHover() const;
    // Each member's fitted box, the active member's brighter.
    void drawSelection() const;

    // The set, each live member once, active member last.
    std::vector<int> selectedNodes() const;
    // The set becomes these nodes (those no live node bears left out), the
    // last the active member, which the library's selection then holds;
    // an empty list releases it. Prints nothing.
    void setSelectedNodes(const std::vector<int> &nodes);
    // Ctrl+Z and Ctrl+Y, from code.
    void undo();
    void redo();
    // Drops the hover outline, as the pointer leaving the window would.
    void clearHover();
    // Told of each change, after it: on the thread of the handler that made
    // it, never re-entered (the events of calls a listener makes wait until
    // it returns, in order). An empty function tells no one.
    void setListener(std::function<void(const Event &)> listener);
    // The tree bands and lassos look in: the root the host's display walks
    // from under the viewing transform. Until set, they select nothing.
    void setRoot(Knot &root);

    // The node a left press at the pointer would select; Knot::kNoSelection
    // for none.
    int hovered() const { return hover; }
    // Whether a Shift or Ctrl drag is under way.
    bool dragging() const { return drag.kind != Drag::None; }
    // Whether a band or a lasso is under way.
    bool banding() const { return band.kind != Band::None; }

    History &history() { return steps; }

    // An editor's click, off until set (the library's click, as the demo
    // has it): with it on, a plain left click on a part outside the
    // selection selects that part, one on the selected part (or a part it
    // holds) climbs the chain as the library does, and one on nothing
    // releases the selection (EditorClick.cpp).
    void setEditorClick(bool on) { editorClick = on; }
    bool editorClicks() const { return editorClick; }

    // Where the undo, redo and set lines go (std::cout until set); null: nowhere.
    void setOutput(std::ostream *out);
    // How a redisplay is asked for: until set, GLUT's, where GLUT has a window.
    void setRedisplay(std::function<void()> redisplay);

private:
    // One node a drag carries and what it started from.
    struct Member {
        int node = -1;         // Its identity.
        Pose start{};          // Its matrices at the press.
        double frame[16] = {}; // Model-view its translation acts in: the parent's frame.
        double grab[3] = {};   // Point grabbed, in that frame.
    };
    // What a drag does and what it started from.
    struct Drag {
        enum Kind { None, Move, Turn } kind = None;
        int node = -1;               // Identity of the node grabbed, the active member.
        std::vector<Member> members; // Every node dragged, the grabbed one first.
        double depth = 0;            // Window depth of the plane the point moves in.
        double centre[3] = {};       // Eye-space point a group turns about.
        int x0 = 0, y0 = 0;          // Pointer at the press.
        bool moved = false;          // The pointer has left the click's slop.
        int under = -1;              // Part under the pointer at the press, -1 for none.
        bool wasMember = false;      // Whether it was in the set before the press.
    };
    // A band or lasso under way, from a press on empty space.
    struct Band {
        enum Kind { None, Rect, Lasso } kind = None;
        bool through = false;                  // Alt: everything in its volume.
        bool adds = false;                     // Shift: added to the set.
        bool moved = false;                    // The pointer has left the click's slop.
        std::vector<BandSelect::Point> points; // Rect: the press and the pointer; Lasso: its path.
    };

    void startDrag(Drag::Kind kind, int x, int y, int under);
    void endDrag();
    void cancelDrag();
    void follow(int x, int y);
    // The rotation a Ctrl drag to x, y gives a lone node.
    void turn(int x, int y, double *rotation) const;
    // A Ctrl drag to x, y of several members: each one turned about the
    // centre of their common box.
    void turnGroup(int x, int y);
    void finishBand();
    // The set as the library's selection now stands, if that changed behind
    // its back (a climb, a host's selectObject).
    void followSelection();
    // The set becomes `nodes` and the library's selection its active member;
    // says so on the output when `line` is set; the listener hears of it.
    void changeSet(const std::vector<int> &nodes, bool line);
    void tell(Event event);
    void say(const std::string &line) const;
    // Window depth of the nearest surface at pixel x, y from the viewport's
    // top-left corner, from a frame drawn for it, or under the geometry pick
    // from a one-pixel hitAt (no drawing); 1 over no surface.
    double depthAt(int x, int y) const;
    void undoOrRedo(bool undo);
    // The instance of chain.front() that a pick at x, y with that chain hit.
    InstancePath instanceAt(const std::vector<int> &chain, int x, int y) const;
    // The instance of node a drag started at x, y grabs.
    InstancePath grabbedInstance(const Knot &node, int x, int y) const;
    // The outline cubes of top's subtree, from the current model-view.
    static void outlineSubtree(const Knot &top);
    // The box fitted to top's subtree, from the current model-view, in the
    // current colour; false, and nothing drawn, for a subtree that declares
    // nothing it draws.
    static bool drawFitted(const Knot &top);
    // The band or lasso under way, over everything.
    void drawBand() const;
    // A plain left press with the editor's click on.
    void editorPress(int x, int y);
    // Runs a Selection key handler and keeps what it did to the node as a step.
    void recordAround(const std::function<void()> &forward);
    // Whether GLUT's pixel x, y lies in the viewport.
    static bool inView(int x, int y);

    Selection *selection;            // Picks, keys, the selected node; owned by the host.
    Camera *camera;                  // Holds the projection; owned by the host.
    Viewing viewing;                 // The host's viewing transform.
    History steps;                   // Undo and redo steps; owned.
    Drag drag;                       // The drag under way, if any.
    Band band;                       // The band under way, if any.
    SelectionSet set;                // The parts acted on; owned.
    BandSelect finder;               // What bands draw with; owned.
    Knot *root = nullptr;            // What bands look in; owned by the host.
    int hover;                       // Node outlined in yellow; Knot::kNoSelection for none.
    InstancePath hoverPath;          // The instance of it under the pointer.
    std::ostream *out;               // Undo and redo lines; not owned, may be null.
    std::function<void()> redisplay; // Asks the host for a redisplay.
    std::function<void(const Event &)> listener; // Told of each change; the host's.
    std::vector<Event> pending;                  // Events not yet told, oldest first.
    bool telling = false;                        // The listener runs: later events wait in pending.
    bool editorClick = false;                    // See setEditorClick.
};

} // namespace scenepick
