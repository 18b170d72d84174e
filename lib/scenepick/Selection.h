// SPDX-License-Identifier: MIT
// Selection: picks a node under the mouse through OpenGL selection mode,
// climbs the picked node's chain of named ancestors and moves, turns or scales
// the selected node from the keyboard, reporting on a console stream. The
// host forwards its mouse, keyboard and special-key events to one object (as
// GLUT's codes, whatever its toolkit), which owns its hit buffer and its
// chain; the projection matrix passed to mousePressed and pickAt stays the
// host's, and so do the output stream, the listener and the redisplay
// function it is given.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "scenepick_gl.h"

class Knot;
namespace scenepick {
class GeometryPick;
}

class Selection {
public:
    // A change the listener is told of, after it has happened. node is the
    // node selected (Selected), the node that was selected (Released), the
    // node moved, turned or scaled (Transformed), or the selected node, -1
    // for none (ModeChanged on T, R and H; SpeedChanged on + and - in the
    // translation and rotation modes).
    struct Event {
        enum Kind { Selected, Released, Transformed, ModeChanged, SpeedChanged } kind;
        int node;
    };

    // How a pick finds what lies under the pointer. SelectionMode (the
    // default) draws the scene through the camera in OpenGL selection mode.
    // Geometry walks the tree given to setPickScene on the processor
    // (scenepick/GeometryPick.h), with no OpenGL call and no redraw, and
    // makes the records selection mode would make: the same console report,
    // choice and chain. It sees what each node offers through
    // Knot::pickShapes (or its bounds() box), nothing else.
    enum class PickMethod { SelectionMode, Geometry };

    // What lies under a point, as hitAt finds it.
    struct Hit {
        int node;               // What a press would select.
        std::vector<int> chain; // Innermost first, as pickAt returns it.
        double depth;           // Window depth, 0 near to 1 far, of the nearest point hit.
        double point[3]; // That point in the root's frame (what the view matrix maps to the eye).
        double localPoint[3]; // The same point in the frame the hit node draws in.
        bool hasNormal;       // A triangle was hit (geometry pick).
        double normal[3];     // Its unit normal in the root's frame.
    };

private:
    // What the arrow and page keys do to the selected node (transformation).
    static constexpr int kTranslation = 0;
    static constexpr int kRotation = 1;
    static constexpr int kScaling = 2; // also any other value

    GLdouble matProj[16];            // Caller's projection, saved during a pick.
    GLdouble deltaX;                 // Pick region width, window pixels.
    GLdouble deltaY;                 // Pick region height, window pixels.
    std::vector<GLuint> selectBuf;   // Hit buffer OpenGL fills; owned. 1024 words, grown
                                     // while a pick's records do not fit (Selection.cpp).
    GLsizei sizeSelectBuf;           // Capacity of selectBuf, in words.
    bool selectionActive;            // From the picking left press to the release.
    bool deplacementActif;           // Kept false; nothing reads it.
    int selectedObject;              // Selected identity, Knot::kNoSelection for none.
    double profondeurObj;            // Depth of the last record of the last pick that selected.
    [[maybe_unused]] int oldX;       // Unused.
    [[maybe_unused]] int oldY;       // Unused.
    int transformation;              // kTranslation, kRotation or kScaling.
    float stepTrans;                 // What + and - add to or take from vitesseTrans.
    float stepRot;                   // What + and - add to or take from vitesseRot.
    float vitesseTrans;              // Distance of one translation key press.
    float vitesseRot;                // Angle of one rotation key press, radians.
    float stepScale;                 // Relative change of one scaling key press.
    std::vector<int> idsSelectObj;   // Chain of the last successful pick, innermost first; owned.
    int nbIds;                       // Length of the chain; 0 for none.
    int indiceId;                    // Position of the selected identity in the chain.
    std::ostream *output;            // Where the console lines go; null for nowhere. The host's.
    std::function<void()> redisplay; // Asks the host to draw again; empty for GLUT's.
    std::function<void(const Event &)> listener; // Told of each change; empty for none.
    std::vector<Event> pending; // Events not yet told, oldest first (see setListener).
    bool telling;               // The listener is running: later events wait in pending.
    bool picking;               // A pick pass is drawing: no other may start.
    PickMethod method;          // How picks are made.
    Knot *pickRoot;             // The tree the geometry pick walks; the host's, null for none.
    const double *pickView;     // Its 16 view values, the host's; null for the identity.
    GLint pickViewport[4];      // The geometry pick's viewport, once the host gave one.
    bool viewportGiven;         // Whether it did.
    std::unique_ptr<scenepick::GeometryPick> geometry; // The geometry pick's copy; owned.

