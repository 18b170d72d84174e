#include "knot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "Matrix.h"
#include "Selection.h"
#include "scenepick_gl.h"

using scenepick::Box;
using scenepick::Matrix;

// Headers of OpenGL before 3.2 may lack the enum; depthClampKnown() says
// whether the context has it.
#ifndef GL_DEPTH_CLAMP
#define GL_DEPTH_CLAMP 0x864F
#endif

// All three are constant-initialised, so a node in static storage that is
// constructed before any dynamic initialiser runs still sees them.
std::map<int, Knot *> *Knot::instance = nullptr;
IdentityRange Knot::cpt;
std::unordered_map<const Knot *, std::vector<Knot *>> *Knot::moreParents = nullptr;

// Every level of a walk or an update holds a frame of the base operation
// (knot.h says why that matters); what runs once per walk or only past the
// stacks' room is kept out of line, so that those frames stay small.
#if defined(__GNUC__) || defined(__clang__)
#define SCENEPICK_OUT_OF_LINE __attribute__((noinline))
#else
#define SCENEPICK_OUT_OF_LINE
#endif

namespace {

constexpr std::size_t kCacheLine = 64; // Bytes; what one prefetch brings in.

void prefetch(const void *p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The selection outline: the six line loops of a cube of edge 1.1 about the
// origin, vertex for vertex and normal for normal what freeglut's
// glutWireCube(1.1) draws (its corners, faces and face normals, the corners
// scaled in single precision), drawn as it draws them: from client arrays,
// one loop per face, the arrays disabled afterwards, the current normal
// untouched. GLUT's shapes end the process before glutInit and need a
// current GLUT window, and the outline must not.
struct CubeOutline {
    GLfloat vertices[6 * 4 * 3]; // Four corners a face, x y z each.
    GLfloat normals[6 * 4 * 3];  // The face's normal at each of its corners.
};

constexpr CubeOutline makeCubeOutline() {
    constexpr GLfloat edge = static_cast<GLfloat>(1.1);
    constexpr GLfloat corners[8][3] = {{.5f, .5f, .5f},   {-.5f, .5f, .5f},  {-.5f, -.5f, .5f},
                                       {.5f, -.5f, .5f},  {.5f, -.5f, -.5f}, {.5f, .5f, -.5f},
                                       {-.5f, .5f, -.5f}, {-.5f, -.5f, -.5f}};
    constexpr int faces[6][4] = {{0, 1, 2, 3}, {0, 3, 4, 5}, {0, 5, 6, 1},
                                 {1, 6, 7, 2}, {7, 4, 3, 2}, {4, 7, 6, 5}};
    constexpr GLfloat normals[6][3] = {{0.f, 0.f, 1.f},  {1.f, 0.f, 0.f},  {0.f, 1.f, 0.f},
                                       {-1.f, 0.f, 0.f}, {0.f, -1.f, 0.f}, {0.f, 0.f, -1.f}};
    CubeOutline out{};
    for (int f = 0; f < 6; ++f) {
        for (int v = 0; v < 4; ++v) {
            for (int axis = 0; axis < 3; ++axis) {
                out.vertices[(f * 4 + v) * 3 + axis] = edge * corners[faces[f][v]][axis];
                out.normals[(f * 4 + v) * 3 + axis] = normals[f][axis];
            }
        }
    }
    return out;
}

constexpr CubeOutline kCubeOutline = makeCubeOutline();

SCENEPICK_OUT_OF_LINE
void drawCubeOutline() {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, kCubeOutline.vertices);
    glNormalPointer(GL_FLOAT, 0, kCubeOutline.normals);
    for (GLint face = 0; face < 6; ++face) {
        glDrawArrays(GL_LINE_LOOP, face * 4, 4);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

// Every listing of node in list taken out.
void unlist(std::vector<Knot *> &list, const Knot *node) {
    list.erase(std::remove(list.begin(), list.end(), node), list.end());
}

constexpr GLint kHeadroom = Knot::kStackHeadroom;

} // namespace

// One walk's state: what the outermost walk learns of the two stacks when
// it starts, and how deep the walk has taken them since (one query per walk,
// none per child), and its culling. The outermost walk creates it on its own
// stack (walkFromTop) and it lives until that walk returns.
struct KnotWalk {
    int depth = 0;        // Levels of this walk now running.
    GLint matrices = 0;   // Model-view depth as the walk has taken it.
    GLint matrixRoom = 0; // Depth up to which the walk still pushes matrices.
    GLint names = 0;      // Name-stack depth as the walk has taken it.
    GLint nameStart = 0;  // Name-stack depth when the walk started.
    GLint nameRoom = 0;   // Depth up to which the walk still pushes names.
    GLuint top = 0;       // The walk's innermost name, once it has named one.
    // Matrices kept on the CPU side past the room, innermost last; here
    // rather than in each level's frame.
    std::vector<std::array<GLdouble, 16>> saved;

    // Pick culling, for a walk in selection mode with culling on.
    bool culling = false;  // Whether this walk culls.
    bool clipDepth = true; // Whether near and far clip (no GL_DEPTH_CLAMP).
    Matrix projection;     // The pick projection, read when the walk began.
    // At each level, the clip matrix (projection times model-view) of the
    // frame the node walked there builds for its children.
    std::vector<Matrix> clips;
    const Knot *childFrame = nullptr; // The child whose traversal runs in it.
    long culled = 0;                  // Subtrees and shapes skipped so far.
    long walked = 0;                  // Children walked so far.
    // The level whose skipping has changed the name stack since that level
    // last walked a child, 0 for none: kept here rather than in each level's
    // frame.
    int flushedLevel = 0;
};

namespace {

// The walk now running, null between walks: the one place a level finds
// its walk's state. Hosts override traversal(int) and call the base walk
// with just s, so the state cannot travel down as an argument; instead the
// outermost walk sets this pointer to the Walk it creates and clears it when
// it returns, and each level reads it once on entry and passes what it found
// to the helpers below.
KnotWalk *running = nullptr;

// One update pass's state, made the same way as a walk's: the outermost
// update creates it and sets `updating`, overrides of update() reach it
// through the base operation.
struct Update {
    int depth = 0; // Levels of this update now running.
};
Update *updating = nullptr; // The update now running, null between them.

// What the cache's bits say (Knot::reachBits).
constexpr std::uint8_t kReachValid = 1;   // The cache holds for the subtree as it is.
constexpr std::uint8_t kReachUnknown = 2; // Some node below cannot tell what it draws.
constexpr std::uint8_t kNamesInside = 4;  // The node's own walk names some child, here or below.

// Half the edge of the cube the walk outlines with.
constexpr double kOutlineHalf = 0.55;

// Relative margin of the clip test. OpenGL keeps matrices and vertices in
// single precision, and each product it forms may round by a few units in
// the last place of the terms it sums; 1e-5 is about eighty of them.
constexpr double kSlack = 1e-5;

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

// A box under construction, in double precision.
struct Reach {
    double lo[3];
    double hi[3];

    static Reach of(const Box &b) {
        Reach r{};
        std::copy(b.lo, b.lo + 3, r.lo);
        std::copy(b.hi, b.hi + 3, r.hi);
        return r;
    }
    static Reach nothing() { return of(Box::nothing()); }
    static Reach stored(const float *f) {
        Reach r{};
        std::copy(f, f + 3, r.lo);
        std::copy(f + 3, f + 6, r.hi);
        return r;
    }
    bool empty() const { return lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]; }
    // Whether every bound is a finite number (an empty box is fine too).
    bool sound() const {
        if (empty()) {
            return std::none_of(lo, lo + 3, [](double v) { return std::isnan(v); }) &&
                   std::none_of(hi, hi + 3, [](double v) { return std::isnan(v); });
        }
        for (int j = 0; j < 3; ++j) {
            if (!std::isfinite(lo[j]) || !std::isfinite(hi[j])) {
                return false;
            }
        }
        return true;
    }
    void add(const Reach &o) {
        if (o.empty()) {
            return;
        }
        if (empty()) {
            *this = o;
            return;
        }
        for (int j = 0; j < 3; ++j) {
            lo[j] = std::fmin(lo[j], o.lo[j]);
            hi[j] = std::fmax(hi[j], o.hi[j]);
        }
    }
    // The box that holds this one carried through the affine matrix m.
    Reach through(const double *m) const {
        if (empty()) {
            return *this;
        }
        Reach r{};
        for (int i = 0; i < 3; ++i) {
            double centre = m[12 + i];
            double half = 0.0;
            for (int j = 0; j < 3; ++j) {
                centre += m[4 * j + i] * 0.5 * (lo[j] + hi[j]);
                half += std::fabs(m[4 * j + i]) * 0.5 * (hi[j] - lo[j]);
            }
            r.lo[i] = centre - half;
            r.hi[i] = centre + half;
        }
        return r;
    }
    // Into single precision, rounded outward so that it still holds.
    void store(float *f) const {
        constexpr float inf = std::numeric_limits<float>::infinity();
        for (int j = 0; j < 3; ++j) {
            float l = static_cast<float>(lo[j]);
            float h = static_cast<float>(hi[j]);
            if (static_cast<double>(l) > lo[j]) {
                l = std::nextafter(l, -inf);
            }
            if (static_cast<double>(h) < hi[j]) {
                h = std::nextafter(h, inf);
            }
            f[j] = l;
            f[3 + j] = h;
        }
    }
};

} // namespace

// The bookkeeping that keeps every node's cached boxes true to its subtree.
//
// A node's cache depends on its own box, its drawn matrices and its
// children's caches, so whatever changes one of them drops the cache of that
// node and of every node above it (dropReach): addChild, the setters,
// boundsChanged. Since a node valid implies its children valid, the climb
// stops at the first node already stale, and a node stays stale until a
// culling walk needs it and builds it again (buildReach), bottom up, once
// per node even where subtrees are shared. Climbing needs every node that
// lists a node: its parent link, and for a node listed by several, the
// others, kept here.
//
// A pointer handed out by an accessor may be written at any time, long
// after the call. Such a node is watched: it keeps a copy of its three drawn
// matrices here, and every culling walk first compares each watched node
// with its copy (one pass over a short list, as a host hands out pointers to
// the nodes it moves) and drops the caches where they differ. Nodes placed
// through the setters are not watched.
struct KnotCulling {
    bool enabled = true;       // Knot::setPickCulling.
    std::uint64_t changes = 0; // Knot::treeSerial.
    // What the last walk counted, kept past the walk for
    // Knot::culledByLastWalk and walkedByLastWalk.
    long lastCulled = 0;
    long lastWalked = 0;
    // The memory of the walks' CPU-side matrices and clip matrices, lent to
    // each walk's Walk and taken back when it returns, so that a walk
    // allocates nothing once the deepest tree has been walked.
    std::vector<std::array<GLdouble, 16>> spareSaved;
    std::vector<Matrix> spareClips;

