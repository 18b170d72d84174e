#include "knot.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "Selection.h"
#include "scenepick_gl.h"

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

void setIdentity(double *m) {
    for (int i = 0; i < 16; ++i) {
        m[i] = (i % 5 == 0) ? 1.0 : 0.0;
    }
}

int updateDepth = 0; // Levels of update now running.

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

// Levels of each stack left to overrides and GLUT's shapes (knot.h).
constexpr GLint kHeadroom = 2;

// What the outermost walk learns of the two stacks when it starts, and how
// deep the walk has taken them since: one query per walk, none per child.
struct Walk {
    int depth = 0;        // Levels of the walk now running.
    GLint matrices = 0;   // Model-view depth as the walk has taken it.
    GLint matrixRoom = 0; // Depth up to which the walk still pushes matrices.
    GLint names = 0;      // Name-stack depth as the walk has taken it.
    GLint nameStart = 0;  // Name-stack depth when the walk started.
    GLint nameRoom = 0;   // Depth up to which the walk still pushes names.
    GLuint top = 0;       // The walk's innermost name, once it has named one.
    // Matrices kept on the CPU side past the room, innermost last; here
    // rather than in each level's frame.
    std::vector<std::array<GLdouble, 16>> saved;
};

Walk walk;

SCENEPICK_OUT_OF_LINE
void beginWalk() {
    GLint limit = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &walk.matrices);
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &limit);
    walk.matrixRoom = limit - kHeadroom;
    glGetIntegerv(GL_NAME_STACK_DEPTH, &walk.names);
    glGetIntegerv(GL_MAX_NAME_STACK_DEPTH, &limit);
    walk.nameStart = walk.names;
    walk.nameRoom = limit - kHeadroom;
}

// How a geometry child's name went on.
enum class NameSlot { None, Pushed, Loaded };

// The holder's identity, not the child's: a pick yields the node whose
// matrices place the geometry. Past the room the top slot is reloaded.
NameSlot nameHolder(int holder) {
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

void unnameHolder(NameSlot slot, GLuint outerTop) {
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
void keepMatrix() {
    walk.saved.emplace_back();
    glGetDoublev(GL_MODELVIEW_MATRIX, walk.saved.back().data());
}

SCENEPICK_OUT_OF_LINE
void reloadMatrix() {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(walk.saved.back().data());
    walk.saved.pop_back();
}

// Saves the model-view matrix for one child; says whether it pushed.
bool saveFrame() {
    glMatrixMode(GL_MODELVIEW);
    if (walk.matrices < walk.matrixRoom) {
        glPushMatrix();
        ++walk.matrices;
        return true;
    }
    keepMatrix();
    return false;
}

void restoreFrame(bool pushed) {
    if (pushed) {
        glPopMatrix();
        --walk.matrices;
    } else {
        reloadMatrix();
    }
}

} // namespace

Knot::Knot()
    : parent(nullptr), node_type(SG_NODE),
      id(cpt.take([](int taken) { return getNode(taken) != nullptr; })) {
    if (instance == nullptr) {
        instance = new std::map<int, Knot *>();
    }
    (*instance)[id] = this;
    glMatrixMode(GL_MODELVIEW);
    setIdentity(transf);
    setIdentity(translation);
    setIdentity(rotation);
    setIdentity(scale);
}

Knot::~Knot() {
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
    return transf;
}
double *Knot::getRotation() {
    return rotation;
}
double *Knot::getTranslation() {
    return translation;
}
double *Knot::getScale() {
    return scale;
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
}

bool Knot::removeChild(Knot *oldchild) {
    const auto last = std::find(child.rbegin(), child.rend(), oldchild);
    if (oldchild == nullptr || last == child.rend()) {
        return false;
    }
    child.erase(std::next(last).base());
    oldchild->dropListing(this);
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
    if (updateDepth >= kMaxDepth) {
        return;
    }
    ++updateDepth;
    // Counted afresh each time: children appended during the pass are reached.
    for (std::size_t i = 0; i < child.size(); ++i) {
        child[i]->update();
    }
    --updateDepth;
}

int Knot::traversal(int s) {
    // size(), not empty(): under AddressSanitizer the iterators empty()
    // compares take stack slots in every level's frame.
    // NOLINTNEXTLINE(readability-container-size-empty)
    if (child.size() == 0 || walk.depth >= kMaxDepth) {
        return 0;
    }
    if (walk.depth == 0) {
        beginWalk();
    }
    ++walk.depth;
    // Counted afresh each time, as for update. Each child is named if it is
    // geometry, placed under this node's matrices, outlined inside the
    // selected subtree and walked; then its frame and name are undone.
    for (std::size_t i = 0; i < child.size(); ++i) {
        Knot *c = child[i];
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
        const NameSlot name = c->node_type == SG_GEOMETRY ? nameHolder(id) : NameSlot::None;
        const bool pushed = saveFrame();
        glMultMatrixd(translation);
        glMultMatrixd(rotation);
        glMultMatrixd(scale);
        const bool outlined = s == id || s == -2;
        if (outlined) {
            glColor3f(1.0f, 1.0f, 1.0f);
            drawCubeOutline();
        }
        c->traversal(outlined ? -2 : s);
        restoreFrame(pushed);
        unnameHolder(name, outerTop);
    }
    --walk.depth;
    return 0;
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
