#include <scenepick/Manipulator.h>

#include <cmath>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include <scenepick/Camera.h>
#include <scenepick/Matrix.h>
#include <scenepick/Selection.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

namespace scenepick {

namespace {

// The library's outline: the six faces of a cube of edge 1.1 about the
// frame's origin, as line loops, drawn in each outlined frame. Drawn here
// without GLUT, which a GLFW host never initialises.
void drawOutlineCube() {
    constexpr float h = 0.55f;
    // Corner k has x from bit 0, y from bit 1, z from bit 2.
    constexpr int kFaces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                                  {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    for (const auto &face : kFaces) {
        glBegin(GL_LINE_LOOP);
        for (int k : face) {
            glVertex3f((k & 1) != 0 ? h : -h, (k & 2) != 0 ? h : -h, (k & 4) != 0 ? h : -h);
        }
        glEnd();
    }
}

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
// first), formed on OpenGL's stack as the walk forms them, so the matrix is
// the one the walk draws with, to the last bit.
void frameOf(const InstancePath &path, const double *view, double *out) {
    const KeepModelView kept;
    glLoadMatrixd(view);
    for (const Knot *a : path.ancestors()) {
        multiplyByPlacing(*a);
    }
    glGetDoublev(GL_MODELVIEW_MATRIX, out);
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

void Manipulator::mousePressed(int button, int state, int x, int y, int modifiers) {
    if (dragging()) {
        if (button == GLUT_RIGHT_BUTTON && state == GLUT_DOWN) {
            cancelDrag();
        } else if (button == GLUT_LEFT_BUTTON && state == GLUT_UP) {
            endDrag();
        }
        return;
    }
    if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN && (modifiers & (kShift | kCtrl)) != 0) {
        startDrag((modifiers & kShift) != 0 ? Drag::Move : Drag::Turn, x, y);
        return;
    }
    if (editorClick && button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) {
        editorPress(x, y);
        return;
    }
    selection->mousePressed(button, state, x, y, camera->getProjection());
}

void Manipulator::motion(int x, int y) {
    if (dragging()) {
        follow(x, y);
    }
}

void Manipulator::passiveMotion(int x, int y) {
    // A toolkit that reports every motion alike (GLFW) may send one during
    // a drag: the outline stays as it was until the button is let go.
    if (dragging()) {
        return;
    }
    const std::vector<int> chain = selection->pickAt(x, y, camera->getProjection());
    const int under = chain.empty() ? Knot::kNoSelection : chain.front();
    const InstancePath path = instanceAt(chain, x, y);
    if (under != hover || path.ancestors() != hoverPath.ancestors()) {
        hover = under;
        hoverPath = path;
        redisplay();
    }
}

void Manipulator::keyPressed(unsigned char key, int x, int y) {
    if (key == kUndoKey || key == kRedoKey) {
        undoOrRedo(key == kUndoKey);
        return;
    }
    recordAround([&] { selection->keyPressed(key, x, y); });
}

void Manipulator::specialPressed(int key, int x, int y) {
    recordAround([&] { selection->specialPressed(key, x, y); });
}

void Manipulator::recordAround(const std::function<void()> &forward) {
    const int id = selection->getSelectedObject();
    Knot *node = Knot::getNode(id);
    if (node == nullptr) {
        forward();
        return;
    }
    const Pose before = Pose::of(*node);
    forward();
    if (Knot::getNode(id) == node) {
        steps.record(id, before, Pose::of(*node));
    }
}

void Manipulator::undoOrRedo(bool undo) {
    int id = -1;
    if (undo && dragging()) {
        // Undoing the drag under way takes the node back to its press.
        id = drag.node;
        cancelDrag();
    } else if (dragging()) {
        return;
    } else {
        id = undo ? steps.undo() : steps.redo();
    }
    if (out != nullptr) {
        if (id >= 0) {
            *out << (undo ? "ANNULATION : objet " : "RETABLISSEMENT : objet ") << id << std::endl;
        } else {
            *out << (undo ? "RIEN A ANNULER" : "RIEN A RETABLIR") << std::endl;
        }
    }
    if (id >= 0) {
        redisplay();
    }
}

void Manipulator::startDrag(Drag::Kind kind, int x, int y) {
    if (Knot::getNode(selection->getSelectedObject()) == nullptr) {
        // What a plain click there would select, with the click's report.
        selection->mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, camera->getProjection());
    }
    const int id = selection->getSelectedObject();
    Knot *node = Knot::getNode(id);
    if (node == nullptr) {
        return;
    }
    Drag d;
    d.kind = kind;
    d.node = id;
    d.start = Pose::of(*node);
    d.x0 = x;
    d.y0 = y;
    double view[16];
    viewing(view);
    frameOf(grabbedInstance(*node, x, y), view, d.frame);
    if (kind == Drag::Move) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        const double *projection = camera->getProjection();
        const WindowPoint at = windowPoint(x, y, viewport);
        d.depth = depthAt(x, y);
        if (!(d.depth < 1.0)) {
            // Over no surface: the plane through the node's origin.
            const double *t = d.start.translation;
            double wx = 0.0, wy = 0.0;
            if (gluProject(t[12], t[13], t[14], d.frame, projection, viewport, &wx, &wy,
                           &d.depth) == GL_FALSE ||
                !(d.depth > 0.0 && d.depth < 1.0)) {
                return;
            }
        }
        if (gluUnProject(at.x, at.y, d.depth, d.frame, projection, viewport, &d.grab[0], &d.grab[1],
                         &d.grab[2]) == GL_FALSE) {
            return;
        }
    }
    drag = d;
}

double Manipulator::depthAt(int x, int y) const {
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
    Knot *node = Knot::getNode(drag.node);
    if (node == nullptr) {
        drag.kind = Drag::None;
        return;
    }
    double changed[16];
    if (drag.kind == Drag::Move) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        const WindowPoint at = windowPoint(x, y, viewport);
        double p[3];
        if (gluUnProject(at.x, at.y, drag.depth, drag.frame, camera->getProjection(), viewport,
                         &p[0], &p[1], &p[2]) == GL_FALSE) {
            return;
        }
        const Matrix by =
            Matrix::translation(p[0] - drag.grab[0], p[1] - drag.grab[1], p[2] - drag.grab[2]);
        multiply(by.data(), drag.start.translation, changed);
        if (finite(changed)) {
            node->setTranslation(changed);
        }
    } else {
        turn(x, y, changed);
        if (finite(changed)) {
            node->setRotation(changed);
        }
    }
    redisplay();
}

