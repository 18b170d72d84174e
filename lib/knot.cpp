// SPDX-License-Identifier: MIT
// The nodes: construction and the registry, the matrices, and the links of
// the tree (children in order, with the gaps removal leaves, and the few
// nodes listed under several parents).
#include <scenepick/knot.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <unordered_set>

#include "knot_context.h"

using scenepick::Box;
using scenepick::context;
using scenepick::Matrix;

// Both are constant-initialised, so a node in static storage that is
// constructed before any dynamic initialiser runs still sees them.
std::map<int, Knot *> *Knot::instance = nullptr;
scenepick::IdentityRange Knot::cpt;

namespace scenepick {

Context &context() {
    static Context *const made = new Context();
    return *made;
}

} // namespace scenepick

namespace {

// Whether a node's type overrides traversal is read from its virtual table
// where the compiler follows the Itanium C++ ABI (GCC and Clang on Linux,
// the BSDs and macOS), in its generic form or the ARM one. A pointer to a
// virtual member function holds the function's byte offset in the table,
// and the table of a type that does not override traversal holds, at that
// offset, the very entry of Knot's own table, which the first Knot
// constructor reads while its object is still a Knot. An entry that differs
// (an override, or a thunk to one) counts as an override; nothing else can
// make two entries equal. Elsewhere only a plain Knot counts as not
// overriding it.
#if defined(__GXX_ABI_VERSION) &&                                                                  \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__))
#define SCENEPICK_READS_VTABLES 1
#else
#define SCENEPICK_READS_VTABLES 0
#endif

#if SCENEPICK_READS_VTABLES
// traversal's byte offset in a virtual table, or -1 if the pointer to it
// does not read as a virtual one.
std::ptrdiff_t traversalOffset() {
    struct MemberPointer {
        std::ptrdiff_t ptr;
        std::ptrdiff_t adj;
    };
    int (Knot::*const member)(int) = &Knot::traversal;
    static_assert(sizeof member == sizeof(MemberPointer), "not the Itanium ABI's member pointer");
    MemberPointer m{};
    std::memcpy(&m, &member, sizeof m);
#if defined(__aarch64__) || defined(__arm__)
    return (m.adj & 1) != 0 ? m.ptr : -1; // ARM: the virtual flag is adj's low bit
#else
    return (m.ptr & 1) != 0 ? m.ptr - 1 : -1; // ptr is 1 + the offset
#endif
}

// The entry for traversal in the virtual table of node's Knot part, or
// null where the offset could not be read.
const void *traversalEntry(const Knot &node) {
    static const std::ptrdiff_t offset = traversalOffset();
    if (offset < 0) {
        return nullptr;
    }
    const unsigned char *table = nullptr;
    std::memcpy(&table, static_cast<const void *>(&node), sizeof table);
    const void *entry = nullptr;
    std::memcpy(&entry, table + offset, sizeof entry);
    return entry;
}

const void *baseTraversal = nullptr; // Knot's own entry, once a Knot has been built.
#endif

} // namespace

Knot::Knot()
    : parent(nullptr), node_type(SG_NODE),
      id(cpt.take([](int taken) { return getNode(taken) != nullptr; })), reachPlain{},
      reachOutlined{}, height(0), reachBits(0), watchSlot(-1), serialNumber(context().nextSerial++),
      parentSlot(0), gaps(0), leadingGaps(0) {
    if (instance == nullptr) {
        instance = new std::map<int, Knot *>();
    }
    (*instance)[id] = this;
#if SCENEPICK_READS_VTABLES
    if (baseTraversal == nullptr) {
        baseTraversal = traversalEntry(*this); // still a Knot here, whatever it becomes
    }
#endif
    if (!scenepick::legacyMissing()) { // a core profile has no matrix modes
        glMatrixMode(GL_MODELVIEW);
    }
    for (double *m : {transf, translation, rotation, scale}) {
        Matrix::identity().store(m);
    }
}

Knot::~Knot() {
    scenepick::KnotCulling &culling = context().culling;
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
        const Listing first{parent, parentSlot};
        std::vector<Listing> others; // empty, and unallocated, for most nodes
        if (context().moreParents != nullptr) {
            auto more = context().moreParents->find(this);
            if (more != context().moreParents->end()) {
                others.swap(more->second);
                context().moreParents->erase(more);
            }
        }
        parent = nullptr;
        // Every listing is a gap before any list is tidied, since tidying
        // one may move this node's other listings in it.
        const auto gapAt = [](const Listing &l) {
            l.by->dropReach(); // its subtree loses this one
            l.by->child[l.slot] = nullptr;
            l.by->noteGap(l.slot);
        };
        gapAt(first);
        std::for_each(others.begin(), others.end(), gapAt);
        first.by->tidyChildren();
        for (const Listing &l : others) {
            l.by->tidyChildren();
        }
    }
    for (Knot *c : child) {
        if (c != nullptr) {
            c->dropEveryListing(this);
        }
    }
    if (context().moreParents != nullptr && context().moreParents->empty()) {
        delete context().moreParents;
        context().moreParents = nullptr;
    }
}

int Knot::getID() const {
    return id;
}

