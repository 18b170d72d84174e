// SPDX-License-Identifier: MIT
#include <scenepick/GeometryPick.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <scenepick/PickShapes.h>

#include "Hierarchy.h"
#include <scenepick/Matrix.h>

namespace scenepick {

namespace {

constexpr std::uint32_t kNone = ~std::uint32_t{0};

// A vertex being clipped: its clip coordinates and where it lies in the
// shape's own frame, carried together (clip coordinates are linear in it).
struct ClipVertex {
    double c[4];
    double p[3];
};

// At most a triangle's three corners and one more for each of six planes.
constexpr int kMostClipped = 9;

// Of the size of the terms: how far outside a plane a vertex may lie and
// still count as on it. OpenGL clips in single precision, which rounds a
// vertex that lies on a plane (a region's corner on an edge of a part, as
// a regular grid of clicks over a model with round coordinates meets) to
// either side; Mesa's rounding has kept such contacts, so this does too.
constexpr double kOnPlane = 1.0 / (1 << 22);

// The distance of v inside plane k of the clip volume: w + x, w - x, w + y,
// w - y, w + z, w - z.
double inside(const ClipVertex &v, int k) {
    const double a = v.c[k / 2];
    return (k % 2) == 0 ? v.c[3] + a : v.c[3] - a;
}

// Whether v counts as inside plane k: within what rounding allows.
bool kept(const ClipVertex &v, int k) {
    const double slack = kOnPlane * (std::fabs(v.c[3]) + std::fabs(v.c[k / 2]));
    return inside(v, k) + slack >= 0.0;
}

ClipVertex between(const ClipVertex &a, const ClipVertex &b, double da, double db) {
    const double t = da == db ? 0.0 : std::clamp(da / (da - db), 0.0, 1.0);
    ClipVertex out{};
    for (int i = 0; i < 4; ++i) {
        out.c[i] = a.c[i] + t * (b.c[i] - a.c[i]);
    }
    for (int i = 0; i < 3; ++i) {
        out.p[i] = a.p[i] + t * (b.p[i] - a.p[i]);
    }
    return out;
}

// The polygon in[0..n) clipped to the volume (Sutherland-Hodgman), into in
// itself; its new vertex count, 0 when nothing is left. A vertex on a plane
// is inside, as OpenGL counts it.
int clipPolygon(ClipVertex *in, int n) {
    ClipVertex out[kMostClipped];
    for (int k = 0; k < 6 && n > 0; ++k) {
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const ClipVertex &a = in[i];
            const ClipVertex &b = in[(i + 1) % n];
            const bool aIn = kept(a, k);
            if (aIn) {
                out[m++] = a;
            }
            if (aIn != kept(b, k) && m < kMostClipped && n > 1) {
                out[m++] = between(a, b, inside(a, k), inside(b, k));
            }
        }
        n = std::min(m, kMostClipped);
        std::copy(out, out + n, in);
    }
    return n;
}

// The window depth of a clipped vertex in single precision, formed as Mesa
// forms it: the reciprocal of w, then the depth range's scale and offset.
float windowDepth(const ClipVertex &v) {
    const float inverseW = 1.0f / static_cast<float>(v.c[3]);
    return static_cast<float>(v.c[2]) * inverseW * 0.5f + 0.5f;
}

// A depth as selection mode writes it: 0..1 times 2^32 - 1 in single
// precision, truncated.
std::uint32_t scaledDepth(float z) {
    const float scaled = static_cast<float>(~std::uint32_t{0}) * z;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(scaled));
}

ClipVertex vertexAt(const Matrix &clip, double x, double y, double z) {
    ClipVertex v{};
    v.p[0] = x;
    v.p[1] = y;
    v.p[2] = z;
    for (int r = 0; r < 4; ++r) {
        v.c[r] = clip[r] * x + clip[4 + r] * y + clip[8 + r] * z + clip[12 + r];
    }
    return v;
}

// What one primitive leaves inside the volume: its depths and the nearest
// of its clipped vertices.
struct Touch {
    bool hit = false;
    float zmin = 1.0f;
    float zmax = 0.0f;
    double nearest[3] = {0, 0, 0};
};

