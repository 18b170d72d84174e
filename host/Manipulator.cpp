// SPDX-License-Identifier: MIT
#include <scenepick/Manipulator.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <scenepick/Camera.h>
#include <scenepick/FittedBox.h>
#include <scenepick/GeometryPick.h>
#include <scenepick/Matrix.h>
#include <scenepick/Selection.h>
#include <scenepick/Visit.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

namespace scenepick {

namespace {

// The model-view matrix the host had, given back when this goes: loaded
// back rather than pushed and popped, so a host's full stack is no matter.
class KeepModelView {
public:
    KeepModelView() {
        glMatrixMode(GL_MODELVIEW);
        glGetDoublev(GL_MODELVIEW_MATRIX, saved);
    }
    ~KeepModelView() {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(saved);
    }
    KeepModelView(const KeepModelView &) = delete;
    KeepModelView &operator=(const KeepModelView &) = delete;

private:
    double saved[16];
};

// Multiplies the model-view matrix by the node's translation x rotation x
// scale, as the walk does before it draws the node's children. Read through
// the const accessors, so the node is not watched (knot.h).
void multiplyByPlacing(const Knot &node) {
    glMultMatrixd(node.getTranslation());
    glMultMatrixd(node.getRotation());
    glMultMatrixd(node.getScale());
}

// The model-view the walk draws the node's own shape with on one instance:
// the viewing transform, then the matrices of each ancestor on `path` (root
// first). Formed on OpenGL's stack as the walk forms them, so the matrix is
// the one the walk draws with, to the last bit; or, for the geometry pick,
// which composes on the processor and may have no matrix stack to use (a
// core profile), formed there as it forms them.
void frameOf(const InstancePath &path, const double *view, double *out, bool onProcessor) {
    if (onProcessor) {
        Matrix frame = Matrix::load(view);
        for (const Knot *a : path.ancestors()) {
            frame = frame * Matrix::load(a->getTranslation()) * Matrix::load(a->getRotation()) *
                    Matrix::load(a->getScale());
        }
        frame.store(out);
        return;
    }
    const KeepModelView kept;
    glLoadMatrixd(view);
    for (const Knot *a : path.ancestors()) {
        multiplyByPlacing(*a);
    }
    glGetDoublev(GL_MODELVIEW_MATRIX, out);
}

// nearestHit's answer from the geometry pick: no drawing, no OpenGL call
// but the viewport's.
std::optional<GLuint> nearestGeometryHit(Knot &node, const double *frame, int x, int y,
                                         const double *projection,
                                         std::pair<double, double> region) {
    PickRegion volume;
    volume.x = x;
    volume.y = y;
    volume.width = region.first;
    volume.height = region.second;
    volume.projection = projection;
    volume.view = frame;
    glGetIntegerv(GL_VIEWPORT, volume.viewport);
    GeometryPick pick;
    std::optional<GLuint> nearest;
    for (const PickRecord &r : pick.records(node, volume)) {
        nearest = nearest ? std::min(*nearest, GLuint{r.zmin}) : GLuint{r.zmin};
    }
    return nearest;
}

// The nearest window depth, scaled as selection records are, at which the
// node's subtree drawn in `frame` meets the pick region about pixel x, y
// of the viewport; nullopt when it meets nothing. Drawn in selection mode only: the
// screen and the host's matrices are left as they were.
std::optional<GLuint> nearestHit(Knot &node, const double *frame, int x, int y,
                                 const double *projection, std::pair<double, double> region) {
    // The same pick volume as Selection's, about the same window point.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::vector<GLuint> records(std::size_t{1} << 16);
    glSelectBuffer(static_cast<GLsizei>(records.size()), records.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(0);
    glMatrixMode(GL_PROJECTION);
    double kept[16];
    glGetDoublev(GL_PROJECTION_MATRIX, kept);
    glLoadIdentity();
    gluPickMatrix(static_cast<double>(viewport[0]) + x,
                  static_cast<double>(viewport[1]) + viewport[3] - y, region.first, region.second,
                  viewport);
    glMultMatrixd(projection);
    {
        const KeepModelView keptView;
        glLoadMatrixd(frame);
        node.traversal(Knot::kNoSelection);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(kept);
    glMatrixMode(GL_MODELVIEW);
    const GLint hits = glRenderMode(GL_RENDER);
    if (hits < 0) {
        // Too many records to read: something is hit, nearer than anything.
        return GLuint{0};
    }
    std::optional<GLuint> nearest;
    std::size_t at = 0;
    for (GLint i = 0; i < hits && at + 3 <= records.size(); ++i) {
        const GLuint zMin = records[at + 1];
        nearest = nearest ? std::min(*nearest, zMin) : zMin;
        at += 3 + records[at];
    }
    return nearest;
}

// a x b, column-major, in double.
void multiply(const double *a, const double *b, double *out) {
    (Matrix::load(a) * Matrix::load(b)).store(out);
}

bool finite(const double *m) {
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(m[i])) {
            return false;
        }
    }
    return true;
}

// The window point OpenGL has at the centre of the pixel x, y from the
// viewport's top-left corner (y down), as Selection's picks take it.
struct WindowPoint {
    double x, y;
};
WindowPoint windowPoint(int x, int y, const GLint *viewport) {
    return {static_cast<double>(viewport[0]) + x + 0.5,
            static_cast<double>(viewport[1]) + viewport[3] - y - 0.5};
}

// The unlit, untextured state the overlays draw in, put back when this
// goes. The materials too: with GL_COLOR_MATERIAL on, an overlay's colour
// would become the material, and a solid whose colour equals the current
// one when it is put back would be drawn in it (OpenGL may skip an
// unchanged colour). Drawn over the selection's white cube where the two
// coincide.
class OverlayState {
public:
    OverlayState() {
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT);
        glDisable(GL_LIGHTING);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_TEXTURE_2D);
        glDepthFunc(GL_LEQUAL);
    }
    ~OverlayState() { glPopAttrib(); }
    OverlayState(const OverlayState &) = delete;
    OverlayState &operator=(const OverlayState &) = delete;
};

} // namespace

