// SPDX-License-Identifier: MIT
// The pick culling's box cache: each node's box of its subtree, built from
// the boxes the nodes declare and dropped where anything changes, the
// watch list of nodes whose matrices were handed out, and the clip tests
// that let a culling walk skip a subtree.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "knot_context.h"

namespace scenepick {

namespace {

// Relative margin of the clip test. OpenGL keeps matrices and vertices in
// single precision, and each product it forms may round by a few units in
// the last place of the terms it sums; 1e-5 is about eighty of them.
constexpr double kSlack = 1e-5;

// Whether the box (its centre and half extents) lies wholly outside one of
// the clip planes w + a >= 0 and w - a >= 0, w and a being the clip matrix's
// w row and one axis's row. The distance to a plane is linear over the box,
// so the corner deepest inside lies at the centre's distance plus, along
// each axis, the half extent times the size of the distance's slope: all
// eight corners without forming them, and corners behind the eye count
// right. The sum of the magnitudes of the terms bounds how far rounding can
// move a corner. A NaN anywhere fails the comparison and leaves the box in.
bool outsideSlab(const double *w, const double *a, const double *centre, const double *half) {
    double atW = w[3];
    double atA = a[3];
    double size = std::fabs(w[3]) + std::fabs(a[3]);
    for (int j = 0; j < 3; ++j) {
        atW += w[j] * centre[j];
        atA += a[j] * centre[j];
        size += (std::fabs(w[j]) + std::fabs(a[j])) * (std::fabs(centre[j]) + half[j]);
    }
    for (const double sign : {1.0, -1.0}) {
        double deepest = atW + sign * atA;
        for (int j = 0; j < 3; ++j) {
            deepest += std::fabs(w[j] + sign * a[j]) * half[j];
        }
        if (deepest < -kSlack * size) {
            return true;
        }
    }
    return false;
}

} // namespace

// Whether this context knows GL_DEPTH_CLAMP (OpenGL 3.2 and later, or the
// extension), so that asking for it raises no OpenGL error.
bool depthClampKnown() {
    const auto *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    int major = 0;
    int minor = 0;
    if (version != nullptr && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
        (major > 3 || (major == 3 && minor >= 2))) {
        return true;
    }
    const auto *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    return extensions != nullptr && std::strstr(extensions, "GL_ARB_depth_clamp") != nullptr;
}

// Whether the box lo..hi lies wholly outside the clip volume of the clip
// matrix: all eight corners outside one clip plane. The side planes first:
// a pick region is narrow across and deep along the view, so they reject
// nearly everything. The near and far planes count only without depth
// clamping (clipDepth). A box that holds nothing is outside.
bool outsideClip(const double *clip, bool clipDepth, const double *lo, const double *hi) {
    double centre[3];
    double half[3];
    for (int j = 0; j < 3; ++j) {
        if (lo[j] > hi[j]) {
            return true;
        }
        centre[j] = 0.5 * (lo[j] + hi[j]);
        half[j] = 0.5 * (hi[j] - lo[j]);
    }
    const double w[4] = {clip[3], clip[7], clip[11], clip[15]};
    const int axes = clipDepth ? 3 : 2;
    for (int axis = 0; axis < axes; ++axis) {
        const double row[4] = {clip[axis], clip[4 + axis], clip[8 + axis], clip[12 + axis]};
        if (outsideSlab(w, row, centre, half)) {
            return true;
        }
    }
    return false;
}

namespace {

// The cache's boxes are kept in single precision (knot.h); these read one
// back and store one rounded outward, so that it still holds.
Box stored(const float *f) {
    Box b{};
    std::copy(f, f + 3, b.lo);
    std::copy(f + 3, f + 6, b.hi);
    return b;
}

void store(const Box &b, float *f) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (int j = 0; j < 3; ++j) {
        float l = static_cast<float>(b.lo[j]);
        float h = static_cast<float>(b.hi[j]);
        if (static_cast<double>(l) > b.lo[j]) {
            l = std::nextafter(l, -inf);
        }
        if (static_cast<double>(h) < b.hi[j]) {
            h = std::nextafter(h, inf);
        }
        f[j] = l;
        f[3 + j] = h;
    }
}

// Whether every bound is a finite number (an empty box is fine too).
bool finite(const Box &b) {
    if (b.empty()) {
        return std::none_of(b.lo, b.lo + 3, [](double v) { return std::isnan(v); }) &&
               std::none_of(b.hi, b.hi + 3, [](double v) { return std::isnan(v); });
    }
    for (int j = 0; j < 3; ++j) {
        if (!std::isfinite(b.lo[j]) || !std::isfinite(b.hi[j])) {
            return false;
        }
    }
    return true;
}

} // namespace

void KnotCulling::checkWatched() {
    for (Watched &w : watched) {
        const auto now = w.now();
        if (now != w.drawn) {
            w.drawn = now;
            w.node->dropReach();
        }
    }
}

} // namespace scenepick

using scenepick::Box;
using scenepick::context;
using scenepick::Matrix;
using namespace scenepick; // the cache's bits and helpers

void Knot::watch() {
    if (watchSlot >= 0) {
        return;
    }
    auto &watched = context().culling.watched;
    watchSlot = static_cast<int>(watched.size());
    watched.push_back(KnotCulling::Watched{this, {}});
    watched.back().drawn = watched.back().now();
}

std::uint64_t Knot::treeSerial() {
    context().culling.checkWatched();
    return context().culling.changes;
}

void Knot::boundsChanged() {
    dropReach();
}

void Knot::setPickCulling(bool on) {
    context().culling.enabled = on;
}

bool Knot::pickCulling() {
    return context().culling.enabled;
}

