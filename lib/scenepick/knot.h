// SPDX-License-Identifier: MIT
// Knot: the base class of every scene-graph node. A node has an identity that
// is also its OpenGL selection name, a kind, non-owning links to its children
// and its parent, and four matrices of its own. The host creates and destroys
// nodes; a node is registered under its identity for as long as it lives,
// and the links never outlive it: destroying a node takes it out of every
// child list that names it and clears its children's links to it.
//
// In selection mode the walk skips every child whose whole subtree lies
// outside the pick volume (pick culling): each node caches the box of its
// subtree, built from the boxes its nodes declare (bounds()), and the hit
// records come out word for word what they are without culling.
//
// Linking and unlinking cost no more with many children: a child knows
// where each parent lists it, so removeChild and destruction take it out in
// constant amortised time, the other children keeping their order.
//
// Threads. The library keeps process-wide state with no locks: the registry
// and the identity counter, one context (the walk or update now running,
// the culling cache's bookkeeping and watch list, the listings of nodes
// under several parents, the serial counter) and Camera's current window.
// So every call into Knot, Selection and Camera, constructing and
// destroying nodes included, must come from one thread at a time: in
// practice the thread whose OpenGL context the walk draws into. A host that
// builds nodes on another thread hands them over with its own
// synchronisation, and never while a walk, an update or a pick runs.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "identity_range.h"

enum NODE_TYPE { SG_NODE = 0, SG_GEOMETRY = 1, SG_TRANSFORM = 2, SG_ROOT = 3 };

namespace scenepick {

// The selection outline the walk draws, for a host's outlines of its own:
// the six line loops of a cube of edge 1.1 about the current frame's
// origin, vertex for vertex what GLUT's glutWireCube(1.1) draws, without
// GLUT. Changes the current colour and normal arrays' state no further than
// it found them.
void drawOutlineCube();

// The library's own state, which knot_context.h (not installed) defines.
struct KnotWalk;
struct KnotCulling;
struct Context;
struct KnotIdentityProbe;
struct PickShapes;

// An axis-aligned box in a node's own drawing frame. A box whose lo exceeds
// its hi on some axis holds nothing.
struct Box {
    double lo[3]; // Smallest x, y and z.
    double hi[3]; // Largest x, y and z.

    bool empty() const { return lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]; }

    // Grows to hold o as well.
    void add(const Box &o) {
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

    // The box that holds this one carried through the affine matrix m (16
    // column-major values).
    Box through(const double *m) const {
        if (empty()) {
            return *this;
        }
        Box r{};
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

    // The box that holds nothing: for a node that draws nothing of its own.
    static constexpr Box nothing() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return Box{{inf, inf, inf}, {-inf, -inf, -inf}};
    }
};

} // namespace scenepick

class Knot {
public:
    // How many levels below the node it starts on a walk or an update goes.
    //
    // Overrides of traversal and update reach a node's children only through
    // the base operation, so both recurse: every level of the tree holds a
    // frame of the base operation and one of each override on the call
    // stack. The base frames are kept small and the depth is bounded, so that
    // the base frames of a tree this deep take less than a quarter of the
    // default 8 MiB stack (tests/test_deep.cpp checks it, also under
    // AddressSanitizer, whose frames are larger). That leaves about 600 bytes
    // a level to overrides' own frames, and room at the bottom for OpenGL.
    // Past the limit nothing crashes and nothing is reported: the nodes at
    // the deepest level are drawn and updated, their children are not.
    static constexpr int kMaxDepth = 10000;

    // Levels of OpenGL's model-view and name stacks that a walk leaves to
    // overrides and GLUT's shapes (traversal says how the walk goes on
    // past the rest).
    static constexpr int kStackHeadroom = 2;

    // The two values of traversal's s that name no node (identities are
    // never negative): what a host passes while nothing is selected (and
    // what Selection holds then), and what the walk passes down by itself
    // inside the outlined subtree.
    static constexpr int kNoSelection = -1;
    static constexpr int kInsideOutline = -2;

    // Takes the next identity (identity_range.h says what happens at the
    // end of the int range) and the next serial, and registers the node.
    Knot();
    // Unregisters the node and unlinks it: every parent that lists it drops
    // it (each time it is listed), and each child whose parent link names
    // it gets another parent that still lists it, or none. The children
    // themselves, and their subtrees, are left alive and as they were.
    virtual ~Knot();

    // A copy would carry its source's identity without being registered.
    Knot(const Knot &) = delete;
    Knot &operator=(const Knot &) = delete;

    // The node's identity: its selection name, unique among the live nodes.
    // Once the range has gone round, a node may bear the identity of one
    // destroyed long before (identity_range.h).
    int getID() const;

    // The node's place among every node the process has constructed,
    // never reused: with the identity, what tells a node apart from an
    // earlier one that bore the same identity (an undo history keeps both).
    std::uint64_t serial() const;

    // The live node bearing node_id, or null.
    static Knot *getNode(int node_id);