Manipulator::Manipulator(Selection &selection, Camera &camera, Viewing viewing)
    : selection(&selection), camera(&camera), viewing(std::move(viewing)), drag(),
      hover(Knot::kNoSelection), out(&std::cout), redisplay(postGlutRedisplay) {}

void Manipulator::setOutput(std::ostream *o) {
    out = o;
}

void Manipulator::setRedisplay(std::function<void()> r) {
    redisplay = std::move(r);
}

void Manipulator::setListener(std::function<void(const Event &)> l) {
    listener = std::move(l);
}

void Manipulator::setRoot(Knot &r) {
    root = &r;
}

void Manipulator::say(const std::string &line) const {
    if (out != nullptr) {
        *out << line << std::endl;
    }
}

// Events that happen while the listener runs wait their turn, as
// Selection's do.
void Manipulator::tell(Event event) {
    if (!listener) {
        return;
    }
    pending.push_back(std::move(event));
    if (telling) {
        return;
    }
    struct Done {
        Manipulator &m;
        ~Done() {
            m.pending.clear();
            m.telling = false;
        }
    } done{*this};
    telling = true;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const Event e = pending[i]; // pending may grow while it is told
        const std::function<void(const Event &)> current = listener;
        if (current) {
            current(e);
        }
    }
}

std::vector<int> Manipulator::selectedNodes() const {
    return set.members();
}

void Manipulator::setSelectedNodes(const std::vector<int> &nodes) {
    changeSet(nodes, false);
}

void Manipulator::changeSet(const std::vector<int> &nodes, bool line) {
    const std::vector<int> before = set.members();
    set.assign(nodes);
    const int active = set.active();
    if (selection->getSelectedObject() != active) {
        selection->selectObject(active);
    }
    const std::vector<int> now = set.members();
    if (line) {
        say("ENSEMBLE : " + std::to_string(now.size()) + (now.size() > 1 ? " objets" : " objet"));
    }
    if (now != before) {
        redisplay();
        tell(Event{Event::SetChanged, active, now});
    }
}

void Manipulator::followSelection() {
    const int selected = selection->getSelectedObject();
    const bool live = Knot::getNode(selected) != nullptr;
    if ((live ? selected : -1) == set.active()) {
        return;
    }
    const std::vector<int> now = live ? std::vector<int>{selected} : std::vector<int>{};
    set.assign(now);
    tell(Event{Event::SetChanged, set.active(), set.members()});
}