    struct Watched {
        Knot *node; // Not owned; removed by the node's destructor.
        // Its rotation, translation and scale as last seen.
        std::array<std::array<double, 16>, 3> drawn;

        // The node's drawn matrices now. Compared by value: a matrix that
        // holds a NaN never equals its copy, which only drops its boxes
        // again (they are unknown anyway), and -0.0 for 0.0 moves nothing.
        std::array<std::array<double, 16>, 3> now() const {
            std::array<std::array<double, 16>, 3> m{};
            std::copy(node->rotation, node->rotation + 16, m[0].begin());
            std::copy(node->translation, node->translation + 16, m[1].begin());
            std::copy(node->scale, node->scale + 16, m[2].begin());
            return m;
        }
    };
    std::vector<Watched> watched;
    // What the builds and climbs have still to visit; kept to reuse memory.
    std::vector<std::pair<Knot *, std::size_t>> building;
    std::vector<Knot *> climbing;

    // Lives as long as the process: nodes in static storage may be
    // destroyed after any static object.
    static KnotCulling &get() {
        static KnotCulling *const culling = new KnotCulling();
        return *culling;
    }

    // Compares every watched node with its copy; drops what moved.
    static void checkWatched() {
        for (Watched &w : get().watched) {
            const auto now = w.now();
            if (now != w.drawn) {
                w.drawn = now;
                w.node->dropReach();
            }
        }
    }
};

namespace {

SCENEPICK_OUT_OF_LINE
void beginWalk(KnotWalk &walk) {
    GLint limit = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &walk.matrices);
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &limit);
    walk.matrixRoom = limit - kHeadroom;
    glGetIntegerv(GL_NAME_STACK_DEPTH, &walk.names);
    glGetIntegerv(GL_MAX_NAME_STACK_DEPTH, &limit);
    walk.nameStart = walk.names;
    walk.nameRoom = limit - kHeadroom;
    KnotCulling &culling = KnotCulling::get();
    walk.saved.swap(culling.spareSaved);
    walk.clips.swap(culling.spareClips);
    if (culling.enabled) {
        GLint mode = GL_RENDER;
        glGetIntegerv(GL_RENDER_MODE, &mode);
        walk.culling = mode == GL_SELECT;
    }
    if (walk.culling) {
        glGetDoublev(GL_PROJECTION_MATRIX, walk.projection.data());
        static const bool clampKnown = depthClampKnown();
        walk.clipDepth = !clampKnown || glIsEnabled(GL_DEPTH_CLAMP) == GL_FALSE;
        KnotCulling::checkWatched();
    }
}