long Knot::culledByLastWalk() {
    return context().culling.lastCulled;
}

long Knot::walkedByLastWalk() {
    return context().culling.lastWalked;
}

std::size_t Knot::watchedCount() {
    return context().culling.watched.size();
}

void Knot::dropReach() {
    ++context().culling.changes; // even where the boxes are stale already
    if ((reachBits & kReachValid) == 0) {
        return; // so is everything above it
    }
    KnotCulling &culling = context().culling;
    std::vector<Knot *> &pending = culling.climbing;
    pending.assign(1, this);
    while (!pending.empty()) {
        Knot *node = pending.back();
        pending.pop_back();
        if ((node->reachBits & kReachValid) == 0) {
            continue;
        }
        node->reachBits = static_cast<std::uint8_t>(node->reachBits & ~kReachValid);
        if (node->parent != nullptr) {
            pending.push_back(node->parent);
        }
        if (const std::vector<Listing> *others = otherParents(node)) {
            for (const Listing &l : *others) {
                pending.push_back(l.by);
            }
        }
    }
}

void Knot::buildReach() {
    if ((reachBits & kReachValid) != 0) {
        return;
    }
    // Iterative, so that a deep chain cannot exhaust the call stack.
    std::vector<std::pair<Knot *, std::size_t>> &pending = context().culling.building;
    pending.assign(1, {this, 0});
    while (!pending.empty()) {
        Knot *node = pending.back().first;
        const std::size_t next = pending.back().second;
        if (next < node->child.size()) {
            ++pending.back().second;
            Knot *c = node->child[next];
            if (c != nullptr && (c->reachBits & kReachValid) == 0) {
                pending.emplace_back(c, 0);
            }
            continue;
        }
        node->reachFromChildren();
        pending.pop_back();
    }
}

void Knot::reachFromChildren() {
    const std::optional<Box> own = bounds();
    Box plain = own ? *own : Box::nothing();
    bool unknown = !own || !finite(plain);
    Box outlined = plain;
    int below = 0;
    bool names = false;
    // NOLINTNEXTLINE(readability-container-size-empty)
    if (child.size() != 0) {
        const Matrix m = Matrix::load(translation) * Matrix::load(rotation) * Matrix::load(scale);
        // The box carried through the matrix holds its image only for an
        // affine one with finite terms.
        bool affine = m[3] == 0.0 && m[7] == 0.0 && m[11] == 0.0 && m[15] == 1.0;
        for (const double v : m.values()) {
            affine = affine && std::isfinite(v);
        }
        unknown = unknown || !affine;
        Box innerPlain = Box::nothing();
        Box innerOutlined = Box{{-kOutlineHalf, -kOutlineHalf, -kOutlineHalf},
                                {kOutlineHalf, kOutlineHalf, kOutlineHalf}};
        for (const Knot *c : child) {
            if (c == nullptr) {
                continue;
            }
            unknown = unknown || (c->reachBits & kReachUnknown) != 0;
            names = names || c->node_type == SG_GEOMETRY || (c->reachBits & kNamesInside) != 0;
            below = std::max(below, c->height + 1);
            innerPlain.add(stored(c->reachPlain));
            innerOutlined.add(stored(c->reachOutlined));
        }
        plain.add(innerPlain.through(m.data()));
        outlined.add(innerOutlined.through(m.data()));
        unknown = unknown || !finite(plain) || !finite(outlined);
    }
    store(plain, reachPlain);
    store(outlined, reachOutlined);
    height = static_cast<std::uint16_t>(std::min(below, kMaxDepth + 1));
    std::uint8_t bits = kReachValid;
    if (unknown) {
        bits |= kReachUnknown;
    }
    if (names) {
        bits |= kNamesInside;
    }
    reachBits = bits;
}

bool Knot::skips(KnotWalk &walk, const Knot &c, int s) const {
    if ((c.reachBits & kReachValid) == 0) {
        const_cast<Knot &>(c).buildReach();
    }
    // Past the depth limit the walk draws less than the box holds and names
    // less than the cache says: such a subtree is walked as it is.
    if ((c.reachBits & kReachUnknown) != 0 || walk.depth - 1 + c.height >= kMaxDepth) {
        return false;
    }
    // Identities are never negative: a selected node somewhere below may
    // outline its part of the subtree, which the outlined box holds.
    Box r = stored(s >= 0 || s == kInsideOutline ? c.reachOutlined : c.reachPlain);
    if (s == id || s == kInsideOutline) {
        r.add(Box{{-kOutlineHalf, -kOutlineHalf, -kOutlineHalf},
                  {kOutlineHalf, kOutlineHalf, kOutlineHalf}});
    }
    const double *clip = walk.clips[static_cast<std::size_t>(walk.depth - 1)].data();
    if (!outsideClip(clip, walk.clipDepth, r.lo, r.hi)) {
        return false;
    }
    ++walk.culled;
    return true;
}

bool Knot::outsidePick() const {
    if (context().walk == nullptr || !context().walk->culling ||
        context().walk->childFrame != this) {
        return false;
    }
    const std::optional<Box> box = bounds();
    return box && outsidePick(*box);
}

bool Knot::outsidePick(const Box &part) const {
    if (context().walk == nullptr) {
        return false;
    }
    KnotWalk &walk = *context().walk;
    if (!walk.culling || walk.childFrame != this) {
        return false;
    }
    const double *clip = walk.clips[static_cast<std::size_t>(walk.depth - 1)].data();
    if (!outsideClip(clip, walk.clipDepth, part.lo, part.hi)) {
        return false;
    }
    ++walk.culled;
    return true;
}