bool Manipulator::inView(int x, int y) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    return x >= 0 && y >= 0 && x < viewport[2] && y < viewport[3];
}

void Manipulator::mousePressed(int button, int state, int x, int y, int modifiers) {
    followSelection();
    if (dragging()) {
        if (button == GLUT_RIGHT_BUTTON && state == GLUT_DOWN) {
            cancelDrag();
        } else if (button == GLUT_LEFT_BUTTON && state == GLUT_UP) {
            endDrag();
        }
        return;
    }
    if (banding()) {
        if (button == GLUT_RIGHT_BUTTON && state == GLUT_DOWN) {
            band = Band();
            redisplay();
        } else if (button == GLUT_LEFT_BUTTON && state == GLUT_UP) {
            motion(x, y);
            finishBand();
        }
        return;
    }
    const bool moves = (modifiers & (kShift | kCtrl)) != 0;
    if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) {
        const std::vector<int> chain =
            inView(x, y) ? selection->pickAt(x, y, camera->getProjection()) : std::vector<int>{};
        // Ctrl alone turns a set that has members wherever the drag starts,
        // as it always has; a lasso from empty space then takes Shift too.
        const bool turnsSet = (modifiers & (kShift | kCtrl)) == kCtrl && !set.empty();
        if (inView(x, y) && chain.empty() && !turnsSet) {
            Band b;
            b.kind = (modifiers & kCtrl) != 0 ? Band::Lasso : Band::Rect;
            b.through = (modifiers & kAlt) != 0;
            b.adds = (modifiers & kShift) != 0;
            b.points = {{x, y}, {x, y}};
            if (b.kind == Band::Lasso) {
                b.points.pop_back();
            }
            band = b;
            return;
        }
        if (moves) {
            startDrag((modifiers & kShift) != 0 ? Drag::Move : Drag::Turn, x, y,
                      chain.empty() ? -1 : chain.front());
            return;
        }
        if (editorClick) {
            editorPress(x, y);
            const int now = selection->getSelectedObject();
            changeSet(now >= 0 ? std::vector<int>{now} : std::vector<int>{}, false);
            return;
        }
    }
    selection->mousePressed(button, state, x, y, camera->getProjection());
    if (state == GLUT_DOWN && (button == GLUT_LEFT_BUTTON || button == GLUT_RIGHT_BUTTON)) {
        // A plain click: the set is the one node selected now, or none.
        const int now = selection->getSelectedObject();
        changeSet(button == GLUT_LEFT_BUTTON && now >= 0 ? std::vector<int>{now}
                                                         : std::vector<int>{},
                  false);
    }
}

void Manipulator::motion(int x, int y) {
    if (dragging()) {
        follow(x, y);
        return;
    }
    if (!banding()) {
        return;
    }
    const BandSelect::Point &start = band.points.front();
    if (std::abs(static_cast<double>(x) - start.x) > kClickSlop ||
        std::abs(static_cast<double>(y) - start.y) > kClickSlop) {
        band.moved = true;
    }
    if (band.kind == Band::Rect) {
        band.points.back() = {x, y};
    } else if (band.points.back().x != x || band.points.back().y != y) {
        band.points.push_back({x, y});
    }
    redisplay();
}

void Manipulator::finishBand() {
    const Band b = band;
    band = Band();
    if (!b.moved && b.kind == Band::Rect && !b.adds) {
        // It went nowhere: the plain click it was, given to the Selection
        // at the press as a click there always was.
        const BandSelect::Point &at = b.points.front();
        if (editorClick) {
            editorPress(at.x, at.y);
        } else {
            selection->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, at.x, at.y,
                                    camera->getProjection());
        }
        const int now = selection->getSelectedObject();
        changeSet(now >= 0 ? std::vector<int>{now} : std::vector<int>{}, false);
        return;
    }
    if (!b.moved || root == nullptr) {
        redisplay();
        return;
    }
    double view[16];
    viewing(view);
    const BandSelect::View v{root, view, camera->getProjection()};
    std::vector<int> parts;
    std::string line;
    if (b.kind == Band::Rect) {
        const BandSelect::Point &p = b.points[0], &q = b.points[1];
        parts = b.through ? finder.throughRect(v, p, q) : finder.visibleInRect(v, p, q);
        line = std::string(b.through ? "RECTANGLE TRAVERSANT : " : "RECTANGLE : ") +
               std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(q.x) + " " +
               std::to_string(q.y);
    } else {
        if (b.points.size() < 3) {
            redisplay();
            return;
        }
        parts =
            b.through ? finder.throughPolygon(v, b.points) : finder.visibleInPolygon(v, b.points);
        line = std::string(b.through ? "LASSO TRAVERSANT : " : "LASSO : ") +
               std::to_string(b.points.size()) + " points";
    }
    say(line);
    if (b.adds) {
        std::vector<int> all = set.members();
        SelectionSet grown;
        grown.assign(all);
        grown.add(parts);
        parts = grown.members();
    }
    changeSet(parts, true);
    redisplay();
}