// The outermost walk: its Walk made and made the running one for the levels
// below, then undone however the walk ends (an override may throw). Out of
// line, so that the Walk takes no room in the frames of the levels.
SCENEPICK_OUT_OF_LINE
int walkFromTop(Knot &node, int s) {
    KnotWalk walk;
    beginWalk(walk);
    struct Finish {
        KnotWalk &walk;
        ~Finish() {
            KnotCulling &culling = KnotCulling::get();
            culling.lastCulled = walk.culled;
            culling.lastWalked = walk.walked;
            walk.saved.clear();
            culling.spareSaved.swap(walk.saved);
            culling.spareClips.swap(walk.clips);
            running = nullptr;
        }
    } finish{walk};
    // Cleared by finish however the walk ends, so it never outlives walk.
    // cppcheck-suppress danglingLifetime
    running = &walk;
    return node.Knot::traversal(s);
}

// The outermost update, made as walkFromTop makes the outermost walk.
SCENEPICK_OUT_OF_LINE
void updateFromTop(Knot &node) {
    Update update;
    struct Finish {
        ~Finish() { updating = nullptr; }
    } finish;
    // Cleared by finish, as above.
    // cppcheck-suppress danglingLifetime
    updating = &update;
    node.Knot::update();
}

// The clip matrix of the frame the node at this level builds for its
// children with its translation, rotation and scale, from the model-view
// OpenGL holds now (an override may have set its own) at the precision it
// keeps it.
SCENEPICK_OUT_OF_LINE
void frameForChildren(KnotWalk &walk, const double *translation, const double *rotation,
                      const double *scale) {
    const auto level = static_cast<std::size_t>(walk.depth - 1);
    if (walk.clips.size() <= level) {
        walk.clips.resize(level + 1);
    }
    GLfloat held[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, held);
    Matrix modelView;
    std::copy(held, held + 16, modelView.data());
    walk.clips[level] = walk.projection * modelView * Matrix::load(translation) *
                        Matrix::load(rotation) * Matrix::load(scale);
}