    // Each accessor hands out the node's own 16 column-major values: what a
    // caller writes there is the node's matrix from then on. A node whose
    // drawn matrices were handed out is watched from then on: every culling
    // pick first checks them against the values its boxes were built from,
    // 48 values a node, so a watched node costs each culling pick about what
    // walking it costs, whether it is picked or not. To read, use the const
    // accessors below; to write, the setters.
    double *getTransform();
    double *getRotation();
    double *getTranslation();
    double *getScale();

    // The same values, read only: nothing is handed out to write through, so
    // the node is not watched.
    const double *getTransform() const;
    const double *getRotation() const;
    const double *getTranslation() const;
    const double *getScale() const;

    // Copy 16 column-major values in as the node's matrix, seen by the next
    // pick at once: the way to place many nodes without having all of them
    // watched.
    void setRotation(const double *m);
    void setTranslation(const double *m);
    void setScale(const double *m);

    // The box, in the frame its parent's walk builds for it, that holds all
    // the node draws of its own in its traversal, whatever s it is given,
    // with the frame unchanged for its children; scenepick::Box::nothing()
    // for a node that draws nothing of its own. None for a node that cannot
    // tell: its subtree is never culled. A node whose box changes calls
    // boundsChanged().
    //
    // The default answers for the node's type: nothing when the type does
    // not override traversal (a plain Knot, or a group that only adds
    // fields or a node type: the base walk draws no shape, and the
    // outlines it draws are boxed by the walk itself), none when it does,
    // since an override may draw anything. A type that overrides traversal
    // declares its box here, or nothing if its override draws no shape.
    // Where the compiler's virtual tables cannot be read (knot.cpp says
    // which), only a plain Knot is known to draw nothing.
    virtual std::optional<scenepick::Box> bounds() const;

    // What the node draws in its traversal, for the geometry pick
    // (scenepick/GeometryPick.h): its triangles, line segments and points in
    // the same frame as bounds(), as it draws them. The default gives
    // nothing; a node that gives nothing is picked by its bounds() box, and
    // one whose bounds() holds nothing either is never hit by the geometry
    // pick. A node whose shapes change calls boundsChanged().
    virtual void pickShapes(scenepick::PickShapes &out) const;

    // Changes each time anything a walk would draw may have changed: a
    // node's matrices, children or bounds, a node destroyed under a parent.
    // Checks the watched nodes first (see the accessors). For what keeps a
    // copy of the tree, such as the geometry pick.
    static std::uint64_t treeSerial();

    // Pick culling for every walk that starts from now on, on at start. Off,
    // a pick draws everything; the hit records are the same.
    static void setPickCulling(bool on);
    static bool pickCulling();

    // How many subtrees and shapes the last walk skipped (zero when it did
    // not cull), and how many children it walked: to see what a pick costs.
    static long culledByLastWalk();
    static long walkedByLastWalk();
    // How many nodes are watched now (see the accessors).
    static std::size_t watchedCount();

    // Appends newchild and makes this node its parent. A null child, or one
    // from which this node can be reached (a cycle), is refused silently.
    void addChild(Knot *newchild);

    // Takes one listing of oldchild out of the children, the one added last
    // when it is listed more than once; the others stay where they are and
    // in their order. Constant amortised time, however many children.
    // Its parent link then names a node that still lists it, the one it was
    // added to most recently, or none. False, and nothing changed, when
    // oldchild is not a child of this node.
    bool removeChild(Knot *oldchild);

    // Read-only tree access for hosts (outliners, drags in the parent's
    // frame). The parent is the node this one was last added to among those
    // that still list it, null for none.
    Knot *getParent() const;
    // Every node that lists this one, each once: getParent() first, then the
    // others from the oldest listing. A node drawn under several parents is
    // drawn once under each (an instance); a host that acts on one instance
    // finds its path up through these.
    std::vector<Knot *> getParents() const;
    std::size_t getChildCount() const;
    // Child i in the order added, null when i is not below getChildCount().
    // Constant time, but for the first read after removals from the middle
    // of the list, which closes its gaps (or, while a walk or an update
    // runs, counts past them).
    Knot *getChild(std::size_t i) const;
    NODE_TYPE getNodeType() const;

    // Passes update on to every child, depth first, in the order added, down
    // to kMaxDepth levels. A child taken out or destroyed during the pass is
    // passed over if not reached yet; every other child is reached once.
    // The same holds for traversal's walk.
    virtual void update();

    // Draws the children under translation x rotation x scale, naming each
    // geometry child with this node's identity and outlining the subtree of
    // node s (kInsideOutline: inside an outlined subtree; kNoSelection
    // outlines nothing), down to kMaxDepth levels.
    // Returns 0.
    //
    // Trees deeper than OpenGL's model-view and name stacks are drawn in
    // place. The outermost walk reads the depths and limits of both stacks
    // once and pushes on them while it stays two levels short of each limit;
    // those two levels are left to overrides and GLUT's shapes, which may
    // hold that many matrices and names of their own at any one time along
    // the path being drawn. Deeper down it saves each matrix on the CPU side
    // and reloads it, and replaces the top name instead of pushing one, so
    // that a hit still names its holder. Such a hit's record keeps the
    // outermost names and the innermost holder but lacks the holders
    // between; Selection finds them again from the parent links.
    virtual int traversal(int s);

protected:
    void setNodeType(NODE_TYPE nt);