    void processHits(GLint hits, GLuint *buffer);
    void select(int x, int y, double *matrix);
    GLint pickPass(int x, int y, double *matrix);
    GLint drawPick(int x, int y, double *matrix);
    GLint geometryRecords(int x, int y, double *matrix);
    bool geometryRegion(int x, int y, const double *matrix, void *out);
    bool growHitBuffer();
    void settleHitBuffer(); // Gives a buffer grown past what is kept back.
    void postRedisplay();
    void tell(Event::Kind kind, int node);
    void transformed(bool reached);
    void choose(int node, std::vector<int> chain);
    void rotate(char axe, double a);
    void translate(double x, double y, double z);
    void scale(double sx, double sy, double sz);
    void stepChain();
    void release();
    void releaseIfGone();
    void changeSpeed(float &speed, float step, bool up, const char *label);

public:
    // Makes no OpenGL call, so it may run before the window exists.
    Selection();
    ~Selection();

    Selection(const Selection &) = delete;
    Selection &operator=(const Selection &) = delete;

    // GLUT callbacks' arguments, passed through unchanged; matrix is the
    // camera's projection storage, overwritten during a pick and restored.
    // Positions are pixels from the top-left corner of the current viewport
    // (glGetIntegerv(GL_VIEWPORT)), y down: GLUT's window positions where
    // the viewport fills the window, a view's own where it fills a part.
    // A press that would pick with no matrix does nothing. Once the host has
    // destroyed the selected node, the next event finds the selection
    // released, and a step along the chain passes over destroyed nodes.
    void mousePressed(int button, int state, int x, int y, double *matrix);
    void specialPressed(int key, int x, int y);
    void keyPressed(unsigned char key, int x, int y);

    // Pick region in window pixels. A size that is not a finite number of at
    // least 1/1000 pixel is refused and the previous region kept: GLU ignores
    // sizes of zero or less, which would pick the whole view, and below that
    // single-precision window positions no longer resolve the region.
    void setSelectRegion(GLdouble dx, GLdouble dy);
    // The pick region's width and height, window pixels.
    std::pair<GLdouble, GLdouble> getSelectRegion() const;

    // Push and pop one name on the OpenGL name stack; the drawing walk
    // brackets each geometry child with them.
    static void newObject(int id);
    static void endObject();

    void printHelp();

    int getSelectedObject();

    // What one arrow or page key press does as + and - have set it: moves
    // by (translation mode), turns by (rotation mode, radians), scales by
    // (relative change). Hosts snap their own drags to these.
    float getTranslationStep() const { return vitesseTrans; }
    float getRotationStep() const { return vitesseRot; }
    float getScaleStep() const { return stepScale; }

    // The chain, innermost first, that a left press at (x, y) would record
    // now if nothing were selected: the same pick pass as a press, with the
    // selection's outline left out of the drawing. Empty when nothing named
    // is hit, with no matrix, or when called from inside a pick's redraw.
    // Prints nothing, changes no selection, chain or mode, posts no
    // redisplay and leaves matrix's 16 values as they were.
    std::vector<int> pickAt(int x, int y, double *matrix);

    // Which pick mousePressed, pickAt and hitAt make; SelectionMode until
    // changed.
    void setPickMethod(PickMethod m);
    PickMethod pickMethod() const;

    // The tree the geometry pick walks and the 16 column-major values of the
    // model-view matrix its walk starts from (the view; null for the
    // identity), both the host's and read at each pick. Selection mode
    // ignores the root; it reads the view for hitAt's point alone.
    void setPickScene(Knot *root, const double *view);

    // The viewport the geometry pick's volume is formed in, as glViewport
    // takes it. Until a host gives one, each geometry pick reads OpenGL's
    // (its only OpenGL call); a host that gives it, and again whenever the
    // window is resized, picks without any.
    void setPickViewport(int x, int y, int width, int height);

    // What a left press at (x, y) would select now if nothing were
    // selected, with the nearest point hit there: pickAt's pick with its
    // guarantees (prints nothing, changes nothing, leaves matrix as it was).
    // Under selection mode the point is the nearest record's depth at the
    // pointer, taken back through the projection and the view given to
    // setPickScene (the eye's frame where none was given); no normal. None
    // when nothing named is hit.
    std::optional<Hit> hitAt(int x, int y, double *matrix);

    // The current chain, innermost first; empty when nothing is selected.
    std::vector<int> getChain() const;

    // Selects node id as a pick on its geometry would: the chain is the
    // node, then each ancestor (through the parent links) whose child on
    // the path is a geometry node. -1, or an identity no live node bears,
    // releases. Prints nothing, tells the listener, posts a redisplay.
    void selectObject(int id);

    // Called after each change, on the thread of the handler that made it,
    // with the selection already in its new state. The listener may call
    // any member, selectObject and the handlers included; the events of such
    // a call are told once the running listener returns, in order, so a
    // listener is never re-entered. Replacing the listener from inside it
    // takes effect from the next event. An empty function tells no one.
    void setListener(std::function<void(const Event &)> listener);

    // Where the console lines go: &std::cout by default; nullptr prints
    // nothing. The stream is the host's and must outlive its use here.
    void setOutput(std::ostream *out);

    // Called wherever a redisplay is asked for. An empty function (the
    // default) posts GLUT's redisplay when GLUT is initialised and has a
    // current window, and does nothing otherwise.
    void setRedisplay(std::function<void()> redisplay);
};