void Manipulator::passiveMotion(int x, int y) {
    // A toolkit that reports every motion alike (GLFW) may send one during
    // a drag: the outline stays as it was until the button is let go.
    if (dragging() || banding()) {
        return;
    }
    const std::vector<int> chain = selection->pickAt(x, y, camera->getProjection());
    const int under = chain.empty() ? Knot::kNoSelection : chain.front();
    const InstancePath path = instanceAt(chain, x, y);
    if (under != hover || path.ancestors() != hoverPath.ancestors()) {
        const bool other = under != hover;
        hover = under;
        hoverPath = path;
        redisplay();
        if (other) {
            tell(Event{Event::HoverChanged, hover, {}});
        }
    }
}

void Manipulator::clearHover() {
    if (hover == Knot::kNoSelection) {
        return;
    }
    hover = Knot::kNoSelection;
    hoverPath = InstancePath();
    redisplay();
    tell(Event{Event::HoverChanged, hover, {}});
}

void Manipulator::keyPressed(unsigned char key, int x, int y) {
    followSelection();
    if (key == kUndoKey || key == kRedoKey) {
        undoOrRedo(key == kUndoKey);
        return;
    }
    if (key == kEscapeKey) {
        if (dragging()) {
            cancelDrag();
        }
        band = Band();
        changeSet({}, true);
        return;
    }
    recordAround([&] { selection->keyPressed(key, x, y); });
}

void Manipulator::specialPressed(int key, int x, int y) {
    followSelection();
    recordAround([&] { selection->specialPressed(key, x, y); });
}

void Manipulator::recordAround(const std::function<void()> &forward) {
    const int id = selection->getSelectedObject();
    Knot *node = Knot::getNode(id);
    if (node == nullptr) {
        forward();
        followSelection();
        return;
    }
    const Pose before = Pose::of(*node);
    forward();
    if (Knot::getNode(id) != node || selection->getSelectedObject() != id) {
        followSelection();
        return;
    }
    const Pose after = Pose::of(*node);
    std::vector<Change> changes{{id, before, after}};
    if (!after.sameAs(before)) {
        // Every other member gets the same key as it would alone: the
        // Selection steps the node it holds, so that node holds the
        // member's pose for the key, the result goes to the member, and
        // the node has its own back.
        for (int member : set.members()) {
            Knot *m = Knot::getNode(member);
            if (member == id || m == nullptr) {
                continue;
            }
            const Pose mine = Pose::of(*m);
            mine.applyTo(*node);
            forward();
            const Pose got = Pose::of(*node);
            after.applyTo(*node);
            got.applyTo(*m);
            changes.push_back({member, mine, got});
        }
    }
    steps.record(changes);
}

void Manipulator::undo() {
    undoOrRedo(true);
}

void Manipulator::redo() {
    undoOrRedo(false);
}

void Manipulator::undoOrRedo(bool undoing) {
    std::vector<int> reached;
    if (undoing && dragging()) {
        // Undoing the drag under way takes the nodes back to the press.
        for (const Member &m : drag.members) {
            reached.push_back(m.node);
        }
        cancelDrag();
    } else if (dragging()) {
        return;
    } else {
        reached = undoing ? steps.undoStep() : steps.redoStep();
    }
    if (out != nullptr) {
        if (reached.size() == 1) {
            *out << (undoing ? "ANNULATION : objet " : "RETABLISSEMENT : objet ") << reached[0]
                 << std::endl;
        } else if (!reached.empty()) {
            *out << (undoing ? "ANNULATION : objets" : "RETABLISSEMENT : objets");
            for (int n : reached) {
                *out << ' ' << n;
            }
            *out << std::endl;
        } else {
            *out << (undoing ? "RIEN A ANNULER" : "RIEN A RETABLIR") << std::endl;
        }
    }
    if (!reached.empty()) {
        redisplay();
        tell(Event{undoing ? Event::Undone : Event::Redone, reached.front(), reached});
    }
}

