// SPDX-License-Identifier: MIT
// The one-colour shader needs OpenGL 2.0's entry points, which Mesa's
// libGL exports; their prototypes come with this macro.
#define GL_GLEXT_PROTOTYPES 1

#include <scenepick/BandSelect.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <unordered_set>
#include <utility>

#include <scenepick/Matrix.h>
#include <scenepick/knot.h>

namespace scenepick {

namespace {

// The hit buffer starts at 2^16 words and grows fourfold while a pass's
// records do not fit, up to 2^26 words (256 MiB): a band over a million
// parts, each record a few names, fits well within it. A grown buffer of up
// to 2^22 words (16 MiB) is kept for the next band, so that bands over the
// same dense scene draw once; a larger one is given back once read.
constexpr std::size_t kFirstRecordWords = std::size_t{1} << 16;
constexpr std::size_t kKeptRecordWords = std::size_t{1} << 22;
constexpr std::size_t kMostRecordWords = std::size_t{1} << 26;
constexpr std::size_t kRecordGrowth = 4;

// The part's colour travels as the secondary colour, which the nodes leave
// alone while they set their own primary colours and materials; changing it
// between parts costs no more than a vertex attribute.
constexpr const char *kVertexShader = "#version 110\n"
                                      "void main() {\n"
                                      "    gl_FrontColor = gl_SecondaryColor;\n"
                                      "    gl_Position = ftransform();\n"
                                      "}\n";
constexpr const char *kFragmentShader = "#version 110\n"
                                        "void main() { gl_FragColor = vec4(gl_Color.rgb, 1.0); }\n";

// The matrices of both stacks, put back when this goes.
class KeepMatrices {
public:
    KeepMatrices() {
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    }
    ~KeepMatrices() {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(modelView);
        glMatrixMode(static_cast<GLenum>(mode));
    }
    KeepMatrices(const KeepMatrices &) = delete;
    KeepMatrices &operator=(const KeepMatrices &) = delete;

private:
    GLint mode = GL_MODELVIEW;
    double projection[16];
    double modelView[16];
};

// The colour that stands for part index i (from 1; 0 is the background).
void colourOf(std::uint32_t i) {
    glSecondaryColor3ub(static_cast<GLubyte>(i & 0xffu), static_cast<GLubyte>((i >> 8) & 0xffu),
                        static_cast<GLubyte>((i >> 16) & 0xffu));
}

std::uint32_t indexOf(const unsigned char *rgba) {
    return static_cast<std::uint32_t>(rgba[0]) | (static_cast<std::uint32_t>(rgba[1]) << 8) |
           (static_cast<std::uint32_t>(rgba[2]) << 16);
}

// A point in GLUT's window pixels, in double.
struct Spot {
    double x, y;
};

std::vector<Spot> spots(const std::vector<BandSelect::Point> &polygon) {
    std::vector<Spot> out;
    for (const BandSelect::Point &p : polygon) {
        const Spot s{static_cast<double>(p.x), static_cast<double>(p.y)};
        if (out.empty() || out.back().x != s.x || out.back().y != s.y) {
            out.push_back(s);
        }
    }
    while (out.size() > 1 && out.front().x == out.back().x && out.front().y == out.back().y) {
        out.pop_back();
    }
    return out;
}

// Even-odd: whether (x, y) lies inside the polygon.
bool inside(const std::vector<Spot> &poly, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Spot &a = poly[i], &b = poly[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            in = !in;
        }
    }
    return in;
}

double cross(const Spot &o, const Spot &a, const Spot &b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Whether segments ab and cd cross at a point inside both.
bool crossing(const Spot &a, const Spot &b, const Spot &c, const Spot &d) {
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 &&
           d4 != 0;
}

bool crossesItself(const std::vector<Spot> &poly) {
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) {
                continue; // neighbours through the closing side
            }
            if (crossing(poly[i], poly[(i + 1) % n], poly[j], poly[(j + 1) % n])) {
                return true;
            }
        }
    }
    return false;
}