// Which planes of the clip volume the vertex lies outside, a bit each.
unsigned outsideMask(const ClipVertex &v) {
    unsigned mask = 0;
    for (int k = 0; k < 6; ++k) {
        mask |= kept(v, k) ? 0u : 1u << k;
    }
    return mask;
}

void touchPolygon(ClipVertex *v, int n, Touch &t) {
    unsigned all = ~0u;
    unsigned any = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned m = outsideMask(v[i]);
        all &= m;
        any |= m;
    }
    if (all != 0) {
        return; // every vertex outside one plane
    }
    if (any != 0) {
        n = clipPolygon(v, n);
    }
    for (int i = 0; i < n; ++i) {
        const float z = windowDepth(v[i]);
        if (!t.hit || z < t.zmin) {
            t.zmin = z;
            std::copy(v[i].p, v[i].p + 3, t.nearest);
        }
        t.zmax = t.hit ? std::max(t.zmax, z) : z;
        t.hit = true;
    }
}

// The segment a..b clipped to the volume, into a and b; false when nothing
// of it is inside.
bool clipSegment(ClipVertex &a, ClipVertex &b) {
    for (int k = 0; k < 6; ++k) {
        const bool aIn = kept(a, k);
        const bool bIn = kept(b, k);
        if (!aIn && !bIn) {
            return false;
        }
        if (!aIn) {
            a = between(a, b, inside(a, k), inside(b, k));
        } else if (!bIn) {
            b = between(a, b, inside(a, k), inside(b, k));
        }
    }
    return true;
}

// Whether the box lo..hi lies wholly outside one plane of the clip volume.
// The distance to a plane is linear over the box, so its greatest value is
// at the centre plus the half extents times the size of the slope; a little
// slack keeps every box a primitive inside it may touch.
bool outside(const Matrix &clip, const float *lo, const float *hi) {
    double centre[3];
    double half[3];
    for (int j = 0; j < 3; ++j) {
        if (!(lo[j] <= hi[j])) {
            return true;
        }
        centre[j] = 0.5 * (static_cast<double>(lo[j]) + static_cast<double>(hi[j]));
        half[j] = 0.5 * (static_cast<double>(hi[j]) - static_cast<double>(lo[j]));
    }
    for (int k = 0; k < 6; ++k) {
        const int axis = k / 2;
        const double sign = (k % 2) == 0 ? 1.0 : -1.0;
        double at = clip[15] + sign * clip[12 + axis];
        double reach = 0.0;
        double size = std::fabs(at);
        for (int j = 0; j < 3; ++j) {
            const double slope = clip[4 * j + 3] + sign * clip[4 * j + axis];
            at += slope * centre[j];
            reach += std::fabs(slope) * half[j];
            size += std::fabs(slope) * (std::fabs(centre[j]) + half[j]);
        }
        if (at + reach < -1e-9 * size) {
            return true;
        }
    }
    return false;
}

// The depths no point of the box inside the volume can lie nearer or
// farther than: its corners' least and greatest, formed from the centre
// and the half extents (clip coordinates are linear in the point); 0 to 1
// where some corner lies behind the eye.
struct DepthRange {
    double nearest;
    double farthest;
};

DepthRange depthRange(const Matrix &clip, const float *lo, const float *hi) {
    double centre[2];
    double half[3][2];
    for (int r = 0; r < 2; ++r) {
        const int row = r + 2; // z, then w
        centre[r] = clip[12 + row];
        for (int j = 0; j < 3; ++j) {
            centre[r] +=
                clip[4 * j + row] * 0.5 * (static_cast<double>(lo[j]) + static_cast<double>(hi[j]));
            half[j][r] =
                clip[4 * j + row] * 0.5 * (static_cast<double>(hi[j]) - static_cast<double>(lo[j]));
        }
    }
    DepthRange range{1.0, 0.0};
    for (int k = 0; k < 8; ++k) {
        double z = centre[0];
        double w = centre[1];
        for (int j = 0; j < 3; ++j) {
            const double sign = (k >> j & 1) != 0 ? 1.0 : -1.0;
            z += sign * half[j][0];
            w += sign * half[j][1];
        }
        if (!(w > 0.0)) {
            return DepthRange{0.0, 1.0};
        }
        const double d = 0.5 * z / w + 0.5;
        range.nearest = std::min(range.nearest, d);
        range.farthest = std::max(range.farthest, d);
    }
    return DepthRange{std::max(0.0, range.nearest - 1e-6), std::min(1.0, range.farthest + 1e-6)};
}