std::uint64_t Knot::serial() const {
    return serialNumber;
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

std::optional<Box> Knot::bounds() const {
    if (traversalIsTheBase()) {
        return Box::nothing(); // the base walk draws outlines only, which the cache boxes
    }
    return std::nullopt;
}

void Knot::pickShapes(scenepick::PickShapes & /*out*/) const {}

bool Knot::traversalIsTheBase() const {
    if (typeid(*this) == typeid(Knot)) {
        return true;
    }
#if SCENEPICK_READS_VTABLES
    const void *entry = traversalEntry(*this);
    return entry != nullptr && entry == baseTraversal;
#else
    return false;
#endif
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
        if (context().moreParents == nullptr) {
            context().moreParents = new std::unordered_map<const Knot *, std::vector<Listing>>();
        }
        (*context().moreParents)[newchild].push_back(
            Listing{newchild->parent, newchild->parentSlot});
    }
    newchild->parent = this;
    newchild->parentSlot = child.size() - 1;
    dropReach();
}

bool Knot::removeChild(Knot *oldchild) {
    if (oldchild == nullptr) {
        return false;
    }
    const std::optional<std::size_t> slot = oldchild->takeListing(this);
    if (!slot) {
        return false;
    }
    child[*slot] = nullptr;
    noteGap(*slot);
    tidyChildren();
    dropReach();
    return true;
}

// The listings of node besides its `parent` one, or null for none.
std::vector<Knot::Listing> *Knot::otherParents(const Knot *node) {
    if (context().moreParents == nullptr) {
        return nullptr;
    }
    const auto more = context().moreParents->find(node);
    return more == context().moreParents->end() ? nullptr : &more->second;
}

// The parent link moves to the newest listing left, and an emptied entry
// of the extra listings goes.
void Knot::promoteParent(std::vector<Listing> *others) {
    parent = nullptr;
    parentSlot = 0;
    if (others != nullptr && !others->empty()) {
        parent = others->back().by;
        parentSlot = others->back().slot;
        others->pop_back();
    }
}

void Knot::forgetOthersIfEmpty(const std::vector<Listing> *others) {
    if (others != nullptr && others->empty()) {
        context().moreParents->erase(this);
        if (context().moreParents->empty()) {
            delete context().moreParents;
            context().moreParents = nullptr;
        }
    }
}

// A parent's listings of one child lie in the order they were made, so its
// newest one is the last of them in its children.
std::optional<std::size_t> Knot::takeListing(const Knot *by) {
    std::vector<Listing> *others = otherParents(this);
    std::optional<std::size_t> slot;
    if (parent == by) {
        slot = parentSlot;
        promoteParent(others);
    } else if (others != nullptr) {
        const auto at = std::find_if(others->rbegin(), others->rend(),
                                     [by](const Listing &l) { return l.by == by; });
        if (at != others->rend()) {
            slot = at->slot;
            others->erase(std::next(at).base());
        }
    }
    forgetOthersIfEmpty(others);
    return slot;
}

// Every listing of this node by `listing` is gone.
void Knot::dropEveryListing(const Knot *listing) {
    std::vector<Listing> *others = otherParents(this);
    if (others != nullptr) {
        others->erase(std::remove_if(others->begin(), others->end(),
                                     [listing](const Listing &l) { return l.by == listing; }),
                      others->end());
    }
    if (parent == listing) {
        promoteParent(others);
    }
    forgetOthersIfEmpty(others);
}

// Children are taken out by leaving a gap, so that taking out many costs
// each no more than taking out one. The gaps at the end of the list are
// dropped at once; those at its start are counted, so that reading a child
// by its index stays direct while children go in the order they came; the
// list is compacted when gaps fill half of it, or at the first read by
// index after a gap opened in its middle. Never while a walk or an update
// runs, though: the children would move under its loop.

void Knot::noteGap(std::size_t slot) {
    ++gaps;
    if (slot == leadingGaps) {
        while (leadingGaps < child.size() && child[leadingGaps] == nullptr) {
            ++leadingGaps;
        }
    }
}

void Knot::tidyChildren() {
    while (!child.empty() && child.back() == nullptr) {
        child.pop_back();
        --gaps;
    }
    leadingGaps = std::min(leadingGaps, child.size());
    if (2 * gaps > child.size() && context().walk == nullptr && context().update == nullptr) {
        compactChildren();
    }
}

void Knot::compactChildren() const {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < child.size(); ++i) {
        Knot *c = child[i];
        if (c == nullptr) {
            continue;
        }
        if (kept != i) {
            c->moveListing(this, i, kept);
            child[kept] = c;
        }
        ++kept;
    }
    child.resize(kept);
    gaps = 0;
    leadingGaps = 0;
}

void Knot::moveListing(const Knot *by, std::size_t from, std::size_t to) {
    if (parent == by && parentSlot == from) {
        parentSlot = to;
        return;
    }
    if (std::vector<Listing> *others = otherParents(this)) {
        for (Listing &l : *others) {
            if (l.by == by && l.slot == from) {
                l.slot = to;
                return;
            }
        }
    }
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
    if (const std::vector<Listing> *others = otherParents(this)) {
        for (const Listing &l : *others) {
            if (std::find(all.begin(), all.end(), l.by) == all.end()) {
                all.push_back(l.by);
            }
        }
    }
    return all;
}

std::size_t Knot::getChildCount() const {
    return child.size() - gaps;
}

Knot *Knot::getChild(std::size_t i) const {
    if (i >= getChildCount()) {
        return nullptr;
    }
    if (gaps == leadingGaps) {
        return child[leadingGaps + i];
    }
    if (context().walk == nullptr && context().update == nullptr) {
        compactChildren();
        return child[i];
    }
    for (Knot *c : child) { // a walk runs: counted past the gaps instead
        if (c != nullptr && i-- == 0) {
            return c;
        }
    }
    return nullptr;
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
            if (c != nullptr && seen.insert(c).second) {
                pending.push_back(c);
            }
        }
    }
    return false;
}

void Knot::setNodeType(NODE_TYPE nt) {
    node_type = nt;
}