// How a geometry child's name went on.
enum class NameSlot { None, Pushed, Loaded };

// The holder's identity, not the child's: a pick yields the node whose
// matrices place the geometry. Past the room the top slot is reloaded.
NameSlot nameHolder(KnotWalk &walk, int holder) {
    const auto name = static_cast<GLuint>(holder);
    NameSlot slot = NameSlot::None;
    if (walk.names < walk.nameRoom) {
        Selection::newObject(holder);
        ++walk.names;
        slot = NameSlot::Pushed;
    } else if (walk.names > walk.nameStart) {
        glLoadName(name);
        slot = NameSlot::Loaded;
    }
    walk.top = name;
    return slot;
}

void unnameHolder(KnotWalk &walk, NameSlot slot, GLuint outerTop) {
    if (slot == NameSlot::Pushed) {
        Selection::endObject();
        --walk.names;
    } else if (slot == NameSlot::Loaded) {
        glLoadName(outerTop);
    }
    walk.top = outerTop;
}

// Past the room the model-view matrix is kept on the CPU side instead;
// OpenGL hands it back at the precision it keeps, so reloading it is exact.
SCENEPICK_OUT_OF_LINE
void keepMatrix(KnotWalk &walk) {
    walk.saved.emplace_back();
    glGetDoublev(GL_MODELVIEW_MATRIX, walk.saved.back().data());
}