// Where the matrix carries the box: the box of its image, rounded outward.
std::array<float, 6> carried(const Matrix &m, const std::array<float, 6> &b) {
    std::array<float, 6> out{};
    for (int i = 0; i < 3; ++i) {
        double centre = m[12 + i];
        double half = 0.0;
        for (int j = 0; j < 3; ++j) {
            const double c = 0.5 * (double{b[static_cast<std::size_t>(j)]} +
                                    double{b[static_cast<std::size_t>(j) + 3]});
            const double h = 0.5 * (double{b[static_cast<std::size_t>(j) + 3]} -
                                    double{b[static_cast<std::size_t>(j)]});
            centre += m[4 * j + i] * c;
            half += std::fabs(m[4 * j + i]) * h;
        }
        constexpr float inf = std::numeric_limits<float>::infinity();
        out[static_cast<std::size_t>(i)] = std::nextafter(static_cast<float>(centre - half), -inf);
        out[static_cast<std::size_t>(i) + 3] =
            std::nextafter(static_cast<float>(centre + half), inf);
    }
    return out;
}

bool affineAndFinite(const Matrix &m) {
    bool ok = m[3] == 0.0 && m[7] == 0.0 && m[11] == 0.0 && m[15] == 1.0;
    for (const double v : m.values()) {
        ok = ok && std::isfinite(v);
    }
    return ok;
}

Matrix pickMatrix(const PickRegion &r) {
    // gluPickMatrix's, about the window point GLUT's (x, y) names.
    const double *vp = nullptr;
    double viewport[4];
    for (int i = 0; i < 4; ++i) {
        viewport[i] = static_cast<double>(r.viewport[i]);
    }
    vp = viewport;
    const double wx = static_cast<double>(r.x);
    const double wy = vp[3] - static_cast<double>(r.y);
    return Matrix::translation((vp[2] - 2.0 * (wx - vp[0])) / r.width,
                               (vp[3] - 2.0 * (wy - vp[1])) / r.height, 0.0) *
           Matrix::scaling(vp[2] / r.width, vp[3] / r.height, 1.0);
}

} // namespace

// The flat copy of a tree: one item for each node visit that gives shapes.
struct GeometryCopy {
    struct Visit {
        const Knot *node;
        std::uint32_t up; // The visit whose traversal walked this one, kNone for the root.
    };
    struct Item {
        std::uint32_t visit;       // This node's visit.
        std::uint32_t holderVisit; // The innermost name's node's visit, kNone for none.
        std::uint32_t epoch;       // Name-stack changes before it in the walk.
        std::uint32_t names;       // Its name stack: into namePool, outermost first.
        std::uint32_t nameCount;
        std::uint32_t meshes, meshCount;        // Into meshPool.
        std::uint32_t triangles, triangleCount; // Into loose, nine values each.
        std::uint32_t lines, lineCount;         // Into loose, six values each.
        std::uint32_t points, pointCount;       // Into loose, three values each.
    };

    const Knot *root = nullptr;
    std::uint64_t serial = 0;
    std::vector<Visit> visits;
    std::vector<Item> items;
    std::vector<Matrix> frames;              // Each item's frame in the root's.
    std::vector<std::array<float, 6>> boxes; // Each item's box in the root's frame.
    std::vector<std::uint32_t> namePool;
    std::vector<std::shared_ptr<const PickMesh>> meshPool;
    std::vector<double> loose;
    std::vector<PickMesh::Node> nodes; // Over the items' boxes.
    std::vector<std::uint32_t> order;

    void build(const Knot &top);
};

namespace {

// The walk of Knot::traversal, on the processor: what it names and where.
struct Flatten {
    GeometryCopy &copy;
    std::vector<std::uint32_t> names;      // The name stack, outermost first.
    std::vector<std::uint32_t> nameVisits; // The visit of each name's node.
    std::uint32_t epoch = 0;
    std::uint32_t snapshotEpoch = kNone; // The epoch namePool's last stack is of.
    std::uint32_t snapshot = 0;
    static constexpr std::size_t kRoom =
        static_cast<std::size_t>(GeometryPick::kNameStackDepth - Knot::kStackHeadroom);