void Manipulator::turn(int x, int y, double *rotation) const {
    std::copy(drag.start.rotation, drag.start.rotation + 16, rotation);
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
    const Matrix placed = Matrix::load(drag.frame) * Matrix::load(drag.start.translation);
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
    multiply(by.data(), drag.start.rotation, rotation);
}

void Manipulator::endDrag() {
    if (Knot *node = Knot::getNode(drag.node)) {
        steps.record(drag.node, drag.start, Pose::of(*node));
    }
    drag.kind = Drag::None;
}

void Manipulator::cancelDrag() {
    if (Knot *node = Knot::getNode(drag.node)) {
        drag.start.applyTo(*node);
        redisplay();
    }
    drag.kind = Drag::None;
}

void Manipulator::drawHover() const {
    Knot *top = Knot::getNode(hover);
    if (top == nullptr) {
        return;
    }
    double view[16];
    viewing(view);
    const InstancePath path =
        hoverPath.node() == hover ? hoverPath : InstancePath::byParentLinks(*top);
    double frame[16];
    frameOf(path, view, frame);

    const KeepModelView kept;
    // The materials too: with GL_COLOR_MATERIAL on, the yellow would become
    // the material, and a solid whose colour equals the current one when it
    // is put back would be drawn in it (OpenGL may skip an unchanged colour).
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_2D);
    // Drawn over the selection's white cube where the two coincide.
    glDepthFunc(GL_LEQUAL);
    glColor3f(1.0f, 1.0f, 0.0f);
    glLoadMatrixd(frame);
    outlineSubtree(*top);
    glPopAttrib();
}

void Manipulator::outlineSubtree(const Knot &top) {
    // Depth first, as the walk goes, and as deep, each frame formed on the
    // model-view stack as the walk forms it. Past what the stack holds, a
    // level keeps its frame here and loads it back.
    GLint depth = 0, limit = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &limit);
    struct Level {
        const Knot *node;
        std::size_t next; // Child to go on with.
        bool pushed;      // Frame below this level saved on the stack, else in `saved`.
        Matrix saved;
    };
    std::vector<Level> levels;
    auto enter = [&](const Knot &node) {
        Level level{&node, 0, depth < limit, Matrix::identity()};
        if (level.pushed) {
            glPushMatrix();
            ++depth;
        } else {
            glGetDoublev(GL_MODELVIEW_MATRIX, level.saved.data());
        }
        multiplyByPlacing(node);
        drawOutlineCube();
        levels.push_back(level);
    };
    if (top.getChildCount() == 0) {
        return;
    }
    enter(top);
    while (!levels.empty()) {
        Level &at = levels.back();
        if (at.next < at.node->getChildCount() && levels.size() < Knot::kMaxDepth) {
            const Knot *c = at.node->getChild(at.next++);
            if (c->getChildCount() != 0) {
                enter(*c);
            }
            continue;
        }
        if (at.pushed) {
            glPopMatrix();
            --depth;
        } else {
            glLoadMatrixd(at.saved.data());
        }
        levels.pop_back();
    }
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
        frameOf(p, view, frame);
        const std::optional<GLuint> z =
            nearestHit(*node, frame, x, y, camera->getProjection(), selection->getSelectRegion());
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