void Manipulator::startDrag(Drag::Kind kind, int x, int y, int under) {
    const bool wasMember = set.contains(under);
    if (Knot::getNode(selection->getSelectedObject()) == nullptr) {
        // What a plain click there would select, with the click's report.
        selection->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, camera->getProjection());
        followSelection();
    }
    // The part under the pointer is the one grabbed if it is a member, else
    // the active member.
    const int id = set.contains(under) ? under : selection->getSelectedObject();
    Knot *node = Knot::getNode(id);
    if (node == nullptr) {
        return;
    }
    Drag d;
    d.kind = kind;
    d.node = id;
    d.x0 = x;
    d.y0 = y;
    d.under = under;
    d.wasMember = wasMember;
    double view[16];
    viewing(view);
    const bool geometric = selection->pickMethod() == Selection::PickMethod::Geometry;
    std::vector<int> taken{id};
    for (int m : set.members()) {
        if (m != id) {
            taken.push_back(m);
        }
    }
    for (int m : taken) {
        Knot *k = Knot::getNode(m);
        Member member;
        member.node = m;
        member.start = Pose::of(*k);
        frameOf(m == id ? grabbedInstance(*k, x, y) : InstancePath::byParentLinks(*k), view,
                member.frame, geometric);
        d.members.push_back(member);
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double *projection = camera->getProjection();
    if (kind == Drag::Move) {
        const WindowPoint at = windowPoint(x, y, viewport);
        d.depth = depthAt(x, y);
        const Member &grabbed = d.members.front();
        if (!(d.depth < 1.0)) {
            // Over no surface: the plane through the node's origin.
            const double *t = grabbed.start.translation;
            double wx = 0.0, wy = 0.0;
            if (gluProject(t[12], t[13], t[14], grabbed.frame, projection, viewport, &wx, &wy,
                           &d.depth) == GL_FALSE ||
                !(d.depth > 0.0 && d.depth < 1.0)) {
                return;
            }
        }
        for (Member &m : d.members) {
            if (gluUnProject(at.x, at.y, d.depth, m.frame, projection, viewport, &m.grab[0],
                             &m.grab[1], &m.grab[2]) == GL_FALSE) {
                return;
            }
        }
    } else if (d.members.size() > 1) {
        // The centre of the members' common box, in eye space.
        Box common = Box::nothing();
        for (const Member &m : d.members) {
            const Knot *k = Knot::getNode(m.node);
            const Matrix placed = Matrix::load(m.frame) * Matrix::load(k->getTranslation()) *
                                  Matrix::load(k->getRotation()) * Matrix::load(k->getScale());
            const std::optional<Box> own = fittedBox(*k);
            const Box origin{{0, 0, 0}, {0, 0, 0}};
            common.add((own ? *own : origin).through(placed.data()));
        }
        for (int a = 0; a < 3; ++a) {
            d.centre[a] = (common.lo[a] + common.hi[a]) / 2.0;
        }
    }
    drag = d;
}