    void item(const Knot &node, const Matrix &frame, std::uint32_t visit) {
        PickShapes shapes;
        node.pickShapes(shapes);
        if (shapes.empty()) {
            const std::optional<Box> box = node.bounds();
            if (!box) {
                return;
            }
            bool usable = true;
            for (int k = 0; k < 3; ++k) {
                usable = usable && box->lo[k] <= box->hi[k] && std::isfinite(box->lo[k]) &&
                         std::isfinite(box->hi[k]);
            }
            if (!usable) {
                return;
            }
            addBoxTriangles(box->lo, box->hi, shapes);
        }
        if (!affineAndFinite(frame)) {
            return;
        }
        if (snapshotEpoch != epoch) {
            snapshot = static_cast<std::uint32_t>(copy.namePool.size());
            copy.namePool.insert(copy.namePool.end(), names.begin(), names.end());
            snapshotEpoch = epoch;
        }
        GeometryCopy::Item it{};
        it.visit = visit;
        it.holderVisit = nameVisits.empty() ? kNone : nameVisits.back();
        it.epoch = epoch;
        it.names = snapshot;
        it.nameCount = static_cast<std::uint32_t>(names.size());
        constexpr float inf = std::numeric_limits<float>::infinity();
        std::array<float, 6> local{inf, inf, inf, -inf, -inf, -inf};
        const auto widen = [&local](const std::array<float, 6> &b) {
            for (std::size_t k = 0; k < 3; ++k) {
                local[k] = std::min(local[k], b[k]);
                local[k + 3] = std::max(local[k + 3], b[k + 3]);
            }
        };
        it.meshes = static_cast<std::uint32_t>(copy.meshPool.size());
        for (const auto &m : shapes.meshes) {
            if (m == nullptr || m->triangleCount() == 0) {
                continue;
            }
            std::array<float, 6> b = m->box();
            const auto u = static_cast<float>(m->unit());
            for (float &v : b) {
                v *= u;
            }
            if (u < 0.0f) {
                for (std::size_t k = 0; k < 3; ++k) {
                    std::swap(b[k], b[k + 3]);
                }
            }
            widen(b);
            copy.meshPool.push_back(m);
        }
        it.meshCount = static_cast<std::uint32_t>(copy.meshPool.size()) - it.meshes;
        const auto looseRun = [&](const std::vector<double> &values, std::size_t per,
                                  std::uint32_t &first, std::uint32_t &count) {
            first = static_cast<std::uint32_t>(copy.loose.size());
            count = static_cast<std::uint32_t>(values.size() / per);
            copy.loose.insert(copy.loose.end(), values.begin(),
                              values.begin() + static_cast<std::ptrdiff_t>(count * per));
            for (std::size_t i = 0; i + 3 <= count * per; i += 3) {
                const std::array<float, 6> b{
                    static_cast<float>(values[i]),     static_cast<float>(values[i + 1]),
                    static_cast<float>(values[i + 2]), static_cast<float>(values[i]),
                    static_cast<float>(values[i + 1]), static_cast<float>(values[i + 2])};
                widen(b);
            }
        };
        looseRun(shapes.triangles, 9, it.triangles, it.triangleCount);
        looseRun(shapes.lines, 6, it.lines, it.lineCount);
        looseRun(shapes.points, 3, it.points, it.pointCount);
        if (!(local[0] <= local[3])) {
            return;
        }
        // Rounding to float may pull a loose shape's bound inward: widen by
        // one step each way.
        for (std::size_t k = 0; k < 3; ++k) {
            local[k] = std::nextafter(local[k], -inf);
            local[k + 3] = std::nextafter(local[k + 3], inf);
        }
        copy.items.push_back(it);
        copy.frames.push_back(frame);
        copy.boxes.push_back(carried(frame, local));
    }

    // One name change: the walk's nameHolder. Returns how it went on (0 none,
    // 1 pushed, 2 loaded) and, for a load, keeps what it replaced.
    int nameHolder(const Knot &holder, std::uint32_t visit, std::uint32_t &outerName,
                   std::uint32_t &outerVisit) {
        const auto name = static_cast<std::uint32_t>(holder.getID());
        if (names.size() < kRoom) {
            names.push_back(name);
            nameVisits.push_back(visit);
            ++epoch;
            return 1;
        }
        if (!names.empty()) {
            outerName = names.back();
            outerVisit = nameVisits.back();
            names.back() = name;
            nameVisits.back() = visit;
            ++epoch;
            return 2;
        }
        return 0;
    }

