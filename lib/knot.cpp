#include "knot.h"

#include <unordered_set>

#include "Selection.h"
#include "scenepick_gl.h"

// Both are constant-initialised, so a node in static storage that is
// constructed before any dynamic initialiser runs still sees them.
std::map<int, Knot *> *Knot::instance = nullptr;
int Knot::cpt = 0;

namespace {

void setIdentity(double *m) {
    for (int i = 0; i < 16; ++i) {
        m[i] = (i % 5 == 0) ? 1.0 : 0.0;
    }
}

} // namespace

Knot::Knot() : parent(nullptr), node_type(SG_NODE), id(cpt) {
    if (instance == nullptr) {
        instance = new std::map<int, Knot *>();
    }
    (*instance)[id] = this;
    glMatrixMode(GL_MODELVIEW);
    setIdentity(transf);
    setIdentity(translation);
    setIdentity(rotation);
    setIdentity(scale);
    ++cpt;
}

Knot::~Knot() {
    instance->erase(id);
    if (instance->empty()) {
        delete instance;
        instance = nullptr;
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
    // A walk or an update over a cycle would recurse without end.
    if (newchild == nullptr || newchild->reaches(this)) {
        return;
    }
    child.push_back(newchild);
    newchild->parent = this;
}

// Whether target is this node or lies below it. Iterative, so a deep chain
// cannot exhaust the call stack; shared subtrees are visited once.
bool Knot::reaches(const Knot *target) const {
    if (this == target) {
        return true;
    }
    if (child.empty()) {
        return false; // the usual case when a tree is built top down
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
    // Counted afresh each time: children appended during the pass are reached.
    for (std::size_t i = 0; i < child.size(); ++i) {
        child[i]->update();
    }
}

// What the outermost walk learns of the two stacks when it starts, and how
// deep the walk has taken them since: one query per walk, none per child.
namespace {

// Levels of each stack left free for the drawing that overrides of traversal
// and GLUT's shapes do while the walk holds the rest.
constexpr GLint kHeadroom = 2;

struct WalkState {
    int nesting = 0;      // Knot::traversal frames with children now running.
    GLint matrices = 0;   // Model-view depth as the walk has taken it.
    GLint matrixRoom = 0; // Depth up to which the walk still pushes matrices.
    GLint names = 0;      // Name-stack depth as the walk has taken it.
    GLint nameStart = 0;  // Name-stack depth when the walk started.
    GLint nameRoom = 0;   // Depth up to which the walk still pushes names.
    GLuint top = 0;       // The walk's innermost name, once it has pushed one.
};

WalkState walk;

void prefetch(const void *p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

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

} // namespace

int Knot::traversal(int s) {
    if (child.empty()) {
        return 0;
    }
    if (walk.nesting++ == 0) {
        beginWalk();
    }
    for (std::size_t i = 0; i < child.size(); ++i) {
        Knot *c = child[i];
        // Nodes live wherever the host allocated them, so the walk is a chase
        // of pointers through memory that OpenGL's work keeps evicting. Ask
        // two siblings ahead for the sibling, one ahead for its first child
        // (its header arrived by now), so each arrives while OpenGL draws.
        if (i + 2 < child.size()) {
            prefetch(child[i + 2]);
        }
        if (i + 1 < child.size() && !child[i + 1]->child.empty()) {
            prefetch(child[i + 1]->child.front());
        }
        // The holder's identity, not the child's: a pick yields the node whose
        // matrices place the geometry.
        const bool named = c->node_type == SG_GEOMETRY;
        const GLuint outerTop = walk.top;
        bool pushedName = false;
        bool loadedName = false;
        if (named) {
            if (walk.names < walk.nameRoom) {
                Selection::newObject(id);
                ++walk.names;
                pushedName = true;
            } else if (walk.names > walk.nameStart) {
                // The stack is full: the top slot follows the innermost holder,
                // so a pick still yields the node that places the geometry.
                glLoadName(static_cast<GLuint>(id));
                loadedName = true;
            }
            walk.top = static_cast<GLuint>(id);
        }
        // Past the room the matrix is kept on the CPU side instead; OpenGL
        // hands it back at the precision it keeps, so reloading it is exact.
        const bool pushedMatrix = walk.matrices < walk.matrixRoom;
        GLdouble saved[16];
        glMatrixMode(GL_MODELVIEW);
        if (pushedMatrix) {
            glPushMatrix();
            ++walk.matrices;
        } else {
            glGetDoublev(GL_MODELVIEW_MATRIX, saved);
        }
        glMultMatrixd(translation);
        glMultMatrixd(rotation);
        glMultMatrixd(scale);
        if (s == id || s == -2) {
            glColor3f(1.0f, 1.0f, 1.0f);
            glutWireCube(1.1);
            c->traversal(-2);
        } else {
            c->traversal(s);
        }
        if (pushedMatrix) {
            glPopMatrix();
            --walk.matrices;
        } else {
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixd(saved);
        }
        if (pushedName) {
            Selection::endObject();
            --walk.names;
        } else if (loadedName) {
            glLoadName(outerTop);
        }
        walk.top = outerTop;
    }
    --walk.nesting;
    return 0;
}

void Knot::setNodeType(NODE_TYPE nt) {
    node_type = nt;
}