SCENEPICK_OUT_OF_LINE
void reloadMatrix(KnotWalk &walk) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(walk.saved.back().data());
    walk.saved.pop_back();
}

// Saves the model-view matrix for one child; says whether it pushed.
bool saveFrame(KnotWalk &walk) {
    glMatrixMode(GL_MODELVIEW);
    if (walk.matrices < walk.matrixRoom) {
        glPushMatrix();
        ++walk.matrices;
        return true;
    }
    keepMatrix(walk);
    return false;
}

void restoreFrame(KnotWalk &walk, bool pushed) {
    if (pushed) {
        glPopMatrix();
        --walk.matrices;
    } else {
        reloadMatrix(walk);
    }
}

} // namespace

Knot::Knot()
    : parent(nullptr), node_type(SG_NODE),
      id(cpt.take([](int taken) { return getNode(taken) != nullptr; })), reachPlain{},
      reachOutlined{}, height(0), reachBits(0), watchSlot(-1) {
    if (instance == nullptr) {
        instance = new std::map<int, Knot *>();
    }
    (*instance)[id] = this;
    glMatrixMode(GL_MODELVIEW);
    for (double *m : {transf, translation, rotation, scale}) {
        Matrix::identity().store(m);
    }
}

Knot::~Knot() {
    KnotCulling &culling = KnotCulling::get();
    if (watchSlot >= 0) {
        auto &watched = culling.watched;
        watched[static_cast<std::size_t>(watchSlot)] = watched.back();
        watched[static_cast<std::size_t>(watchSlot)].node->watchSlot = watchSlot;
        watched.pop_back();
    }
    instance->erase(id);
    if (instance->empty()) {
        delete instance;
        instance = nullptr;
    }
    // A parent that still listed this node would walk a dangling pointer on
    // its next draw. Only a node that has a parent can be listed at all.
    if (parent != nullptr) {
        std::vector<Knot *> listings{parent};
        if (moreParents != nullptr) {
            auto more = moreParents->find(this);
            if (more != moreParents->end()) {
                listings.insert(listings.end(), more->second.begin(), more->second.end());
                moreParents->erase(more);
            }
        }
        for (Knot *p : listings) {
            p->dropReach(); // its subtree loses this one
            unlist(p->child, this);
        }
        parent = nullptr;
    }
    for (Knot *c : child) {
        c->dropEveryListing(this);
    }
    if (moreParents != nullptr && moreParents->empty()) {
        delete moreParents;
        moreParents = nullptr;
    }
}

int Knot::getID() const {
    return id;
}

Knot *Knot::getNode(int node_id) {
    if (instance == nullptr) {
        return nullptr;
    }
    auto found = instance->find(node_id);
    return found == instance->end() ? nullptr : found->second;
}

double *Knot::getTransform() {
    return transf; // Not drawn: nothing to watch.
}
double *Knot::getRotation() {
    watch();
    return rotation;
}
double *Knot::getTranslation() {
    watch();
    return translation;
}
double *Knot::getScale() {
    watch();
    return scale;
}

const double *Knot::getTransform() const {
    return transf;
}
const double *Knot::getRotation() const {
    return rotation;
}
const double *Knot::getTranslation() const {
    return translation;
}
const double *Knot::getScale() const {
    return scale;
}