    void unnameHolder(int slot, std::uint32_t outerName, std::uint32_t outerVisit) {
        if (slot == 1) {
            names.pop_back();
            nameVisits.pop_back();
            ++epoch;
        } else if (slot == 2) {
            names.back() = outerName;
            nameVisits.back() = outerVisit;
            ++epoch;
        }
    }

    void walk(const Knot &node, const Matrix &frame, int level, std::uint32_t visit) {
        item(node, frame, visit);
        if (node.getChildCount() == 0 || level >= Knot::kMaxDepth) {
            return;
        }
        const Matrix inner = frame * Matrix::load(node.getTranslation()) *
                             Matrix::load(node.getRotation()) * Matrix::load(node.getScale());
        for (std::size_t i = 0; i < node.getChildCount(); ++i) {
            const Knot *c = node.getChild(i);
            std::uint32_t outerName = 0;
            std::uint32_t outerVisit = kNone;
            const int slot = c->getNodeType() == SG_GEOMETRY
                                 ? nameHolder(node, visit, outerName, outerVisit)
                                 : 0;
            const auto childVisit = static_cast<std::uint32_t>(copy.visits.size());
            copy.visits.push_back({c, visit});
            walk(*c, inner, level + 1, childVisit);
            unnameHolder(slot, outerName, outerVisit);
        }
    }
};

} // namespace

void GeometryCopy::build(const Knot &top) {
    root = &top;
    visits.clear();
    items.clear();
    frames.clear();
    boxes.clear();
    namePool.clear();
    meshPool.clear();
    loose.clear();
    visits.push_back({&top, kNone});
    Flatten flatten{*this, {}, {}};
    flatten.walk(top, Matrix::identity(), 0, 0);
    for (const auto &m : meshPool) {
        m->build();
    }
    buildHierarchy(boxes, nodes, order);
}

GeometryPick::GeometryPick() : copy(std::make_unique<GeometryCopy>()) {}
GeometryPick::~GeometryPick() = default;

const GeometryCopy &GeometryPick::upToDate(const Knot &root) {
    const std::uint64_t serial = Knot::treeSerial();
    if (copy->root != &root || copy->serial != serial || copy->visits.empty()) {
        copy->build(root);
        copy->serial = serial;
    }
    return *copy;
}

void GeometryPick::prepare(const Knot &root) {
    upToDate(root);
}

namespace {

// One search of the copy: the clip matrix from the root's frame, and what
// each item and each primitive gives.
struct Search {
    const GeometryCopy &copy;
    Matrix clip; // Pick x projection x view.

    // Every primitive of an item: calls touched(Touch) for each that leaves
    // something inside; prune.beyond(range) says whether a box whose depths
    // lie in range cannot matter.
    template <typename Touched, typename Prune>
    void item(std::uint32_t index, Touched touched, Prune prune) const {
        const GeometryCopy::Item &it = copy.items[index];
        const Matrix itemClip = clip * copy.frames[index];
        for (std::uint32_t m = 0; m < it.meshCount; ++m) {
            const PickMesh &mesh = *copy.meshPool[it.meshes + m];
            const Matrix meshClip =
                mesh.unit() == 1.0
                    ? itemClip
                    : itemClip * Matrix::scaling(mesh.unit(), mesh.unit(), mesh.unit());
            this->mesh(mesh, meshClip, mesh.unit(), touched, prune);
        }
        const double *loose = copy.loose.data();
        for (std::uint32_t t = 0; t < it.triangleCount; ++t) {
            const double *v = loose + it.triangles + 9 * std::size_t{t};
            ClipVertex poly[kMostClipped];
            for (std::size_t c = 0; c < 3; ++c) {
                poly[c] = vertexAt(itemClip, v[3 * c], v[3 * c + 1], v[3 * c + 2]);
            }
            const ClipVertex corners[3] = {poly[0], poly[1], poly[2]};
            Touch touch;
            touchPolygon(poly, 3, touch);
            if (touch.hit) {
                touched(touch, true, corners);
            }
        }
        for (std::uint32_t l = 0; l < it.lineCount; ++l) {
            const double *v = loose + it.lines + 6 * std::size_t{l};
            ClipVertex a = vertexAt(itemClip, v[0], v[1], v[2]);
            ClipVertex b = vertexAt(itemClip, v[3], v[4], v[5]);
            if (clipSegment(a, b)) {
                Touch touch;
                touch.hit = true;
                const float za = windowDepth(a);
                const float zb = windowDepth(b);
                touch.zmin = std::min(za, zb);
                touch.zmax = std::max(za, zb);
                std::copy(za <= zb ? a.p : b.p, (za <= zb ? a.p : b.p) + 3, touch.nearest);
                touched(touch, false, nullptr);
            }
        }
        for (std::uint32_t p = 0; p < it.pointCount; ++p) {
            const double *v = loose + it.points + 3 * std::size_t{p};
            const ClipVertex a = vertexAt(itemClip, v[0], v[1], v[2]);
            bool in = true;
            for (int k = 0; k < 6; ++k) {
                in = in && kept(a, k);
            }
            if (in) {
                Touch touch;
                touch.hit = true;
                touch.zmin = touch.zmax = windowDepth(a);
                std::copy(v, v + 3, touch.nearest);
                touched(touch, false, nullptr);
            }
        }
    }