// Ear clipping of a simple polygon: triangles as index triples, empty when
// no ear is found (a polygon that folds onto itself).
std::vector<std::array<std::size_t, 3>> triangles(const std::vector<Spot> &poly) {
    std::vector<std::size_t> left(poly.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = i;
    }
    double area = 0.0;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        area += poly[j].x * poly[i].y - poly[i].x * poly[j].y;
    }
    const double turn = area > 0 ? 1.0 : -1.0;
    std::vector<std::array<std::size_t, 3>> out;
    while (left.size() > 3) {
        bool cut = false;
        for (std::size_t k = 0; k < left.size() && !cut; ++k) {
            const std::size_t a = left[(k + left.size() - 1) % left.size()], b = left[k],
                              c = left[(k + 1) % left.size()];
            if (turn * cross(poly[a], poly[b], poly[c]) <= 0) {
                continue; // reflex or flat
            }
            bool empty = true;
            for (std::size_t p : left) {
                if (p == a || p == b || p == c) {
                    continue;
                }
                if (turn * cross(poly[a], poly[b], poly[p]) >= 0 &&
                    turn * cross(poly[b], poly[c], poly[p]) >= 0 &&
                    turn * cross(poly[c], poly[a], poly[p]) >= 0) {
                    empty = false;
                    break;
                }
            }
            if (empty) {
                out.push_back({a, b, c});
                left.erase(left.begin() + static_cast<std::ptrdiff_t>(k));
                cut = true;
            }
        }
        if (!cut) {
            // Only flat corners remain: what is left encloses nothing.
            return out;
        }
    }
    if (turn * cross(poly[left[0]], poly[left[1]], poly[left[2]]) > 0) {
        out.push_back({left[0], left[1], left[2]});
    }
    return out;
}

// Multiplies the model-view by the node's placing, as the walk does.
void multiplyByPlacing(const Knot &node) {
    glMultMatrixd(node.getTranslation());
    glMultMatrixd(node.getRotation());
    glMultMatrixd(node.getScale());
}

// Records' innermost names, appended to found.
void readRecords(GLint hits, const std::vector<GLuint> &buffer, std::vector<int> &found) {
    std::size_t at = 0;
    for (GLint i = 0; i < hits && at + 3 <= buffer.size(); ++i) {
        const GLuint n = buffer[at];
        if (at + 3 + n > buffer.size()) {
            break;
        }
        if (n >= 1) {
            found.push_back(static_cast<int>(buffer[at + 3 + n - 1]));
        }
        at += 3 + n;
    }
}

// Each identity once, in the order first found.
std::vector<int> once(const std::vector<int> &found) {
    std::vector<int> out;
    std::unordered_set<int> seen;
    seen.reserve(found.size());
    for (int id : found) {
        if (seen.insert(id).second) {
            out.push_back(id);
        }
    }
    return out;
}

} // namespace

BandSelect::~BandSelect() {
    if (shader != 0) {
        glDeleteProgram(shader);
    }
}