double Manipulator::depthAt(int x, int y) const {
    if (selection->pickMethod() == Selection::PickMethod::Geometry) {
        // No frame drawn: the nearest point the geometry pick finds in a
        // region of one pixel about the pointer, the region put back after.
        const std::pair<GLdouble, GLdouble> region = selection->getSelectRegion();
        selection->setSelectRegion(1.0, 1.0);
        const std::optional<Selection::Hit> hit = selection->hitAt(x, y, camera->getProjection());
        selection->setSelectRegion(region.first, region.second);
        return hit ? hit->depth : 1.0;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (x < 0 || y < 0 || x >= viewport[2] || y >= viewport[3]) {
        return 1.0;
    }
    // A frame of its own into the back buffer, which the next display
    // clears and draws anew: the depth under the pointer as it is now.
    glClear(GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    double kept[16];
    glGetDoublev(GL_PROJECTION_MATRIX, kept);
    glLoadMatrixd(camera->getProjection());
    glMatrixMode(GL_MODELVIEW);
    camera->redraw();
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(kept);
    glMatrixMode(GL_MODELVIEW);
    GLfloat z = 1.0f;
    glReadPixels(viewport[0] + x, viewport[1] + viewport[3] - 1 - y, 1, 1, GL_DEPTH_COMPONENT,
                 GL_FLOAT, &z);
    return static_cast<double>(z);
}

void Manipulator::follow(int x, int y) {
    if (Knot::getNode(drag.node) == nullptr) {
        cancelDrag();
        return;
    }
    if (!drag.moved) {
        // Within the click's slop nothing moves: the press may be a click.
        if (std::abs(static_cast<double>(x) - drag.x0) <= kClickSlop &&
            std::abs(static_cast<double>(y) - drag.y0) <= kClickSlop) {
            return;
        }
        drag.moved = true;
        std::vector<int> nodes;
        for (const Member &m : drag.members) {
            nodes.push_back(m.node);
        }
        tell(Event{Event::DragStarted, drag.node, nodes});
    }
    if (drag.kind == Drag::Move) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        const WindowPoint at = windowPoint(x, y, viewport);
        for (const Member &m : drag.members) {
            Knot *node = Knot::getNode(m.node);
            double p[3];
            if (node == nullptr ||
                gluUnProject(at.x, at.y, drag.depth, m.frame, camera->getProjection(), viewport,
                             &p[0], &p[1], &p[2]) == GL_FALSE) {
                continue;
            }
            const Matrix by =
                Matrix::translation(p[0] - m.grab[0], p[1] - m.grab[1], p[2] - m.grab[2]);
            double changed[16];
            multiply(by.data(), m.start.translation, changed);
            if (finite(changed)) {
                node->setTranslation(changed);
            }
        }
    } else if (drag.members.size() == 1) {
        double changed[16];
        turn(x, y, changed);
        if (finite(changed)) {
            Knot::getNode(drag.node)->setRotation(changed);
        }
    } else {
        turnGroup(x, y);
    }
    redisplay();
}

void Manipulator::turnGroup(int x, int y) {
    const double dx = static_cast<double>(x) - drag.x0;
    const double dy = static_cast<double>(drag.y0) - y;
    const double length = std::hypot(dx, dy);
    if (length == 0.0) {
        return;
    }
    // About the screen axis square to the drag, through the common centre,
    // in eye space; each member's share of it in its parent's frame.
    const double *c = drag.centre;
    const Matrix about =
        Matrix::translation(c[0], c[1], c[2]) *
        Matrix::turn(kTurnPerPixel * length * 180.0 / kPi, -dy / length, dx / length, 0.0) *
        Matrix::translation(-c[0], -c[1], -c[2]);
    for (const Member &m : drag.members) {
        Knot *node = Knot::getNode(m.node);
        const Matrix frame = Matrix::load(m.frame);
        const std::optional<Matrix> back = frame.inverse();
        if (node == nullptr || !back) {
            continue;
        }
        // M carries the member's place in its parent's frame: its origin
        // moves by M, its axes turn by M's linear part.
        const Matrix M = *back * about * frame;
        const double *t = m.start.translation;
        const double origin[3] = {t[12], t[13], t[14]};
        double moved[3];
        M.transformPoint(origin, moved);
        Matrix translation = Matrix::load(t);
        translation[12] = moved[0], translation[13] = moved[1], translation[14] = moved[2];
        Matrix linear = M;
        linear[12] = linear[13] = linear[14] = 0.0;
        const Matrix rotation = linear * Matrix::load(m.start.rotation);
        if (finite(translation.data()) && finite(rotation.data())) {
            node->setTranslation(translation.data());
            node->setRotation(rotation.data());
        }
    }
}

void Manipulator::turn(int x, int y, double *rotation) const {
    const Member &member = drag.members.front();
    std::copy(member.start.rotation, member.start.rotation + 16, rotation);
    // Screen axes: x right, y up, as the eye sees them. The part turns about
    // the axis in the screen plane square to the drag, so that its near
    // side follows the pointer.
    // In double: GLUT's positions may lie anywhere in int's range.
    const double dx = static_cast<double>(x) - drag.x0;
    const double dy = static_cast<double>(drag.y0) - y;
    const double length = std::hypot(dx, dy);
    if (length == 0.0) {
        return;
    }
    const double eyeAxis[3] = {-dy / length, dx / length, 0.0};
    // The eye axis in the frame the rotation acts in: parent frame x
    // translation, whose linear part carries the node's axes to the eye's.
    // Both are affine, so the inverse's linear part is the linear part's
    // inverse, and the determinant has the linear part's sign.
    const Matrix placed = Matrix::load(member.frame) * Matrix::load(member.start.translation);
    const std::optional<Matrix> back = placed.inverse();
    if (!back) {
        return;
    }
    const double det = placed.determinant();
    double a[3];
    for (int r = 0; r < 3; ++r) {
        a[r] = (*back)[r] * eyeAxis[0] + (*back)[4 + r] * eyeAxis[1] + (*back)[8 + r] * eyeAxis[2];
    }
    const double norm = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (!(norm > 0.0) || !std::isfinite(norm)) {
        return;
    }
    for (double &v : a) {
        v /= norm;
    }
    // A mirrored frame turns the other way round.
    const double angle = kTurnPerPixel * length * (det < 0.0 ? -1.0 : 1.0);
    const Matrix by = Matrix::turn(angle * 180.0 / kPi, a[0], a[1], a[2]);
    multiply(by.data(), member.start.rotation, rotation);
}

void Manipulator::endDrag() {
    const Drag d = drag;
    drag = Drag();
    std::vector<int> nodes;
    std::vector<Change> changes;
    for (const Member &m : d.members) {
        nodes.push_back(m.node);
        if (Knot *node = Knot::getNode(m.node)) {
            changes.push_back({m.node, m.start, Pose::of(*node)});
        }
    }
    if (d.moved) {
        steps.record(changes);
        tell(Event{Event::DragEnded, d.node, nodes});
        return;
    }
    // A click: nothing moved. With Shift, the part under the pointer joins
    // the set, or leaves it if it was in before the press.
    if (d.kind == Drag::Move && Knot::getNode(d.under) != nullptr) {
        SelectionSet next;
        next.assign(set.members());
        if (d.wasMember) {
            if (next.contains(d.under)) {
                next.toggle(d.under);
            }
        } else {
            next.add({d.under});
        }
        changeSet(next.members(), true);
    }
}

void Manipulator::cancelDrag() {
    const Drag d = drag;
    drag = Drag();
    std::vector<int> nodes;
    for (const Member &m : d.members) {
        nodes.push_back(m.node);
        if (Knot *node = Knot::getNode(m.node)) {
            m.start.applyTo(*node);
        }
    }
    redisplay();
    if (d.moved) {
        tell(Event{Event::DragEnded, d.node, nodes});
    }
}

void Manipulator::drawHover() const {
    drawBand();
    Knot *top = Knot::getNode(hover);
    if (top == nullptr) {
        return;
    }
    double view[16];
    viewing(view);
    const InstancePath path =
        hoverPath.node() == hover ? hoverPath : InstancePath::byParentLinks(*top);
    double frame[16];
    frameOf(path, view, frame, false);

    const KeepModelView kept;
    const OverlayState state;
    glColor3f(1.0f, 1.0f, 0.0f);
    glLoadMatrixd(frame);
    if (!drawFitted(*top)) {
        outlineSubtree(*top);
    }
}

void Manipulator::drawSelection() const {
    const std::vector<int> members = set.members();
    if (members.empty()) {
        return;
    }
    double view[16];
    viewing(view);
    const KeepModelView kept;
    const OverlayState state;
    for (int id : members) {
        const Knot *node = Knot::getNode(id);
        double frame[16];
        frameOf(InstancePath::byParentLinks(*node), view, frame, false);
        const unsigned char *colour = id == members.back() ? kActiveBoxColour : kMemberBoxColour;
        glColor3ub(colour[0], colour[1], colour[2]);
        glLoadMatrixd(frame);
        drawFitted(*node);
    }
}

bool Manipulator::drawFitted(const Knot &top) {
    const std::optional<Box> fitted = fittedBox(top);
    if (!fitted) {
        return false;
    }
    // A hair larger than the box, so that its edges are not lost in the
    // depth of faces they lie on.
    Box b = *fitted;
    const double grow = 0.005 * std::hypot(b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]);
    for (int a = 0; a < 3; ++a) {
        b.lo[a] -= grow;
        b.hi[a] += grow;
    }
    multiplyByPlacing(top);
    drawBoxEdges(b);
    return true;
}