    template <typename Touched, typename Prune>
    void mesh(const PickMesh &mesh, const Matrix &meshClip, double unit, Touched &touched,
              Prune &prune) const {
        const auto &nodes = mesh.hierarchy();
        if (nodes.empty()) {
            return;
        }
        const float *pos = mesh.positions().data();
        const std::uint32_t *idx = mesh.indices().data();
        // Each open node with the depths it may hold, the nearer child
        // searched first (the farther, for the search for the farthest).
        struct Open {
            std::uint32_t node;
            DepthRange range;
        };
        Open stack[64];
        int top = 0;
        stack[top++] = {0, depthRange(meshClip, nodes[0].lo, nodes[0].hi)};
        while (top > 0) {
            const Open open = stack[--top];
            const PickMesh::Node &n = nodes[open.node];
            if (prune.beyond(open.range) || outside(meshClip, n.lo, n.hi)) {
                continue;
            }
            if (n.count == 0) {
                const PickMesh::Node &a = nodes[n.first];
                const PickMesh::Node &b = nodes[n.first + 1];
                const DepthRange rangeA = depthRange(meshClip, a.lo, a.hi);
                const DepthRange rangeB = depthRange(meshClip, b.lo, b.hi);
                const bool aFirst = Prune::kFarthestFirst ? rangeA.farthest >= rangeB.farthest
                                                          : rangeA.nearest <= rangeB.nearest;
                if (aFirst) {
                    stack[top++] = {n.first + 1, rangeB};
                    stack[top++] = {n.first, rangeA};
                } else {
                    stack[top++] = {n.first, rangeA};
                    stack[top++] = {n.first + 1, rangeB};
                }
                continue;
            }
            for (std::uint32_t i = 0; i < n.count; ++i) {
                const std::uint32_t t = mesh.triangleOrder()[n.first + i];
                ClipVertex poly[kMostClipped];
                for (int c = 0; c < 3; ++c) {
                    const float *v = pos + 3 * std::size_t{idx[3 * std::size_t{t} + c]};
                    poly[c] = vertexAt(meshClip, v[0], v[1], v[2]);
                    if (unit != 1.0) {
                        for (double &x : poly[c].p) {
                            x *= unit;
                        }
                    }
                }
                const ClipVertex corners[3] = {poly[0], poly[1], poly[2]};
                Touch touch;
                touchPolygon(poly, 3, touch);
                if (touch.hit) {
                    touched(touch, true, corners);
                }
            }
        }
    }
};

// What the search for the nearest prunes: boxes whose nearest point lies
// beyond the best hit found so far.
struct PruneBeyond {
    static constexpr bool kFarthestFirst = false;
    const bool &found;
    const float &z;
    bool *pruned = nullptr; // Set once a box is pruned, if given.
    bool beyond(const DepthRange &r) const {
        const bool out = found && r.nearest > static_cast<double>(z);
        if (out && pruned != nullptr) {
            *pruned = true;
        }
        return out;
    }
};

// What the search for the farthest prunes: boxes whose farthest point lies
// nearer than the farthest hit found so far.
struct PruneShort {
    static constexpr bool kFarthestFirst = true;
    const bool &found;
    const float &z;
    bool beyond(const DepthRange &r) const { return found && r.farthest < static_cast<double>(z); }
};

void normalOf(const ClipVertex *corners, const Matrix &frame, double *out) {
    // The triangle's normal in its own frame, carried to the root's by the
    // inverse transpose of the frame's linear part (its cofactors).
    double e1[3];
    double e2[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = corners[1].p[i] - corners[0].p[i];
        e2[i] = corners[2].p[i] - corners[0].p[i];
    }
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const auto a = [&frame](int r, int c) { return frame[4 * c + r]; };
    double cof[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof[r][c] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
        }
    }
    double length = 0.0;
    for (int r = 0; r < 3; ++r) {
        out[r] = cof[r][0] * n[0] + cof[r][1] * n[1] + cof[r][2] * n[2];
        length += out[r] * out[r];
    }
    length = std::sqrt(length);
    for (int r = 0; r < 3; ++r) {
        out[r] = length > 0.0 ? out[r] / length : 0.0;
    }
}

