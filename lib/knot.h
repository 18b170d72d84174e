// Knot: the base class of every scene-graph node. A node has an identity that
// is also its OpenGL selection name, a kind, non-owning links to its children
// and its parent, and four matrices of its own. The host creates and destroys
// nodes; a node is registered under its identity for as long as it lives,
// and the links never outlive it: destroying a node takes it out of every
// child list that names it and clears its children's links to it.
#pragma once

#include <cstddef>
#include <map>
#include <unordered_map>
#include <vector>

#include "identity_range.h"

enum NODE_TYPE { SG_NODE = 0, SG_GEOMETRY = 1, SG_TRANSFORM = 2, SG_ROOT = 3 };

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

    // Takes the next identity (identity_range.h says what happens at the
    // end of the int range) and registers the node.
    Knot();
    // Unregisters the node and unlinks it: every parent that lists it drops
    // it (each time it is listed), and each child whose parent link names
    // it gets another parent that still lists it, or none. The children
    // themselves, and their subtrees, are left alive and as they were.
    virtual ~Knot();

    // A copy would carry its source's identity without being registered.
    Knot(const Knot &) = delete;
    Knot &operator=(const Knot &) = delete;

    int getID() const;

    // The live node bearing node_id, or null.
    static Knot *getNode(int node_id);

    // Each accessor hands out the node's own 16 column-major values: what a
    // caller writes there is the node's matrix from then on.
    double *getTransform();
    double *getRotation();
    double *getTranslation();
    double *getScale();

    // Appends newchild and makes this node its parent. A null child, or one
    // from which this node can be reached (a cycle), is refused silently.
    void addChild(Knot *newchild);

    // Takes one listing of oldchild out of the children, the one added last
    // when it is listed more than once; the others stay where they are.
    // Its parent link then names a node that still lists it, the one it was
    // added to most recently, or none. False, and nothing changed, when
    // oldchild is not a child of this node.
    bool removeChild(Knot *oldchild);

    // Read-only tree access for hosts (outliners, drags in the parent's
    // frame). The parent is the node this one was last added to among those
    // that still list it, null for none.
    Knot *getParent() const;
    std::size_t getChildCount() const;
    // Child i in the order added, null when i is not below getChildCount().
    Knot *getChild(std::size_t i) const;
    NODE_TYPE getNodeType() const;

    // Passes update on to every child, depth first, in the order added, down
    // to kMaxDepth levels.
    virtual void update();

    // Draws the children under translation x rotation x scale, naming each
    // geometry child with this node's identity and outlining the subtree of
    // node s (-2: inside an outlined subtree), down to kMaxDepth levels.
    // Returns 0.
    //
    // Trees deeper than OpenGL's model-view and name stacks are drawn in
    // place. The outermost walk reads the depths and limits of both stacks
    // once and pushes on them while it stays two levels short of each limit;
    // those two levels are left to overrides and GLUT's shapes, which may
    // hold that many matrices and names of their own at any one time along
    // the path being drawn. Deeper down it saves each matrix on the CPU side
    // and reloads it, and replaces the top name instead of pushing one, so
    // that a hit still names its holder.
    virtual int traversal(int s);

protected:
    void setNodeType(NODE_TYPE nt);

private:
    // The registry, created on first use so that nodes in static storage
    // find it; released when the last node is destroyed.
    static std::map<int, Knot *> *instance;

    std::vector<Knot *> child; // Children in the order added; not owned.
    Knot *parent;              // Node this one was last added to; not owned.
    NODE_TYPE node_type;       // Kind; set by subclasses through setNodeType.
    static IdentityRange cpt;  // Identities for the nodes constructed from now on.
    int id;                    // This node's identity, never reused.
    // The three matrices a walk draws with follow the fields it reads first,
    // side by side, so that they share the node's leading cache lines and
    // prefetchForWalk asks for them as one block.
    double rotation[16];    // Applied to the children, after the scale.
    double translation[16]; // Applied to the children, last.
    double scale[16];       // Applied to the children, first.
    double transf[16];      // General matrix for the host; not drawn.

    // The nodes that list a child besides its `parent`, one entry per
    // listing, oldest first, for the few children listed more than once;
    // kept out of the nodes so that a node costs no more for the rare case.
    // Created on first use and released when it empties; not owning.
    static std::unordered_map<const Knot *, std::vector<Knot *>> *moreParents;

    bool reaches(const Knot *target) const;
    static std::vector<Knot *> *otherParents(const Knot *node);
    void promoteParent(std::vector<Knot *> *others);
    void forgetOthersIfEmpty(const std::vector<Knot *> *others);
    void dropListing(Knot *listing);
    void dropEveryListing(const Knot *listing);
    // Asks for the memory a walk reads of this node, ahead of reaching it.
    void prefetchForWalk() const;
};