GLuint BandSelect::program() {
    if (shader != 0) {
        return shader;
    }
    const auto compile = [](GLenum kind, const char *source) {
        const GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        return s;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(p, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        glDeleteProgram(p);
        return 0;
    }
    shader = p;
    return shader;
}

BandSelect::Rect BandSelect::cutToViewport(Point a, Point b) const {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int w = viewport[2], h = viewport[3];
    // GLUT's rows run down from the top, OpenGL's up from the bottom.
    Rect r{std::max(std::min(a.x, b.x), 0), std::max(h - 1 - std::max(a.y, b.y), 0),
           std::min(std::max(a.x, b.x), w - 1), std::min(h - 1 - std::min(a.y, b.y), h - 1)};
    return r;
}

void BandSelect::walkIdentities(Knot &root, const std::unordered_set<int> &candidates,
                                const std::unordered_set<int> &marked) {
    // The walk's own order and frames, each level's placing formed on the
    // model-view stack as the walk forms it (past the stack's room, kept
    // here and loaded back), so every fragment falls where the walk puts it.
    // A geometry child is drawn by its own traversal in its holder's
    // colour; what it holds below is then drawn again over it, with the
    // depth test passing equal depths, in the colours of its own holders.
    // Only the candidates' drawings are made, and only the subtrees that
    // hold one are entered.
    GLint depth = 0, limit = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &limit);
    struct Level {
        Knot *node;
        std::size_t next;
        bool pushed;
        Matrix saved;
        std::uint32_t colour; // Index in parts, from 1, once it names a drawing; 0 before.
        bool candidate;       // Whether its drawings are drawn.
    };
    std::vector<Level> levels;
    const auto enter = [&](Knot &node) {
        Level level{&node, 0, depth < limit, Matrix(), 0, candidates.count(node.getID()) != 0};
        if (level.pushed) {
            glPushMatrix();
            ++depth;
        } else {
            glGetDoublev(GL_MODELVIEW_MATRIX, level.saved.data());
        }
        multiplyByPlacing(node);
        levels.push_back(level);
    };
    enter(root);
    while (!levels.empty()) {
        Level &at = levels.back();
        if (at.next < at.node->getChildCount() &&
            levels.size() <= static_cast<std::size_t>(Knot::kMaxDepth)) {
            Knot *c = at.node->getChild(at.next++);
            if (c->getNodeType() == SG_GEOMETRY && at.candidate) {
                if (at.colour == 0) {
                    parts.push_back(at.node->getID());
                    at.colour = static_cast<std::uint32_t>(parts.size());
                }
                colourOf(at.colour);
                c->traversal(Knot::kNoSelection);
            }
            if (c->getChildCount() != 0 && marked.count(c->getID()) != 0) {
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

std::vector<std::uint32_t> BandSelect::identities(const View &view, const Rect &r) {
    parts.clear();
    const std::size_t w = static_cast<std::size_t>(r.x1 - r.x0) + 1,
                      h = static_cast<std::size_t>(r.y1 - r.y0) + 1;
    std::vector<std::uint32_t> out(w * h, 0);
    if (program() == 0 || view.root == nullptr) {
        return out;
    }
    // A part seen in the rectangle meets its volume, and so does whatever
    // hides it there: the parts a through pass finds are all that need
    // drawing, each with every node above it (every instance).
    std::vector<int> found;
    pass(view, r, {}, found);
    const std::unordered_set<int> candidates(found.begin(), found.end());
    std::unordered_set<int> marked;
    std::vector<const Knot *> climb;
    for (int id : candidates) {
        if (const Knot *k = Knot::getNode(id)) {
            climb.push_back(k);
        }
    }
    while (!climb.empty()) {
        const Knot *k = climb.back();
        climb.pop_back();
        if (!marked.insert(k->getID()).second) {
            continue;
        }
        for (const Knot *up : k->getParents()) {
            climb.push_back(up);
        }
    }
    if (candidates.empty()) {
        return out;
    }
    const KeepMatrices keptMatrices;
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x0, r.y0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(shader);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(view.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(view.viewing);
    struct Unwind {
        GLint program;
        ~Unwind() {
            glUseProgram(static_cast<GLuint>(program));
            glPopClientAttrib();
            glPopAttrib();
        }
    } unwind{current};
    walkIdentities(*view.root, candidates, marked);

    GLint drawn = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &drawn);
    glReadBuffer(static_cast<GLenum>(drawn));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<unsigned char> rgba(w * h * 4);
    glReadPixels(r.x0, r.y0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    for (std::size_t i = 0; i < w * h; ++i) {
        const std::uint32_t k = indexOf(&rgba[4 * i]);
        out[i] = k <= parts.size() ? k : 0;
    }
    return out;
}

template <typename Keep>
std::vector<int> BandSelect::partsOf(const std::vector<std::uint32_t> &pixels, Keep keep) const {
    std::vector<char> seen(parts.size() + 1, 0);
    std::vector<int> found;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t k = pixels[i];
        if (k != 0 && seen[k] == 0 && keep(i)) {
            seen[k] = 1;
            found.push_back(parts[k - 1]);
        }
    }
    // A part drawn under several holders has a colour for each.
    return once(found);
}

std::vector<int> BandSelect::visibleInRect(const View &view, Point a, Point b) {
    const Rect r = cutToViewport(a, b);
    if (r.empty()) {
        return {};
    }
    return partsOf(identities(view, r), [](std::size_t) { return true; });
}

std::vector<int> BandSelect::visibleInPolygon(const View &view, const std::vector<Point> &polygon) {
    const std::vector<Spot> poly = spots(polygon);
    if (poly.size() < 3) {
        return {};
    }
    Point lo{polygon[0].x, polygon[0].y}, hi = lo;
    for (const Point &p : polygon) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    const Rect r = cutToViewport(lo, hi);
    if (r.empty()) {
        return {};
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int w = r.x1 - r.x0 + 1;
    return partsOf(identities(view, r), [&](std::size_t i) {
        // Back to GLUT's pixel, whose centre the lasso's points stand at.
        const int x = r.x0 + static_cast<int>(i) % w;
        const int y = viewport[3] - 1 - (r.y0 + static_cast<int>(i) / w);
        return inside(poly, x, y);
    });
}

void BandSelect::pass(const View &view, const Rect &r,
                      const std::vector<std::vector<double>> &planes, std::vector<int> &found) {
    if (view.root == nullptr) {
        return;
    }
    if (records.empty()) {
        records.resize(kFirstRecordWords);
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const KeepMatrices kept;
    for (;;) {
        glSelectBuffer(static_cast<GLsizei>(records.size()), records.data());
        glRenderMode(GL_SELECT);
        glInitNames();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPickMatrix((r.x0 + r.x1 + 1) / 2.0, (r.y0 + r.y1 + 1) / 2.0, r.x1 - r.x0 + 1.0,
                      r.y1 - r.y0 + 1.0, viewport);
        glMultMatrixd(view.projection);
        glMatrixMode(GL_MODELVIEW);
        // Planes given in eye space: specified under the identity.
        glLoadIdentity();
        for (std::size_t i = 0; i < planes.size(); ++i) {
            glClipPlane(static_cast<GLenum>(GL_CLIP_PLANE0 + i), planes[i].data());
            glEnable(static_cast<GLenum>(GL_CLIP_PLANE0 + i));
        }
        glLoadMatrixd(view.viewing);
        struct Unclip {
            std::size_t n;
            ~Unclip() {
                for (std::size_t i = 0; i < n; ++i) {
                    glDisable(static_cast<GLenum>(GL_CLIP_PLANE0 + i));
                }
            }
        } unclip{planes.size()};
        try {
            view.root->traversal(Knot::kNoSelection);
        } catch (...) {
            glRenderMode(GL_RENDER);
            throw;
        }
        const GLint hits = glRenderMode(GL_RENDER);
        if (hits >= 0) {
            readRecords(hits, records, found);
            break;
        }
        if (records.size() >= kMostRecordWords) {
            break; // Past what is kept: the records that fitted are lost with the rest.
        }
        try {
            std::vector<GLuint>(records.size() * kRecordGrowth).swap(records);
        } catch (const std::bad_alloc &) {
            break;
        }
    }
    if (records.size() > kKeptRecordWords) {
        std::vector<GLuint>().swap(records);
    }
}

std::vector<int> BandSelect::throughRect(const View &view, Point a, Point b) {
    const Rect r = cutToViewport(a, b);
    if (r.empty()) {
        return {};
    }
    std::vector<int> found;
    pass(view, r, {}, found);
    return once(found);
}

std::vector<int> BandSelect::throughPolygon(const View &view, const std::vector<Point> &polygon) {
    const std::vector<Spot> poly = spots(polygon);
    if (poly.size() < 3) {
        return {};
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int height = viewport[3];
    std::vector<int> found;
    const auto spot = [&](const Spot &s) {
        return Point{static_cast<int>(s.x), static_cast<int>(s.y)};
    };
    if (crossesItself(poly)) {
        // Row by row: the runs of pixel centres inside, even-odd.
        const auto [lowest, highest] = std::minmax_element(
            poly.begin(), poly.end(), [](const Spot &p, const Spot &q) { return p.y < q.y; });
        const double top = lowest->y, bottom = highest->y;
        for (int y = static_cast<int>(top); y <= static_cast<int>(bottom); ++y) {
            std::vector<double> xs;
            for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
                const Spot &p = poly[i], &q = poly[j];
                if ((p.y > y) != (q.y > y)) {
                    xs.push_back((q.x - p.x) * (y - p.y) / (q.y - p.y) + p.x);
                }
            }
            std::sort(xs.begin(), xs.end());
            for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
                const int x0 = static_cast<int>(std::ceil(xs[k]));
                const int x1 = static_cast<int>(std::ceil(xs[k + 1])) - 1;
                const Rect r = cutToViewport({x0, y}, {x1, y});
                if (!r.empty()) {
                    pass(view, r, {}, found);
                }
            }
        }
        return once(found);
    }
    // Each triangle's sides as planes through the eye's rays at their ends:
    // each ray from the near to the far plane, unprojected in eye space.
    GLint vp[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const auto eyeAt = [&](const Spot &s, double depth, double *out) {
        gluUnProject(s.x + 0.5, height - s.y - 0.5, depth, identity, view.projection, vp, &out[0],
                     &out[1], &out[2]);
    };
    for (const auto &t : triangles(poly)) {
        std::vector<std::vector<double>> planes;
        double centre[3] = {0, 0, 0};
        {
            const Spot mid{(poly[t[0]].x + poly[t[1]].x + poly[t[2]].x) / 3.0,
                           (poly[t[0]].y + poly[t[1]].y + poly[t[2]].y) / 3.0};
            eyeAt(mid, 0.5, centre);
        }
        for (int e = 0; e < 3; ++e) {
            const Spot &p = poly[t[e]], &q = poly[t[(e + 1) % 3]];
            double pn[3], pf[3], qn[3];
            eyeAt(p, 0.0, pn);
            eyeAt(p, 1.0, pf);
            eyeAt(q, 0.0, qn);
            const double u[3] = {pf[0] - pn[0], pf[1] - pn[1], pf[2] - pn[2]};
            const double v[3] = {qn[0] - pn[0], qn[1] - pn[1], qn[2] - pn[2]};
            std::vector<double> plane{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                      u[0] * v[1] - u[1] * v[0], 0.0};
            plane[3] = -(plane[0] * pn[0] + plane[1] * pn[1] + plane[2] * pn[2]);
            const double side =
                plane[0] * centre[0] + plane[1] * centre[1] + plane[2] * centre[2] + plane[3];
            if (side < 0) {
                for (double &c : plane) {
                    c = -c;
                }
            }
            planes.push_back(plane);
        }
        Point lo = spot(poly[t[0]]), hi = lo;
        for (std::size_t k : t) {
            const Point p = spot(poly[k]);
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
        const Rect r = cutToViewport(lo, hi);
        if (!r.empty()) {
            pass(view, r, planes, found);
        }
    }
    return once(found);
}

} // namespace scenepick
