// SPDX-License-Identifier: MIT
// The drawing walk (Knot::traversal) and the update pass: how a walk
// carries its state down the levels, names geometry for selection mode,
// saves and restores frames past the stacks' room, outlines the selected
// subtree and skips what the pick culling says it may.
#include <algorithm>
#include <array>

#include "knot_context.h"
#include <scenepick/Selection.h>

namespace scenepick {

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

} // namespace

SCENEPICK_OUT_OF_LINE
void drawOutlineCube() {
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

namespace {

constexpr GLint kHeadroom = Knot::kStackHeadroom;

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
    KnotCulling &culling = context().culling;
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
        context().culling.checkWatched();
    }
}

// The outermost walk: its Walk made and made the context().walk one for the levels
// below, then undone however the walk ends (an override may throw). Out of
// line, so that the Walk takes no room in the frames of the levels.
SCENEPICK_OUT_OF_LINE
int walkFromTop(Knot &node, int s) {
    // Asked once a walk, before any call that a core profile refuses.
    if (legacyMissing()) {
        sayLegacyMissing();
        return 0;
    }
    KnotWalk walk;
    beginWalk(walk);
    struct Finish {
        KnotWalk &walk;
        ~Finish() {
            KnotCulling &culling = context().culling;
            culling.lastCulled = walk.culled;
            culling.lastWalked = walk.walked;
            walk.saved.clear();
            culling.spareSaved.swap(walk.saved);
            culling.spareClips.swap(walk.clips);
            context().walk = nullptr;
        }
    } finish{walk};
    // Cleared by finish however the walk ends, so it never outlives walk.
    // cppcheck-suppress danglingLifetime
    context().walk = &walk;
    return node.Knot::traversal(s);
}

// The outermost update, made as walkFromTop makes the outermost walk.
SCENEPICK_OUT_OF_LINE
void updateFromTop(Knot &node) {
    KnotUpdate update;
    struct Finish {
        ~Finish() { context().update = nullptr; }
    } finish;
    // Cleared by finish, as above.
    // cppcheck-suppress danglingLifetime
    context().update = &update;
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

} // namespace scenepick

using namespace scenepick; // the walk's state and helpers

void Knot::update() {
    if (context().update == nullptr) {
        updateFromTop(*this);
        return;
    }
    KnotUpdate &pass = *context().update;
    if (pass.depth >= kMaxDepth) {
        return;
    }
    ++pass.depth;
    // Counted afresh each time: children appended during the pass are reached.
    for (std::size_t i = 0; i < child.size(); ++i) {
        if (Knot *c = child[i]) {
            c->update();
        }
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
    if (context().walk == nullptr) {
        return walkFromTop(*this, s);
    }
    KnotWalk &walk = *context().walk;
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
        if (c == nullptr || (culls && skipChild(walk, *c, s))) {
            continue; // a gap left by a child taken out, or culled
        }
        // Nodes live wherever the host allocated them, so each one the walk
        // reaches is a wait on memory: the next sibling and this child's
        // first child are asked for now, to arrive while OpenGL works on
        // this child.
        if (i + 1 < child.size() && child[i + 1] != nullptr) {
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
            drawOutlineCube();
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