Matrix clipOf(const PickRegion &region) {
    const Matrix view = region.view != nullptr ? Matrix::load(region.view) : Matrix::identity();
    return pickMatrix(region) * Matrix::load(region.projection) * view;
}

} // namespace

std::vector<PickRecord> GeometryPick::records(const Knot &root, const PickRegion &region) {
    const GeometryCopy &c = upToDate(root);
    std::vector<PickRecord> out;
    if (region.projection == nullptr || c.nodes.empty()) {
        return out;
    }
    const Search search{c, clipOf(region)};
    struct ItemHit {
        std::uint32_t item;
        float zmin, zmax;
    };
    std::vector<ItemHit> hits;
    std::vector<std::uint32_t> pending{0};
    while (!pending.empty()) {
        const PickMesh::Node &n = c.nodes[pending.back()];
        pending.pop_back();
        if (outside(search.clip, n.lo, n.hi)) {
            continue;
        }
        if (n.count == 0) {
            pending.push_back(n.first + 1);
            pending.push_back(n.first);
            continue;
        }
        for (std::uint32_t i = 0; i < n.count; ++i) {
            const std::uint32_t index = c.order[n.first + i];
            if (outside(search.clip, c.boxes[index].data(), c.boxes[index].data() + 3)) {
                continue; // a leaf's box holds several items' boxes
            }
            // A record needs only its least and greatest depths: the first
            // search stops once nothing nearer remains, and where it pruned
            // nothing (a small mesh) it has met the greatest as well; else
            // a second search stops once nothing farther remains.
            ItemHit h{index, 1.0f, 0.0f};
            bool any = false;
            bool pruned = false;
            search.item(
                index,
                [&](const Touch &t, bool, const ClipVertex *) {
                    h.zmin = any ? std::min(h.zmin, t.zmin) : t.zmin;
                    h.zmax = any ? std::max(h.zmax, t.zmax) : t.zmax;
                    any = true;
                },
                PruneBeyond{any, h.zmin, &pruned});
            if (any && pruned) {
                // From the greatest depth the first search met.
                const bool known = true;
                search.item(
                    index,
                    [&](const Touch &t, bool, const ClipVertex *) {
                        h.zmax = std::max(h.zmax, t.zmax);
                    },
                    PruneShort{known, h.zmax});
            }
            if (any) {
                hits.push_back(h);
            }
        }
    }
    std::sort(hits.begin(), hits.end(),
              [](const ItemHit &a, const ItemHit &b) { return a.item < b.item; });
    // One record for each run of hit items between two changes of names.
    for (std::size_t i = 0; i < hits.size();) {
        const GeometryCopy::Item &first = c.items[hits[i].item];
        float zmin = hits[i].zmin;
        float zmax = hits[i].zmax;
        std::size_t j = i + 1;
        for (; j < hits.size() && c.items[hits[j].item].epoch == first.epoch; ++j) {
            zmin = std::min(zmin, hits[j].zmin);
            zmax = std::max(zmax, hits[j].zmax);
        }
        PickRecord r;
        r.names.assign(c.namePool.begin() + first.names,
                       c.namePool.begin() + first.names + first.nameCount);
        r.zmin = scaledDepth(zmin);
        r.zmax = scaledDepth(zmax);
        out.push_back(std::move(r));
        i = j;
    }
    return out;
}