void Knot::setRotation(const double *m) {
    std::copy(m, m + 16, rotation);
    dropReach();
}
void Knot::setTranslation(const double *m) {
    std::copy(m, m + 16, translation);
    dropReach();
}
void Knot::setScale(const double *m) {
    std::copy(m, m + 16, scale);
    dropReach();
}

void Knot::watch() {
    if (watchSlot >= 0) {
        return;
    }
    auto &watched = KnotCulling::get().watched;
    watchSlot = static_cast<int>(watched.size());
    watched.push_back(KnotCulling::Watched{this, {}});
    watched.back().drawn = watched.back().now();
}

std::optional<Box> Knot::bounds() const {
    return std::nullopt;
}

void Knot::pickShapes(scenepick::PickShapes & /*out*/) const {}

std::uint64_t Knot::treeSerial() {
    KnotCulling::checkWatched();
    return KnotCulling::get().changes;
}

void Knot::boundsChanged() {
    dropReach();
}

void Knot::setPickCulling(bool on) {
    KnotCulling::get().enabled = on;
}

bool Knot::pickCulling() {
    return KnotCulling::get().enabled;
}

long Knot::culledByLastWalk() {
    return KnotCulling::get().lastCulled;
}

long Knot::walkedByLastWalk() {
    return KnotCulling::get().lastWalked;
}

std::size_t Knot::watchedCount() {
    return KnotCulling::get().watched.size();
}

void Knot::addChild(Knot *newchild) {
    // A walk or an update over a cycle would recurse without end. Only a path
    // from newchild down to this node can close one, and no path leads into a
    // node that has never been made a child: a tree built top down or bottom
    // up is searched at most through a fresh leaf, so building stays linear.
    if (newchild == nullptr || newchild == this) {
        return;
    }
    if (parent != nullptr && newchild->reaches(this)) {
        return;
    }
    child.push_back(newchild);
    if (newchild->parent != nullptr) {
        if (moreParents == nullptr) {
            moreParents = new std::unordered_map<const Knot *, std::vector<Knot *>>();
        }
        (*moreParents)[newchild].push_back(newchild->parent);
    }
    newchild->parent = this;
    dropReach();
}

void Knot::dropReach() {
    ++KnotCulling::get().changes; // even where the boxes are stale already
    if ((reachBits & kReachValid) == 0) {
        return; // so is everything above it
    }
    KnotCulling &culling = KnotCulling::get();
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
        if (const std::vector<Knot *> *others = otherParents(node)) {
            pending.insert(pending.end(), others->begin(), others->end());
        }
    }
}