    // Says that bounds() now answers otherwise: the cached boxes of this
    // node and of everything above it are built afresh.
    void boundsChanged();

    // Whether, in a culling walk, the box bounds() declares lies wholly
    // outside the pick volume, so that drawing what it holds can give no
    // hit: for an override to skip its own drawing. Asked first thing in the
    // override, while the frame its parent built is current; false outside
    // a culling walk or anywhere else. Counts the boxes it finds outside.
    bool outsidePick() const;
    // The same question for a part of what the node draws, boxed in the same
    // frame: for an override that draws its shape in pieces to skip those
    // outside. Counted as a whole box is.
    bool outsidePick(const scenepick::Box &part) const;

private:
    // The registry, created on first use so that nodes in static storage
    // find it; released when the last node is destroyed.
    static std::map<int, Knot *> *instance;

    // Children in the order added; not owned. A listing taken out leaves a
    // null gap until the list is compacted (knot.cpp says when), and the
    // list never ends in a gap, so an empty list means no children.
    mutable std::vector<Knot *> child;
    Knot *parent;                        // Node this one was last added to; not owned.
    NODE_TYPE node_type;                 // Kind; set by subclasses through setNodeType.
    static scenepick::IdentityRange cpt; // Identities for the nodes constructed from now on.
    int id;                              // This node's identity, unique among the live nodes.
    // The three matrices a walk draws with follow the fields it reads first,
    // side by side, so that they share the node's leading cache lines and
    // prefetchForWalk asks for them as one block.
    double rotation[16];    // Applied to the children, after the scale.
    double translation[16]; // Applied to the children, last.
    double scale[16];       // Applied to the children, first.
    double transf[16];      // General matrix for the host; not drawn.

    // The pick culling cache (knot.cpp explains when it is built and when
    // dropped): the box of what this node's subtree draws, in the frame its
    // parent builds for it, without outlines and with every outline a walk
    // could draw; single precision, rounded outward.
    float reachPlain[6];
    float reachOutlined[6];
    std::uint16_t height;   // Levels below this node, at most kMaxDepth + 1.
    std::uint8_t reachBits; // Whether the cache is valid, and what it says.
    int watchSlot;          // This node's entry among the watched, or -1.

    std::uint64_t serialNumber;      // serial(): never reused.
    std::size_t parentSlot;          // Where `parent` lists this node in its children.
    mutable std::size_t gaps;        // Null entries in `child`.
    mutable std::size_t leadingGaps; // Of those, the ones before its first child.

    // One listing of a node: by which parent, and where in its children.
    struct Listing {
        Knot *by; // Not owned.
        std::size_t slot;
    };

    bool reaches(const Knot *target) const;
    static std::vector<Listing> *otherParents(const Knot *node);
    void promoteParent(std::vector<Listing> *others);
    void forgetOthersIfEmpty(const std::vector<Listing> *others);
    // Takes out this node's newest listing by `by`; where it was, or none.
    std::optional<std::size_t> takeListing(const Knot *by);
    void dropEveryListing(const Knot *listing);
    // The child list's side of a listing taken out: slot, just emptied,
    // counted as a gap; then the list tidied (knot.cpp says how).
    void noteGap(std::size_t slot);
    void tidyChildren();
    // Closes every gap, the children's order kept, and tells each moved
    // child where it now is.
    void compactChildren() const;
    // This node's listing by `by` moved from one slot to another.
    void moveListing(const Knot *by, std::size_t from, std::size_t to);
    // Whether the node's type leaves traversal as the base defines it.
    bool traversalIsTheBase() const;
    // Asks for the memory a walk reads of this node, ahead of reaching it.
    void prefetchForWalk() const;

    // Marks the cached boxes of this node and of all above it as stale.
    void dropReach();
    // Builds the cached boxes of this node and all below it where stale.
    void buildReach();
    // The cache of this node alone, its children's caches being valid.
    void reachFromChildren();
    // Whether the walk that has reached this node's child c may skip it.
    bool skips(scenepick::KnotWalk &walk, const Knot &c, int s) const;
    // Skips c if it may, changing the name stack once for the first skipped
    // child of a run whose walk would have named something.
    bool skipChild(scenepick::KnotWalk &walk, const Knot &c, int s) const;
    // Starts watching this node's drawn matrices (the accessors).
    void watch();

    friend struct scenepick::KnotCulling;
    friend struct scenepick::Context;
    // Lets the tests start the identity range where it would stand after
    // 2^31 constructions (tests/test_manipulate.cpp).
    friend struct scenepick::KnotIdentityProbe;
};