void Manipulator::drawBand() const {
    if (!banding() || !band.moved) {
        return;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const KeepModelView kept;
    const OverlayState state;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // GLUT's pixels, their centres on whole numbers plus a half.
    gluOrtho2D(0.0, viewport[2], viewport[3], 0.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glColor3ub(kBandColour[0], kBandColour[1], kBandColour[2]);
    glBegin(GL_LINE_LOOP);
    if (band.kind == Band::Rect) {
        const BandSelect::Point &p = band.points[0], &q = band.points[1];
        glVertex2d(p.x + 0.5, p.y + 0.5);
        glVertex2d(q.x + 0.5, p.y + 0.5);
        glVertex2d(q.x + 0.5, q.y + 0.5);
        glVertex2d(p.x + 0.5, q.y + 0.5);
    } else {
        for (const BandSelect::Point &p : band.points) {
            glVertex2d(p.x + 0.5, p.y + 0.5);
        }
    }
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void Manipulator::outlineSubtree(const Knot &top) {
    // Each frame formed on the model-view stack as the walk forms it. Past
    // what the stack holds, a level keeps its frame here and loads it back.
    GLint depth = 0, limit = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &limit);
    struct Saved {
        bool pushed; // On the stack, else in `matrix`.
        Matrix matrix;
    };
    std::vector<Saved> saved;
    visitSubtree(
        top,
        [&](const Knot &node, int) {
            if (node.getChildCount() == 0) {
                return false; // nothing drawn under its matrices
            }
            Saved level{depth < limit, Matrix::identity()};
            if (level.pushed) {
                glPushMatrix();
                ++depth;
            } else {
                glGetDoublev(GL_MODELVIEW_MATRIX, level.matrix.data());
            }
            saved.push_back(level);
            multiplyByPlacing(node);
            drawOutlineCube();
            return true;
        },
        [&](const Knot &, int) {
            if (saved.back().pushed) {
                glPopMatrix();
                --depth;
            } else {
                glLoadMatrixd(saved.back().matrix.data());
            }
            saved.pop_back();
        });
}

InstancePath Manipulator::instanceAt(const std::vector<int> &chain, int x, int y) const {
    Knot *node = chain.empty() ? nullptr : Knot::getNode(chain.front());
    if (node == nullptr) {
        return {};
    }
    std::vector<InstancePath> paths = InstancePath::allOf(*node);
    if (paths.size() <= 1) {
        return paths.empty() ? InstancePath::byParentLinks(*node) : paths.front();
    }
    // The names the record carried above the node tell paths through
    // different geometry holders apart.
    const std::vector<int> above(chain.begin() + 1, chain.end());
    std::vector<InstancePath> named;
    for (const InstancePath &p : paths) {
        if (p.namesAbove() == above) {
            named.push_back(p);
        }
    }
    if (named.size() == 1) {
        return named.front();
    }
    if (!named.empty()) {
        paths.swap(named);
    }
    // The rest by depth: the pick chose the nearest record, so the instance
    // picked is the one hit nearest; a tie goes to the path found first.
    double view[16];
    viewing(view);
    const InstancePath *best = &paths.front();
    std::optional<GLuint> nearest;
    for (const InstancePath &p : paths) {
        double frame[16];
        const bool geometric = selection->pickMethod() == Selection::PickMethod::Geometry;
        frameOf(p, view, frame, geometric);
        const std::optional<GLuint> z = (geometric ? nearestGeometryHit : nearestHit)(
            *node, frame, x, y, camera->getProjection(), selection->getSelectRegion());
        if (z && (!nearest || *z < *nearest)) {
            nearest = z;
            best = &p;
        }
    }
    return *best;
}

InstancePath Manipulator::grabbedInstance(const Knot &node, int x, int y) const {
    // The instance under the pointer where one is; else the one the
    // selection's chain names, then the one by the parent links.
    std::vector<int> chain = selection->pickAt(x, y, camera->getProjection());
    auto at = std::find(chain.begin(), chain.end(), node.getID());
    if (at != chain.end()) {
        return instanceAt(std::vector<int>(at, chain.end()), x, y);
    }
    return InstancePath::byParentLinks(node);
}

} // namespace scenepick
