// SPDX-License-Identifier: MIT
#include <scenepick/Gizmo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <scenepick/Camera.h>
#include <scenepick/InstancePath.h>
#include <scenepick/Matrix.h>
#include <scenepick/Selection.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

namespace scenepick {

namespace {

using Vec = std::array<double, 3>;

Vec add(const Vec &a, const Vec &b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec sub(const Vec &a, const Vec &b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec times(const Vec &a, double k) {
    return {a[0] * k, a[1] * k, a[2] * k};
}
double dot(const Vec &a, const Vec &b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec cross(const Vec &a, const Vec &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const Vec &a) {
    return std::sqrt(dot(a, a));
}
Vec unit(const Vec &a) {
    const double l = length(a);
    return l > 0.0 ? times(a, 1.0 / l) : a;
}
Vec load(const double *p) {
    return {p[0], p[1], p[2]};
}
void vertex(const Vec &p) {
    glVertex3d(p[0], p[1], p[2]);
}

// m's linear part applied to v.
Vec linear(const Matrix &m, const Vec &v) {
    return {m[0] * v[0] + m[4] * v[1] + m[8] * v[2], m[1] * v[0] + m[5] * v[1] + m[9] * v[2],
            m[2] * v[0] + m[6] * v[1] + m[10] * v[2]};
}
Vec point(const Matrix &m, const Vec &v) {
    return add(linear(m, v), {m[12], m[13], m[14]});
}

// Two unit vectors square to a and to each other.
void across(const Vec &a, Vec &u, Vec &v) {
    const Vec other = std::fabs(a[0]) < 0.9 ? Vec{1.0, 0.0, 0.0} : Vec{0.0, 1.0, 0.0};
    u = unit(cross(a, other));
    v = cross(a, u);
}

// What the gizmo sees of the view: the viewport and the camera's projection.
struct View {
    GLint viewport[4];
    const double *projection;
    static constexpr double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    explicit View(Camera &camera) : viewport{}, projection(camera.getProjection()) {
        glGetIntegerv(GL_VIEWPORT, viewport);
    }
    // The window point at the centre of pixel (x, y) from the viewport's
    // top-left corner, as Selection's picks take it.
    Vec window(int x, int y) const {
        return {static_cast<double>(viewport[0]) + x + 0.5,
                static_cast<double>(viewport[1]) + viewport[3] - y - 0.5, 0.0};
    }
    // An eye point's window position and depth.
    std::optional<Vec> project(const Vec &eye) const {
        Vec w{};
        if (gluProject(eye[0], eye[1], eye[2], kIdentity, projection, viewport, &w[0], &w[1],
                       &w[2]) == GL_FALSE) {
            return std::nullopt;
        }
        return w;
    }
    std::optional<Vec> unproject(const Vec &w) const {
        Vec e{};
        if (gluUnProject(w[0], w[1], w[2], kIdentity, projection, viewport, &e[0], &e[1], &e[2]) ==
            GL_FALSE) {
            return std::nullopt;
        }
        return e;
    }
    // The ray under pixel (x, y), eye coordinates: from the near plane, towards the far.
    bool ray(int x, int y, Vec &from, Vec &direction) const {
        Vec w = window(x, y);
        const std::optional<Vec> near = unproject(w);
        w[2] = 1.0;
        const std::optional<Vec> far = unproject(w);
        if (!near || !far) {
            return false;
        }
        from = *near;
        direction = sub(*far, *near);
        return true;
    }
};

// The handles' colours: x red, y green, z blue, short of pure so that no
// handle is mistaken for the outlines' pure white and yellow.
constexpr float kColours[3][3] = {{0.9f, 0.15f, 0.15f}, {0.2f, 0.8f, 0.2f}, {0.2f, 0.35f, 0.95f}};
constexpr float kLit[3] = {1.0f, 1.0f, 0.0f};

double snapTo(double v, double step) {
    return step > 0.0 ? std::round(v / step) * step : v;
}

// The parameter, in units of axis, of the point on the line o + s axis
// nearest to the ray from + t direction.
std::optional<double> nearestOnLine(const Vec &o, const Vec &axis, const Vec &from,
                                    const Vec &direction) {
    const Vec w0 = sub(o, from);
    const double a = dot(axis, axis), b = dot(axis, direction), c = dot(direction, direction);
    const double d = dot(axis, w0), e = dot(direction, w0);
    const double denominator = a * c - b * b;
    if (!(std::fabs(denominator) > 1e-12 * a * c)) {
        return std::nullopt; // looking along the axis
    }
    return (b * e - c * d) / denominator;
}

} // namespace

Gizmo::Gizmo(Selection &selection, Camera &camera, Manipulator &manipulator,
             Manipulator::Viewing viewing)
    : selection(&selection), camera(&camera), manipulator(&manipulator),
      viewing(std::move(viewing)), redisplay(postGlutRedisplay) {}

void Gizmo::setMode(Mode m) {
    if (m != shown) {
        shown = m;
        hover = None;
        redisplay();
    }
}

void Gizmo::setSpace(Space s) {
    if (s != axes) {
        axes = s;
        redisplay();
    }
}

bool Gizmo::key(unsigned char k) {
    struct Key {
        unsigned char key;
        Mode mode;
    };
    constexpr Key kModes[] = {{'t', Mode::Move}, {'r', Mode::Turn}, {'h', Mode::Scale}};
    const auto lower = static_cast<unsigned char>(k >= 'A' && k <= 'Z' ? k - 'A' + 'a' : k);
    for (const Key &m : kModes) {
        if (lower == m.key) {
            setMode(m.mode);
            return true;
        }
    }
    if (lower == 'l') {
        setSpace(axes == Space::Local ? Space::World : Space::Local);
        return true;
    }
    return false;
}

bool Gizmo::visible(Handle h) const {
    switch (shown) {
    case Mode::Move: return h >= ArrowX && h <= PlaneXY;
    case Mode::Turn: return h >= RingX && h <= RingZ;
    case Mode::Scale: return h >= CubeX && h <= CubeZ;
    }
    return false;
}

bool Gizmo::frameOf(Frame &f) const {
    const Knot *node = Knot::getNode(selection->getSelectedObject());
    if (node == nullptr) {
        return false;
    }
    Matrix parent = Matrix::identity();
    for (const Knot *a : InstancePath::byParentLinks(*node).ancestors()) {
        parent = parent * Matrix::load(a->getTranslation()) * Matrix::load(a->getRotation()) *
                 Matrix::load(a->getScale());
    }
    double view[16];
    viewing(view);
    const Matrix parentView = Matrix::load(view) * parent;
    parentView.store(f.parentView);
    const double *t = node->getTranslation();
    f.origin[0] = t[12];
    f.origin[1] = t[13];
    f.origin[2] = t[14];
    // A cube scales along the node's own axes whatever the space.
    const bool local = axes == Space::Local || shown == Mode::Scale;
    const std::optional<Matrix> toParent = parent.inverse();
    if (!local && !toParent) {
        return false;
    }
    const double *r = node->getRotation();
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            f.axis[j][i] = local ? r[4 * j + i] : (*toParent)[4 * j + i];
        }
    }
    const Vec eyeOrigin = point(parentView, load(f.origin));
    std::copy(eyeOrigin.begin(), eyeOrigin.end(), f.eyeOrigin);
    for (int j = 0; j < 3; ++j) {
        const Vec a = unit(linear(parentView, load(f.axis[j])));
        std::copy(a.begin(), a.end(), f.eyeAxis[j]);
    }
    // A pixel at the origin's depth, in eye units: the handles' size follows it.
    const View v(*camera);
    const std::optional<Vec> w = v.project(eyeOrigin);
    if (!w || !((*w)[2] > 0.0 && (*w)[2] < 1.0)) {
        return false;
    }
    const std::optional<Vec> above = v.unproject({(*w)[0], (*w)[1] + 1.0, (*w)[2]});
    if (!above) {
        return false;
    }
    f.length = kPixels * length(sub(*above, eyeOrigin));
    return std::isfinite(f.length) && f.length > 0.0;
}

void Gizmo::drawHandles(const Frame &f, bool picking) const {
    const Vec c = load(f.eyeOrigin);
    const double l = f.length;
    auto colour = [&](Handle h, int axis) {
        if (picking) {
            glLoadName(static_cast<GLuint>(h));
        } else {
            glColor3fv(h == hover || h == drag.handle ? kLit : kColours[axis]);
        }
    };
    for (int j = 0; j < 3; ++j) {
        const Vec a = load(f.eyeAxis[j]);
        Vec u{}, v{};
        across(a, u, v);
        if (visible(static_cast<Handle>(ArrowX + j))) {
            colour(static_cast<Handle>(ArrowX + j), j);
            const Vec tip = add(c, times(a, l)), base = add(c, times(a, 0.8 * l));
            glBegin(GL_LINES);
            vertex(c);
            vertex(base);
            glEnd();
            glBegin(GL_TRIANGLE_FAN);
            vertex(tip);
            for (int k = 0; k <= 12; ++k) {
                const double t = 2.0 * kPi * k / 12.0;
                vertex(add(
                    base, add(times(u, 0.06 * l * std::cos(t)), times(v, 0.06 * l * std::sin(t)))));
            }
            glEnd();
        }
        if (visible(static_cast<Handle>(PlaneYZ + j))) {
            // The square between the other two axes, in the colour of the axis square to it.
            colour(static_cast<Handle>(PlaneYZ + j), j);
            const Vec p = load(f.eyeAxis[(j + 1) % 3]), q = load(f.eyeAxis[(j + 2) % 3]);
            glBegin(GL_QUADS);
            for (const auto &[s, t] : {std::pair{0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}, {0.2, 0.4}}) {
                vertex(add(c, add(times(p, s * l), times(q, t * l))));
            }
            glEnd();
        }
        if (visible(static_cast<Handle>(RingX + j))) {
            colour(static_cast<Handle>(RingX + j), j);
            glBegin(GL_LINE_LOOP);
            for (int k = 0; k < 64; ++k) {
                const double t = 2.0 * kPi * k / 64.0;
                vertex(add(
                    c, add(times(u, 0.75 * l * std::cos(t)), times(v, 0.75 * l * std::sin(t)))));
            }
            glEnd();
        }
        if (visible(static_cast<Handle>(CubeX + j))) {
            colour(static_cast<Handle>(CubeX + j), j);
            const Vec end = add(c, times(a, l));
            glBegin(GL_LINES);
            vertex(c);
            vertex(end);
            glEnd();
            const double h = 0.07 * l;
            const Vec e[3] = {times(a, h), times(u, h), times(v, h)};
            glBegin(GL_QUADS);
            for (int axis = 0; axis < 3; ++axis) {
                for (const double side : {-1.0, 1.0}) {
                    const Vec mid = add(end, times(e[axis], side));
                    const Vec &p = e[(axis + 1) % 3], &q = e[(axis + 2) % 3];
                    vertex(add(mid, add(p, q)));
                    vertex(add(mid, sub(p, q)));
                    vertex(sub(mid, add(p, q)));
                    vertex(sub(mid, sub(p, q)));
                }
            }
            glEnd();
        }
    }
}

void Gizmo::draw() const {
    Frame f{};
    if (!frameOf(f)) {
        return;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_LIGHTING_BIT |
                 GL_DEPTH_BUFFER_BIT | GL_TRANSFORM_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST); // over the scene
    glLineWidth(2.0f);
    glMatrixMode(GL_MODELVIEW);
    double kept[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, kept);
    glLoadIdentity(); // the handles are in eye coordinates
    drawHandles(f, false);
    glLoadMatrixd(kept);
    glPopAttrib();
}

Gizmo::Handle Gizmo::handleAt(int x, int y) const {
    Frame f{};
    if (!frameOf(f)) {
        return None;
    }
    View v(*camera);
    const Vec w = v.window(x, y);
    constexpr double kRegion = 8.0; // pixels: a handle is easy to catch
    GLuint records[512];
    glSelectBuffer(512, records);
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(0);
    glMatrixMode(GL_PROJECTION);
    double keptProjection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, keptProjection);
    glLoadIdentity();
    gluPickMatrix(w[0], w[1], kRegion, kRegion, v.viewport);
    glMultMatrixd(v.projection);
    glMatrixMode(GL_MODELVIEW);
    double keptView[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, keptView);
    glLoadIdentity();
    drawHandles(f, true);
    glLoadMatrixd(keptView);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(keptProjection);
    glMatrixMode(GL_MODELVIEW);
    const GLint hits = glRenderMode(GL_RENDER);
    Handle nearest = None;
    GLuint nearestZ = 0;
    std::size_t at = 0;
    for (GLint i = 0; i < hits && at + 3 <= 512; ++i) {
        const GLuint names = records[at];
        if (names > 0 && at + 3 + names <= 512 && (nearest == None || records[at + 1] < nearestZ)) {
            const GLuint name = records[at + 3 + names - 1];
            if (name >= ArrowX && name <= CubeZ) {
                nearest = static_cast<Handle>(name);
                nearestZ = records[at + 1];
            }
        }
        at += 3 + names;
    }
    return nearest;
}

bool Gizmo::grabPoint(Handle h, int &x, int &y) const {
    Frame f{};
    if (!visible(h) || !frameOf(f)) {
        return false;
    }
    const View v(*camera);
    const Vec c = load(f.eyeOrigin);
    const double l = f.length;
    // Candidates along the handle, the likeliest first.
    std::vector<Vec> candidates;
    if (h >= ArrowX && h <= ArrowZ) {
        for (const double s : {0.6, 0.5, 0.7, 0.4, 0.3}) {
            candidates.push_back(add(c, times(load(f.eyeAxis[h - ArrowX]), s * l)));
        }
    } else if (h >= PlaneYZ && h <= PlaneXY) {
        const int k = h - PlaneYZ;
        candidates.push_back(add(
            c, times(add(load(f.eyeAxis[(k + 1) % 3]), load(f.eyeAxis[(k + 2) % 3])), 0.3 * l)));
    } else if (h >= RingX && h <= RingZ) {
        Vec u{}, w{};
        across(load(f.eyeAxis[h - RingX]), u, w);
        for (int k = 0; k < 16; ++k) {
            const double t = 2.0 * kPi * (k + 0.5) / 16.0;
            candidates.push_back(
                add(c, add(times(u, 0.75 * l * std::cos(t)), times(w, 0.75 * l * std::sin(t)))));
        }
    } else if (h >= CubeX && h <= CubeZ) {
        candidates.push_back(add(c, times(load(f.eyeAxis[h - CubeX]), l)));
    }
    for (const Vec &p : candidates) {
        const std::optional<Vec> at = v.project(p);
        if (!at) {
            continue;
        }
        const int px = static_cast<int>(std::floor((*at)[0])) - v.viewport[0];
        const int py = v.viewport[1] + v.viewport[3] - 1 - static_cast<int>(std::floor((*at)[1]));
        if (handleAt(px, py) == h) {
            x = px;
            y = py;
            return true;
        }
    }
    return false;
}

bool Gizmo::passiveMotion(int x, int y) {
    if (dragging()) {
        return true;
    }
    const Handle h = handleAt(x, y);
    if (h != hover) {
        hover = h;
        redisplay();
    }
    return h != None;
}

bool Gizmo::mousePressed(int button, int state, int x, int y, int modifiers) {
    if (dragging()) {
        if (button == GLUT_RIGHT_BUTTON && state == GLUT_DOWN) {
            cancel();
        } else if (button == GLUT_LEFT_BUTTON && state == GLUT_UP) {
            follow(x, y, drag.snap || (modifiers & Manipulator::kCtrl) != 0);
            end();
        }
        return true;
    }
    if (button != GLUT_LEFT_BUTTON || state != GLUT_DOWN) {
        return false;
    }
    const Handle h = handleAt(x, y);
    Knot *node = Knot::getNode(selection->getSelectedObject());
    if (h == None || node == nullptr) {
        return false;
    }
    Drag d;
    d.handle = h;
    d.node = node->getID();
    d.start = Pose::of(std::as_const(*node));
    d.x0 = x;
    d.y0 = y;
    d.snap = (modifiers & Manipulator::kCtrl) != 0;
    if (!frameOf(d.frame)) {
        return false;
    }
    const View v(*camera);
    Vec from{}, direction{};
    if (!v.ray(x, y, from, direction)) {
        return false;
    }
    const Matrix parentView = Matrix::load(d.frame.parentView);
    const Vec o = load(d.frame.eyeOrigin);
    if (h >= ArrowX && h <= ArrowZ) {
        const std::optional<double> s =
            nearestOnLine(o, linear(parentView, load(d.frame.axis[h - ArrowX])), from, direction);
        if (!s) {
            return true; // on the handle, but along the line of sight: no move
        }
        d.grab[0] = *s;
    } else if (h >= PlaneYZ && h <= PlaneXY) {
        const Vec n = load(d.frame.eyeAxis[h - PlaneYZ]);
        const double across = dot(n, direction);
        if (std::fabs(across) < 1e-12) {
            return true;
        }
        const Vec p = add(from, times(direction, dot(n, sub(o, from)) / across));
        std::copy(p.begin(), p.end(), d.grab);
    } else if (h >= RingX && h <= RingZ) {
        const std::optional<Vec> centre = v.project(o);
        const Vec w = v.window(x, y);
        d.grab[0] = centre ? std::atan2(w[1] - (*centre)[1], w[0] - (*centre)[0]) : 0.0;
        d.grab[1] = 0.0; // the turn so far, radians
    }
    drag = d;
    hover = h;
    redisplay();
    return true;
}

bool Gizmo::motion(int x, int y, int modifiers) {
    if (!dragging()) {
        return false;
    }
    follow(x, y, drag.snap || (modifiers & Manipulator::kCtrl) != 0);
    return true;
}

void Gizmo::follow(int x, int y, bool snap) {
    Knot *node = Knot::getNode(drag.node);
    if (node == nullptr) {
        drag.handle = None;
        return;
    }
    const Frame &f = drag.frame;
    const Matrix parentView = Matrix::load(f.parentView);
    const View v(*camera);
    Vec from{}, direction{};
    if (!v.ray(x, y, from, direction)) {
        return;
    }
    const Vec o = load(f.eyeOrigin);
    const Handle h = drag.handle;
    const double step = selection->getTranslationStep();
    if (h >= ArrowX && h <= PlaneXY) {
        // The displacement, in the parent's frame, as multiples of the handle's axes.
        double by[3] = {0.0, 0.0, 0.0};
        if (h <= ArrowZ) {
            const int j = h - ArrowX;
            const std::optional<double> s =
                nearestOnLine(o, linear(parentView, load(f.axis[j])), from, direction);
            if (!s) {
                return;
            }
            const double unitLength = length(load(f.axis[j]));
            by[j] = *s - drag.grab[0];
            if (snap && unitLength > 0.0) {
                by[j] = snapTo(by[j] * unitLength, step) / unitLength;
            }
        } else {
            const int k = h - PlaneYZ, i = (k + 1) % 3, m = (k + 2) % 3;
            const Vec n = load(f.eyeAxis[k]);
            const double across = dot(n, direction);
            if (std::fabs(across) < 1e-12) {
                return;
            }
            const Vec p = add(from, times(direction, dot(n, sub(o, from)) / across));
            const Vec moved = sub(p, load(drag.grab));
            const Vec ai = linear(parentView, load(f.axis[i]));
            const Vec am = linear(parentView, load(f.axis[m]));
            // moved = alpha ai + beta am, by the normal equations.
            const double ii = dot(ai, ai), im = dot(ai, am), mm = dot(am, am);
            const double det = ii * mm - im * im;
            if (!(std::fabs(det) > 0.0)) {
                return;
            }
            by[i] = (dot(moved, ai) * mm - dot(moved, am) * im) / det;
            by[m] = (dot(moved, am) * ii - dot(moved, ai) * im) / det;
            for (const int a : {i, m}) {
                const double unitLength = length(load(f.axis[a]));
                if (snap && unitLength > 0.0) {
                    by[a] = snapTo(by[a] * unitLength, step) / unitLength;
                }
            }
        }
        double t[16];
        std::copy(drag.start.translation, drag.start.translation + 16, t);
        for (int a = 0; a < 3; ++a) {
            for (int i = 0; i < 3; ++i) {
                // An axis with no part along i leaves that coordinate as it was, bit for bit.
                if (by[a] != 0.0 && f.axis[a][i] != 0.0) {
                    t[12 + i] += by[a] * f.axis[a][i];
                }
            }
        }
        if (std::isfinite(t[12]) && std::isfinite(t[13]) && std::isfinite(t[14])) {
            node->setTranslation(t);
        }
    } else if (h >= RingX && h <= RingZ) {
        const int j = h - RingX;
        const std::optional<Vec> centre = v.project(o);
        if (!centre) {
            return;
        }
        const Vec w = v.window(x, y);
        const double angle = std::atan2(w[1] - (*centre)[1], w[0] - (*centre)[0]);
        // The turn adds up across the half turn where atan2 jumps.
        drag.grab[1] += std::remainder(angle - drag.grab[0], 2.0 * kPi);
        drag.grab[0] = angle;
        // Anticlockwise on the screen is a positive turn about an axis that
        // points at the eye; a mirrored frame turns the other way round.
        const Vec eyeAxis = load(f.eyeAxis[j]);
        const double facing = dot(eyeAxis, times(o, -1.0)) >= 0.0 ? 1.0 : -1.0;
        const double mirror = parentView.determinant() < 0.0 ? -1.0 : 1.0;
        double degrees = drag.grab[1] * 180.0 / kPi * facing * mirror;
        if (snap) {
            degrees = snapTo(degrees, kSnapDegrees);
        }
        const Vec a = unit(load(f.axis[j]));
        double r[16];
        (Matrix::turn(degrees, a[0], a[1], a[2]) * Matrix::load(drag.start.rotation)).store(r);
        node->setRotation(r);
    } else if (h >= CubeX && h <= CubeZ) {
        const int j = h - CubeX;
        const std::optional<Vec> c = v.project(o);
        const std::optional<Vec> tip = v.project(add(o, times(load(f.eyeAxis[j]), f.length)));
        if (!c || !tip) {
            return;
        }
        const Vec along = sub(*tip, *c);
        const double pixels = std::hypot(along[0], along[1]);
        if (!(pixels > 1.0)) {
            return;
        }
        // Pointer travel along the axis on the screen (window y up), in arrow lengths.
        const double travel = ((x - drag.x0) * along[0] - (y - drag.y0) * along[1]) / pixels;
        double factor = 1.0 + travel / pixels;
        if (snap) {
            factor = 1.0 + snapTo(factor - 1.0, selection->getScaleStep());
        }
        if (std::fabs(factor) < 1e-3) {
            factor = factor < 0.0 ? -1e-3 : 1e-3;
        }
        const double f3[3] = {j == 0 ? factor : 1.0, j == 1 ? factor : 1.0, j == 2 ? factor : 1.0};
        double s[16];
        (Matrix::load(drag.start.scale) * Matrix::scaling(f3[0], f3[1], f3[2])).store(s);
        node->setScale(s);
    }
    redisplay();
}

void Gizmo::end() {
    if (const Knot *node = Knot::getNode(drag.node)) {
        manipulator->history().record(drag.node, drag.start, Pose::of(*node));
    }
    drag.handle = None;
    redisplay();
}

void Gizmo::cancel() {
    if (Knot *node = Knot::getNode(drag.node)) {
        drag.start.applyTo(*node);
    }
    drag.handle = None;
    redisplay();
}

} // namespace scenepick