void Knot::buildReach() {
    if ((reachBits & kReachValid) != 0) {
        return;
    }
    // Iterative, so that a deep chain cannot exhaust the call stack.
    std::vector<std::pair<Knot *, std::size_t>> &pending = KnotCulling::get().building;
    pending.assign(1, {this, 0});
    while (!pending.empty()) {
        Knot *node = pending.back().first;
        const std::size_t next = pending.back().second;
        if (next < node->child.size()) {
            ++pending.back().second;
            Knot *c = node->child[next];
            if ((c->reachBits & kReachValid) == 0) {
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
    Reach plain = own ? Reach::of(*own) : Reach::nothing();
    bool unknown = !own || !plain.sound();
    Reach outlined = plain;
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
        Reach innerPlain = Reach::nothing();
        Reach innerOutlined = Reach{{-kOutlineHalf, -kOutlineHalf, -kOutlineHalf},
                                    {kOutlineHalf, kOutlineHalf, kOutlineHalf}};
        for (const Knot *c : child) {
            unknown = unknown || (c->reachBits & kReachUnknown) != 0;
            names = names || c->node_type == SG_GEOMETRY || (c->reachBits & kNamesInside) != 0;
            below = std::max(below, c->height + 1);
            innerPlain.add(Reach::stored(c->reachPlain));
            innerOutlined.add(Reach::stored(c->reachOutlined));
        }
        plain.add(innerPlain.through(m.data()));
        outlined.add(innerOutlined.through(m.data()));
        unknown = unknown || !plain.sound() || !outlined.sound();
    }
    plain.store(reachPlain);
    outlined.store(reachOutlined);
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
    Reach r = Reach::stored(s >= 0 || s == kInsideOutline ? c.reachOutlined : c.reachPlain);
    if (s == id || s == kInsideOutline) {
        r.add(Reach{{-kOutlineHalf, -kOutlineHalf, -kOutlineHalf},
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
    if (running == nullptr || !running->culling || running->childFrame != this) {
        return false;
    }
    const std::optional<Box> box = bounds();
    return box && outsidePick(*box);
}

bool Knot::outsidePick(const Box &part) const {
    if (running == nullptr) {
        return false;
    }
    KnotWalk &walk = *running;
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

bool Knot::removeChild(Knot *oldchild) {
    const auto last = std::find(child.rbegin(), child.rend(), oldchild);
    if (oldchild == nullptr || last == child.rend()) {
        return false;
    }
    child.erase(std::next(last).base());
    oldchild->dropListing(this);
    dropReach();
    return true;
}

// The parents besides `parent` that list node, or null for none.
std::vector<Knot *> *Knot::otherParents(const Knot *node) {
    if (moreParents == nullptr) {
        return nullptr;
    }
    const auto more = moreParents->find(node);
    return more == moreParents->end() ? nullptr : &more->second;
}

// The parent link moves to the newest listing left, and an emptied entry
// of moreParents goes.
void Knot::promoteParent(std::vector<Knot *> *others) {
    parent = nullptr;
    if (others != nullptr && !others->empty()) {
        parent = others->back();
        others->pop_back();
    }
}

void Knot::forgetOthersIfEmpty(const std::vector<Knot *> *others) {
    if (others != nullptr && others->empty()) {
        moreParents->erase(this);
        if (moreParents->empty()) {
            delete moreParents;
            moreParents = nullptr;
        }
    }
}

// One listing of this node by `listing` is gone.
void Knot::dropListing(Knot *listing) {
    std::vector<Knot *> *others = otherParents(this);
    if (parent == listing) {
        promoteParent(others);
    } else if (others != nullptr) {
        const auto at = std::find(others->rbegin(), others->rend(), listing);
        if (at != others->rend()) {
            others->erase(std::next(at).base());
        }
    }
    forgetOthersIfEmpty(others);
}

// Every listing of this node by `listing` is gone.
void Knot::dropEveryListing(const Knot *listing) {
    std::vector<Knot *> *others = otherParents(this);
    if (others != nullptr) {
        unlist(*others, listing);
    }
    if (parent == listing) {
        promoteParent(others);
    }
    forgetOthersIfEmpty(others);
}

Knot *Knot::getParent() const {
    return parent;
}

std::vector<Knot *> Knot::getParents() const {
    std::vector<Knot *> all;
    if (parent == nullptr) {
        return all;
    }
    all.push_back(parent);
    if (const std::vector<Knot *> *others = otherParents(this)) {
        for (Knot *p : *others) {
            if (std::find(all.begin(), all.end(), p) == all.end()) {
                all.push_back(p);
            }
        }
    }
    return all;
}

std::size_t Knot::getChildCount() const {
    return child.size();
}

Knot *Knot::getChild(std::size_t i) const {
    return i < child.size() ? child[i] : nullptr;
}

NODE_TYPE Knot::getNodeType() const {
    return node_type;
}

// Whether target is this node or lies below it. Iterative, so a deep chain
// cannot exhaust the call stack; shared subtrees are visited once.
bool Knot::reaches(const Knot *target) const {
    if (this == target) {
        return true;
    }
    if (child.empty()) {
        return false; // a fresh leaf, the usual case when building top down
    }
    std::vector<const Knot *> pending{this};
    std::unordered_set<const Knot *> seen{this};
    while (!pending.empty()) {
        const Knot *node = pending.back();
        pending.pop_back();
        for (const Knot *c : node->child) {
            if (c == target) {
                return true;
            }
            if (seen.insert(c).second) {
                pending.push_back(c);
            }
        }
    }
    return false;
}

void Knot::update() {
    if (updating == nullptr) {
        updateFromTop(*this);
        return;
    }
    Update &pass = *updating;
    if (pass.depth >= kMaxDepth) {
        return;
    }
    ++pass.depth;
    // Counted afresh each time: children appended during the pass are reached.
    for (std::size_t i = 0; i < child.size(); ++i) {
        child[i]->update();
    }
    --pass.depth;
}

int Knot::traversal(int s) {
    // size(), not empty(): under AddressSanitizer the iterators empty()
    // compares take stack slots in every level's frame.
    // NOLINTNEXTLINE(readability-container-size-empty)
    if (child.size() == 0) {
        return 0;
    }
    if (running == nullptr) {
        return walkFromTop(*this, s);
    }
    KnotWalk &walk = *running;
    if (walk.depth >= kMaxDepth) {
        return 0;
    }
    ++walk.depth;
    const bool culls = walk.culling;
    if (culls) {
        frameForChildren(walk, translation, rotation, scale);
    }
    // Counted afresh each time, as for update. Each child is named if it is
    // geometry, placed under this node's matrices, outlined inside the
    // selected subtree and walked; then its frame and name are undone.
    for (std::size_t i = 0; i < child.size(); ++i) {
        Knot *c = child[i];
        if (culls && skipChild(walk, *c, s)) {
            continue;
        }
        // Nodes live wherever the host allocated them, so each one the walk
        // reaches is a wait on memory: the next sibling and this child's
        // first child are asked for now, to arrive while OpenGL works on
        // this child.
        if (i + 1 < child.size()) {
            child[i + 1]->prefetchForWalk();
        }
        // NOLINTNEXTLINE(readability-container-size-empty)
        if (c->child.size() != 0) {
            prefetch(c->child[0]);
        }
        const GLuint outerTop = walk.top;
        const NameSlot name = c->node_type == SG_GEOMETRY ? nameHolder(walk, id) : NameSlot::None;
        const bool pushed = saveFrame(walk);
        glMultMatrixd(translation);
        glMultMatrixd(rotation);
        glMultMatrixd(scale);
        const bool outlined = s == id || s == kInsideOutline;
        if (outlined) {
            glColor3f(1.0f, 1.0f, 1.0f);
            drawCubeOutline();
        }
        walk.childFrame = c;
        ++walk.walked;
        // A value, not kInsideOutline itself: a conditional of two lvalues
        // would take s's address, which costs a guarded stack slot in every
        // level's frame under AddressSanitizer.
        c->traversal(outlined ? int{kInsideOutline} : s);
        walk.flushedLevel = 0;
        restoreFrame(walk, pushed);
        unnameHolder(walk, name, outerTop);
    }
    --walk.depth;
    return 0;
}

// A skipped subtree draws nothing in the pick volume, yet its walk would
// have changed the name stack, and the first change writes the record of
// any hit since the one before. So the first of a run of skipped children
// whose walk names something changes the name stack once, as that walk
// would: records, names and depths come out as without culling.
SCENEPICK_OUT_OF_LINE
bool Knot::skipChild(KnotWalk &walk, const Knot &c, int s) const {
    if (!skips(walk, c, s)) {
        return false;
    }
    if (walk.flushedLevel != walk.depth &&
        (c.node_type == SG_GEOMETRY || (c.reachBits & kNamesInside) != 0)) {
        const GLuint outerTop = walk.top;
        unnameHolder(walk, nameHolder(walk, id), outerTop);
        walk.flushedLevel = walk.depth;
    }
    return true;
}

// The header the walk reads first and the three matrices the node draws its
// children with, which follow it (knot.h).
void Knot::prefetchForWalk() const {
    prefetch(this);
    const char *first = reinterpret_cast<const char *>(rotation);
    for (std::size_t at = 0; at < 3 * sizeof rotation; at += kCacheLine) {
        prefetch(first + at);
    }
}

void Knot::setNodeType(NODE_TYPE nt) {
    node_type = nt;
}