std::optional<PickPoint> GeometryPick::nearest(const Knot &root, const PickRegion &region) {
    const GeometryCopy &c = upToDate(root);
    if (region.projection == nullptr || c.nodes.empty()) {
        return std::nullopt;
    }
    const Search search{c, clipOf(region)};
    struct Best {
        bool found = false;
        float z = 1.0f;
        std::uint32_t item = kNone;
        double point[3] = {0, 0, 0};
        bool triangle = false;
        ClipVertex corners[3];
    } best;
    // Boxes whose nearest point lies beyond the best hit found cannot hold
    // the chosen record: equal depths go to the earlier record, so a box at
    // the best depth is still searched.
    const PruneBeyond beyond{best.found, best.z};
    struct Open {
        double bound;
        std::uint32_t node;
        bool operator<(const Open &o) const { return bound > o.bound; }
    };
    std::vector<Open> heap{{0.0, 0}};
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end());
        const Open open = heap.back();
        heap.pop_back();
        if (best.found && open.bound > static_cast<double>(best.z)) {
            break;
        }
        const PickMesh::Node &n = c.nodes[open.node];
        if (outside(search.clip, n.lo, n.hi)) {
            continue;
        }
        if (n.count == 0) {
            for (const std::uint32_t k : {n.first, n.first + 1}) {
                const PickMesh::Node &child = c.nodes[k];
                const double bound = depthRange(search.clip, child.lo, child.hi).nearest;
                if (!(best.found && bound > static_cast<double>(best.z))) {
                    heap.push_back({bound, k});
                    std::push_heap(heap.begin(), heap.end());
                }
            }
            continue;
        }
        for (std::uint32_t i = 0; i < n.count; ++i) {
            const std::uint32_t index = c.order[n.first + i];
            const float *lo = c.boxes[index].data();
            if (c.items[index].nameCount == 0 ||
                beyond.beyond(depthRange(search.clip, lo, lo + 3)) ||
                outside(search.clip, lo, lo + 3)) {
                continue;
            }
            search.item(
                index,
                [&](const Touch &t, bool triangle, const ClipVertex *corners) {
                    if (!best.found || t.zmin < best.z || (t.zmin == best.z && index < best.item)) {
                        best.found = true;
                        best.z = t.zmin;
                        best.item = index;
                        std::copy(t.nearest, t.nearest + 3, best.point);
                        best.triangle = triangle;
                        if (triangle) {
                            std::copy(corners, corners + 3, best.corners);
                        }
                    }
                },
                beyond);
        }
    }
    if (!best.found) {
        return std::nullopt;
    }
    const GeometryCopy::Item &it = c.items[best.item];
    PickPoint out;
    out.names.assign(c.namePool.begin() + it.names, c.namePool.begin() + it.names + it.nameCount);
    out.zmin = scaledDepth(best.z);
    out.depth = static_cast<double>(best.z);
    const Matrix &frame = c.frames[best.item];
    frame.transformPoint(best.point, out.point);
    // Up the walk from the item to the node of the innermost name: each
    // node between carries the point into the frame its own walk draws in.
    double local[3] = {best.point[0], best.point[1], best.point[2]};
    std::uint32_t v = it.visit;
    while (v != it.holderVisit && v != kNone) {
        const std::uint32_t up = c.visits[v].up;
        if (up == kNone) {
            break;
        }
        const Knot &n = *c.visits[up].node;
        const Matrix m = Matrix::load(n.getTranslation()) * Matrix::load(n.getRotation()) *
                         Matrix::load(n.getScale());
        double carriedPoint[3];
        m.transformPoint(local, carriedPoint);
        std::copy(carriedPoint, carriedPoint + 3, local);
        v = up;
    }
    std::copy(local, local + 3, out.holderPoint);
    out.hasNormal = best.triangle;
    if (best.triangle) {
        normalOf(best.corners, frame, out.normal);
    }
    return out;
}

} // namespace scenepick
