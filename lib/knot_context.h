// SPDX-License-Identifier: MIT
// What the library's node sources share (knot.cpp: the nodes, their links
// and the registry; walk.cpp: the drawing walk and the update; reach.cpp:
// the pick culling's box cache and watch list), and the one context that
// holds the process's state. Not installed.
//
// The process's state, all of it unsynchronised (knot.h says what that
// asks of a host): this context, which holds the walk and the update now
// running, the culling cache's bookkeeping and watch list, the extra
// listings of nodes under several parents and the serial counter; the
// registry and the identity counter, which are Knot's static members
// `instance` and `cpt`; and Camera's current window.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <unordered_map>
#include <utility>
#include <vector>

#include <scenepick/Matrix.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

// Every level of a walk or an update holds a frame of the base operation
// (knot.h says why that matters); what runs once per walk or only past the
// stacks' room is kept out of line, so that those frames stay small.
#if defined(__GNUC__) || defined(__clang__)
#define SCENEPICK_OUT_OF_LINE __attribute__((noinline))
#else
#define SCENEPICK_OUT_OF_LINE
#endif

namespace scenepick {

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

// One update pass's state, made the same way as a walk's: the outermost
// update creates it, overrides of update() reach it through the base
// operation.
struct KnotUpdate {
    int depth = 0; // Levels of this update now running.
};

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

    // Compares every watched node with its copy; drops what moved.
    void checkWatched();
};

// The process's context (the file's opening says what else is process
// state).
struct Context {
    // The walk now running, null between walks: the one place a level finds
    // its walk's state. Hosts override traversal(int) and call the base walk
    // with just s, so the state cannot travel down as an argument; instead
    // the outermost walk sets this pointer to the KnotWalk it creates and
    // clears it when it returns, and each level reads it once on entry and
    // passes what it found to the helpers.
    KnotWalk *walk = nullptr;
    KnotUpdate *update = nullptr; // The update now running, null between them.
    KnotCulling culling;          // The box cache's bookkeeping and watch list.
    // The listings of a child besides its `parent` one, oldest first, for
    // the few children listed more than once; kept out of the nodes so that
    // a node costs no more for the rare case. Created on first use and
    // released when it empties; not owning.
    std::unordered_map<const Knot *, std::vector<Knot::Listing>> *moreParents = nullptr;
    std::uint64_t nextSerial = 0; // The serial of the next node constructed.
};

// The context. It lives as long as the process: nodes in static storage
// may be destroyed after any static object.
Context &context();

// What the cache's bits say (Knot::reachBits).
constexpr std::uint8_t kReachValid = 1;   // The cache holds for the subtree as it is.
constexpr std::uint8_t kReachUnknown = 2; // Some node below cannot tell what it draws.
constexpr std::uint8_t kNamesInside = 4;  // The node's own walk names some child, here or below.

// Half the edge of the cube the walk outlines with.
constexpr double kOutlineHalf = 0.55;

// Whether the box lies wholly outside the clip volume of the clip matrix
// (reach.cpp).
bool outsideClip(const double *clip, bool clipDepth, const double *lo, const double *hi);
// Whether this context knows GL_DEPTH_CLAMP, so that asking for it raises
// no OpenGL error.
bool depthClampKnown();

// A context without the fixed-function pipeline and selection mode (a core
// profile or a forward-compatible context), asked of the current context;
// the question itself raises no OpenGL error (legacy.cpp).
bool legacyMissing();
// The line the walk or a selection-mode pick prints there, once a process,
// instead of drawing: on `output` (null: nowhere), or on the output of the
// Selection made or given one last (std::cout without any).
constexpr const char *kLegacyMissingLine =
    "OPENGL SANS MODE SELECTION (profil core) : rien n'est dessin\xE9 ni choisi ; "
    "choisir avec Selection::setPickMethod(Selection::PickMethod::Geometry) "
    "(et setPickScene, setPickViewport), dessiner avec scenepick::drawList "
    "(<scenepick/DrawList.h>) et des shaders";
void sayLegacyMissing(std::ostream *output);
void sayLegacyMissing();
void legacyOutputFrom(const void *owner, std::ostream *output);
void legacyOutputGone(const void *owner);

} // namespace scenepick
