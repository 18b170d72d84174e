// SPDX-License-Identifier: MIT
#include <scenepick/Selection.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <iterator>
#include <new>
#include <utility>

#include <scenepick/Camera.h>
#include <scenepick/GeometryPick.h>
#include <scenepick/Matrix.h>
#include <scenepick/knot.h>

#include "knot_context.h"

using scenepick::Matrix;

namespace {

constexpr std::size_t kHitBufferWords = 1024;

// A pick whose records do not fit (glRenderMode gives -1) draws the scene
// again into a buffer sixteen times larger, up to 2^24 words (64 MiB), so
// at most four more times; one that overflows even that ends as an
// overflow. A record takes three words and one a name, and the walk leaves
// about one record for each geometry node the pick meets, so the largest
// buffer holds a million records of 13 names.
constexpr std::size_t kHitBufferGrowth = 16;
constexpr std::size_t kMostHitWords = std::size_t{1} << 24;

// A grown buffer of up to 2^18 words (1 MiB) is kept, so that the next pick
// on the same dense scene draws once; a larger one is given back once the
// pick has been read.
constexpr std::size_t kKeptHitWords = std::size_t{1} << 18;

// Pick regions finer than this are refused (see setSelectRegion).
constexpr GLdouble kSmallestRegion = 1e-3;

// What to ask OpenGL about one matrix stack.
struct StackQueries {
    GLenum mode, depth, limit, matrix;
};
constexpr StackQueries kModelView{GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH,
                                  GL_MAX_MODELVIEW_STACK_DEPTH, GL_MODELVIEW_MATRIX};
constexpr StackQueries kProjection{GL_PROJECTION, GL_PROJECTION_STACK_DEPTH,
                                   GL_MAX_PROJECTION_STACK_DEPTH, GL_PROJECTION_MATRIX};

// The host's top matrix of one stack, kept while the library borrows the
// top. It is pushed while the stack has room; a host may have filled it, and
// a push then would fail, leave an error pending and make the pop take one
// of the host's matrices, so the matrix is kept here instead. OpenGL hands
// it back at the precision it keeps, so reloading it is exact.
struct SavedTop {
    bool pushed;
    GLdouble matrix[16];
};

// Selects the stack and saves its top; the top is then the library's.
SavedTop saveTop(const StackQueries &stack) {
    SavedTop saved{};
    GLint depth = 0;
    GLint limit = 0;
    glMatrixMode(stack.mode);
    glGetIntegerv(stack.depth, &depth);
    glGetIntegerv(stack.limit, &limit);
    saved.pushed = depth < limit;
    if (saved.pushed) {
        glPushMatrix();
    } else {
        glGetDoublev(stack.matrix, saved.matrix);
    }
    return saved;
}

// Selects the stack and gives the host its top back.
void restoreTop(const StackQueries &stack, const SavedTop &saved) {
    glMatrixMode(stack.mode);
    if (saved.pushed) {
        glPopMatrix();
    } else {
        glLoadMatrixd(saved.matrix);
    }
}

// The depths of both matrix stacks and the model-view top as a redraw
// starts, to go back to when it ends early.
struct StackMarks {
    GLint modelViewDepth;
    GLint projectionDepth;
    GLdouble modelView[16];
};

StackMarks markStacks() {
    StackMarks marks{};
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &marks.modelViewDepth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &marks.projectionDepth);
    glGetDoublev(GL_MODELVIEW_MATRIX, marks.modelView);
    return marks;
}

// Pops each stack back to its marked depth; the model-view top is the
// marked one again.
void unwindTo(const StackMarks &marks) {
    const std::pair<GLenum, GLint> stacks[] = {{GL_MODELVIEW, marks.modelViewDepth},
                                               {GL_PROJECTION, marks.projectionDepth}};
    for (const auto &[mode, depth] : stacks) {
        glMatrixMode(mode);
        GLint now = 0;
        glGetIntegerv(mode == GL_MODELVIEW ? GL_MODELVIEW_STACK_DEPTH : GL_PROJECTION_STACK_DEPTH,
                      &now);
        for (; now > depth; --now) {
            glPopMatrix();
        }
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(marks.modelView);
}

// Whether m can be a node's matrix for good: finite, every element zero or a
// normal single-precision number (OpenGL keeps floats; below that, precision
// drains away and repeated steps get stuck), and invertible, so that further
// steps can still undo it.
bool keepable(const GLdouble *m) {
    for (int i = 0; i < 16; ++i) {
        const double a = std::fabs(m[i]);
        if (!(a <= static_cast<double>(FLT_MAX)) ||
            (a != 0.0 && a < static_cast<double>(FLT_MIN))) {
            return false;
        }
    }
    // The values are floats, so no product of the expansion overflows a double.
    return scenepick::Matrix::load(m).determinant() != 0.0;
}

// n becomes l x n. The product is formed by OpenGL on the model-view stack,
// so the node receives exactly the precision the implementation keeps. A
// product that could not be kept leaves n as it was.
void composeLeft(const GLdouble *l, GLdouble *n) {
    GLdouble product[16];
    const SavedTop saved = saveTop(kModelView);
    glLoadMatrixd(l);
    glMultMatrixd(n);
    glGetDoublev(GL_MODELVIEW_MATRIX, product);
    restoreTop(kModelView, saved);
    if (keepable(product)) {
        std::copy(product, product + 16, n);
    }
}

// l composed on the left of the matrix that `storage` hands out of node id;
// an identity that no node bears (-1 included) is left alone, without an
// OpenGL call. Says whether the node was reached.
bool composeOnNode(int id, const GLdouble *l, const double *(Knot::*read)() const,
                   void (Knot::*write)(const double *)) {
    Knot *node = Knot::getNode(id);
    if (node == nullptr) {
        return false;
    }
    // Read and written through a copy: handing out the node's own storage
    // would have every later culling pick check it (knot.h).
    GLdouble m[16];
    const double *held = (std::as_const(*node).*read)();
    std::copy(held, held + 16, m);
    composeLeft(l, m);
    (node->*write)(m);
    return true;
}

// The turn about each axis: where its cosines and its sines go.
struct Turn {
    char axis;
    int cos1, cos2, sin, minusSin;
};
constexpr Turn kTurns[] = {{'X', 5, 10, 6, 9}, {'Y', 0, 10, 8, 2}, {'Z', 0, 5, 1, 4}};

// The arrow and page keys: the axis each moves and scales along and its
// direction, the axis each turns about and the sense of the turn.
struct ArrowKey {
    int key;
    int axis; // 0 x, 1 y, 2 z
    double sign;
    char turnAxis;
    double turnSign;
};
constexpr ArrowKey kArrowKeys[] = {
    {GLUT_KEY_LEFT, 0, -1.0, 'Y', -1.0},   {GLUT_KEY_UP, 1, 1.0, 'X', 1.0},
    {GLUT_KEY_RIGHT, 0, 1.0, 'Y', 1.0},    {GLUT_KEY_DOWN, 1, -1.0, 'X', -1.0},
    {GLUT_KEY_PAGE_UP, 2, 1.0, 'Z', -1.0}, {GLUT_KEY_PAGE_DOWN, 2, -1.0, 'Z', 1.0},
};

// Each line flushes, so a host's output interleaves with ours in order. No
// stream, no line: nothing is even formatted.
template <typename... Pieces> void say(std::ostream *out, const Pieces &...pieces) {
    if (out != nullptr) {
        (*out << ... << pieces) << std::endl;
    }
}

// The nearest record that carries names, of the `hits` records a pick left
// in buffer (`words` long), and the depth of the last record read.
struct Nearest {
    const GLuint *names = nullptr; // Its names, outermost first; null for none.
    GLuint count = 0;              // How many.
    float lastZ = 0.0f;            // Depth of the last record read.
};

// Reads the records, reporting each on `report` unless it is null. Records
// are read only as far as the buffer goes, whatever a name count claims.
Nearest nearestRecord(GLint hits, const GLuint *buffer, std::size_t words, std::ostream *report) {
    Nearest chosen;
    if (hits <= 0) {
        return chosen;
    }
    const GLuint *record = buffer;
    const GLuint *const end = buffer + words;
    float chosenZ = 0.0f;
    for (GLuint i = 0; i < static_cast<GLuint>(hits); ++i) {
        if (end - record < 3) {
            break;
        }
        const GLuint n = record[0];
        if (n > static_cast<GLuint>(end - record - 3)) {
            break;
        }
        // Over 2^31, not 2^32 - 1: depths run from 0 to 2.
        const float z = static_cast<float>(record[1] / 2147483648.0);
        const GLuint *names = record + 3;

        say(report, "  Objet ", i);
        say(report, "  z = ", z, " -- ", "  L'objet a ", n, " parents : ");
        for (GLuint k = 0; k < n; ++k) {
            say(report, "    * ", names[k]);
        }
        // Strictly nearer only: the earlier of equal depths stays.
        if (n >= 1 && (chosen.names == nullptr || z < chosenZ)) {
            chosen.names = names;
            chosen.count = n;
            chosenZ = z;
        }
        say(report, "");

        chosen.lastZ = z;
        record = names + n;
    }
    return chosen;
}

// Calls visit with each ancestor of node that a pick on node's geometry
// finds on the name stack, innermost first: every node on the way up,
// through the parent links, whose child on that way is geometry; no deeper
// than a walk goes. Says whether visit stopped the climb by returning false.
template <typename Visit> bool climbNamed(const Knot *node, Visit visit) {
    const Knot *below = node;
    for (int level = 0; level < Knot::kMaxDepth; ++level) {
        const Knot *above = below->getParent();
        if (above == nullptr) {
            return false;
        }
        if (below->getNodeType() == SG_GEOMETRY && !visit(above)) {
            return true;
        }
        below = above;
    }
    return false;
}

// How many names a record holds once the walk has filled the name stack up
// to the room it keeps (knot.h); 0 for a stack too small to tell.
GLuint fullRecordNames() {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_NAME_STACK_DEPTH, &limit);
    return limit > Knot::kStackHeadroom + 1 ? static_cast<GLuint>(limit - Knot::kStackHeadroom)
                                            : 0u;
}

// A record's names innermost first, as identities. From `full` names on,
// the walk replaced its top name (knot.h): such a record holds the outer
// names and, in slot full - 1, the innermost holder, but none of the
// holders between. They are found again by climbing from that holder as a
// pick names them, until the climb meets the record's last outer name; a
// climb that does not meet it (names of the host's own there, a tree changed
// during the drawing) leaves the names as OpenGL gave them.
std::vector<int> chainOf(const Nearest &record, GLuint full) {
    std::vector<int> chain(record.names, record.names + record.count);
    if (full >= 2 && record.count >= full) {
        const int outer = chain[full - 2];
        const Knot *holder = Knot::getNode(chain[full - 1]);
        std::vector<int> between; // Innermost first.
        const bool met = holder != nullptr && climbNamed(holder, [&](const Knot *above) {
                             if (above->getID() == outer) {
                                 return false;
                             }
                             between.push_back(above->getID());
                             return true;
                         });
        if (met) {
            chain.insert(chain.begin() + static_cast<std::ptrdiff_t>(full - 1), between.rbegin(),
                         between.rend());
        }
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Puts a value back into its slot when the scope ends, however it ends.
template <typename T> class Restore {
public:
    Restore(T &slot, T during) : slot(slot), before(slot) { slot = during; }
    ~Restore() { slot = before; }
    Restore(const Restore &) = delete;
    Restore &operator=(const Restore &) = delete;

private:
    T &slot;  // The field restored; not owned.
    T before; // What it held before.
};

} // namespace

Selection::Selection()
    : deltaX(20.0), deltaY(20.0), selectBuf(kHitBufferWords, 0u),
      sizeSelectBuf(static_cast<GLsizei>(kHitBufferWords)), selectionActive(false),
      deplacementActif(false), selectedObject(Knot::kNoSelection), profondeurObj(0.0), oldX(0),
      oldY(0), transformation(kTranslation), stepTrans(0.1f), stepRot(0.1f), vitesseTrans(0.1f),
      vitesseRot(0.1f), stepScale(0.1f), nbIds(0), indiceId(0), output(&std::cout), telling(false),
      picking(false), method(PickMethod::SelectionMode), pickRoot(nullptr),
      pickView(nullptr), pickViewport{0, 0, 0, 0}, viewportGiven(false) {
    Matrix::identity().store(matProj);
    scenepick::legacyOutputFrom(this, output);
}

Selection::~Selection() {
    scenepick::legacyOutputGone(this);
}

void Selection::setSelectRegion(GLdouble dx, GLdouble dy) {
    // NaN fails both comparisons.
    auto usable = [](GLdouble d) { return d >= kSmallestRegion && d <= DBL_MAX; };
    if (!usable(dx) || !usable(dy)) {
        return;
    }
    deltaX = dx;
    deltaY = dy;
}

std::pair<GLdouble, GLdouble> Selection::getSelectRegion() const {
    return {deltaX, deltaY};
}

int Selection::getSelectedObject() {
    return selectedObject;
}

void Selection::newObject(int id) {
    glPushName(static_cast<GLuint>(id));
}

void Selection::endObject() {
    glPopName();
}

void Selection::select(int x, int y, double *matrix) {
    say(output, "\n============================");
    say(output, "SELECTION D'UN OBJET");
    say(output, "Souris en ", x, " ", y);

    const GLint hits =
        method == PickMethod::Geometry ? geometryRecords(x, y, matrix) : pickPass(x, y, matrix);
    processHits(hits, selectBuf.data());
    settleHitBuffer();
}

// The scene drawn in selection mode through the pick projection around
// (x, y), again into a larger buffer while the records do not fit; the
// records are left in selectBuf and their count returned, -1 when even the
// largest buffer overflowed.
GLint Selection::pickPass(int x, int y, double *matrix) {
    if (scenepick::legacyMissing()) {
        // Selection mode is not there to draw in: no call that would fail.
        scenepick::sayLegacyMissing(output);
        return 0;
    }
    const Restore<bool> busy(picking, true);
    GLint hits = drawPick(x, y, matrix);
    while (hits < 0 && growHitBuffer()) {
        hits = drawPick(x, y, matrix);
    }
    return hits;
}

// Called between two drawings only: OpenGL writes into selectBuf while it
// is in selection mode. An allocation that fails leaves the buffer as it
// was and the pick ends as an overflow.
bool Selection::growHitBuffer() {
    if (selectBuf.size() >= kMostHitWords) {
        return false;
    }
    try {
        std::vector<GLuint> larger(std::min(selectBuf.size() * kHitBufferGrowth, kMostHitWords),
                                   0u);
        selectBuf.swap(larger);
    } catch (const std::bad_alloc &) {
        return false;
    }
    sizeSelectBuf = static_cast<GLsizei>(selectBuf.size());
    return true;
}

void Selection::settleHitBuffer() {
    if (selectBuf.size() > kKeptHitWords) {
        std::vector<GLuint>(kHitBufferWords, 0u).swap(selectBuf);
        sizeSelectBuf = static_cast<GLsizei>(selectBuf.size());
    }
}

GLint Selection::drawPick(int x, int y, double *matrix) {
    std::copy(matrix, matrix + 16, matProj);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);

    glSelectBuffer(sizeSelectBuf, selectBuf.data());
    glRenderMode(GL_SELECT);
    glInitNames();

    const SavedTop callers = saveTop(kProjection);
    glLoadIdentity();
    // x, y are from the viewport's top-left corner, y down; OpenGL's window
    // y grows upward from the window's bottom. Formed in double, where no
    // int position can overflow it.
    const double windowX = static_cast<double>(viewport[0]) + static_cast<double>(x);
    const double windowY = static_cast<double>(viewport[1]) + viewport[3] - static_cast<double>(y);
    gluPickMatrix(windowX, windowY, deltaX, deltaY, viewport);
    glMultMatrixd(matProj);
    // The camera may take its projection from its own storage as well.
    glGetDoublev(GL_PROJECTION_MATRIX, matrix);

    glMatrixMode(GL_MODELVIEW);
    if (Camera *camera = Camera::getCurrentWindow()) {
        const StackMarks marks = markStacks();
        try {
            camera->redraw();
        } catch (...) {
            // A node's override that throws leaves the walk's matrices
            // pushed and OpenGL in selection mode: the host gets its state
            // back, then the exception.
            glRenderMode(GL_RENDER);
            unwindTo(marks);
            restoreTop(kProjection, callers);
            std::copy(matProj, matProj + 16, matrix);
            glMatrixMode(GL_MODELVIEW);
            throw;
        }
    }

    restoreTop(kProjection, callers);
    std::copy(matProj, matProj + 16, matrix);
    glMatrixMode(GL_MODELVIEW);

    return glRenderMode(GL_RENDER);
}

void Selection::processHits(GLint hits, GLuint *buffer) {
    say(output, "Nombre d objets rencontr\xE9s : ", hits);

    const Nearest chosen =
        nearestRecord(hits, buffer, static_cast<std::size_t>(sizeSelectBuf), output);
    if (chosen.names != nullptr) {
        const GLuint innermost = chosen.names[chosen.count - 1];
        say(output, " OBJET SELECTIONNE : ", innermost);
        choose(static_cast<int>(innermost), chainOf(chosen, fullRecordNames()));
        profondeurObj = static_cast<double>(chosen.lastZ);
    }

    postRedisplay();
    if (chosen.names != nullptr) {
        tell(Event::Selected, selectedObject);
    }
}

// Selects `node` at the head of a new chain.
void Selection::choose(int node, std::vector<int> chain) {
    selectionActive = true;
    selectedObject = node;
    idsSelectObj = std::move(chain);
    nbIds = static_cast<int>(idsSelectObj.size());
    indiceId = 0;
}

std::vector<int> Selection::pickAt(int x, int y, double *matrix) {
    if (matrix == nullptr || picking) {
        return {};
    }
    if (method == PickMethod::Geometry) {
        const std::optional<Hit> hit = hitAt(x, y, matrix);
        return hit ? hit->chain : std::vector<int>{};
    }
    // A press picks only while nothing is selected. The host's redraw
    // outlines the subtree that getSelectedObject() names, and the cubes of
    // that outline would add records of their own, so the selection reads
    // -1 for the duration of the pass and is back when it ends.
    GLint hits = 0;
    {
        const Restore<int> unselected(selectedObject, Knot::kNoSelection);
        hits = pickPass(x, y, matrix);
    }
    std::vector<int> chain = chainOf(
        nearestRecord(hits, selectBuf.data(), selectBuf.size(), nullptr), fullRecordNames());
    settleHitBuffer();
    return chain;
}

void Selection::setPickMethod(PickMethod m) {
    method = m;
}

Selection::PickMethod Selection::pickMethod() const {
    return method;
}

void Selection::setPickScene(Knot *root, const double *view) {
    pickRoot = root;
    pickView = view;
}

void Selection::setPickViewport(int x, int y, int width, int height) {
    pickViewport[0] = x;
    pickViewport[1] = y;
    pickViewport[2] = width;
    pickViewport[3] = height;
    viewportGiven = true;
}

// The geometry pick's volume about (x, y); false when there is no tree to
// walk or no projection.
bool Selection::geometryRegion(int x, int y, const double *matrix, void *out) {
    if (pickRoot == nullptr || matrix == nullptr) {
        return false;
    }
    auto &region = *static_cast<scenepick::PickRegion *>(out);
    region.x = x;
    region.y = y;
    region.width = deltaX;
    region.height = deltaY;
    region.projection = matrix;
    region.view = pickView;
    if (viewportGiven) {
        std::copy(pickViewport, pickViewport + 4, region.viewport);
    } else {
        glGetIntegerv(GL_VIEWPORT, region.viewport);
    }
    if (!geometry) {
        geometry = std::make_unique<scenepick::GeometryPick>();
    }
    return true;
}

// The geometry pick's records, written into selectBuf as selection mode
// writes them, the buffer grown as a selection-mode pick would grow it;
// their count, -1 when even the largest buffer would overflow.
GLint Selection::geometryRecords(int x, int y, double *matrix) {
    scenepick::PickRegion region;
    if (!geometryRegion(x, y, matrix, &region)) {
        return 0;
    }
    const std::vector<scenepick::PickRecord> records = geometry->records(*pickRoot, region);
    std::size_t words = 0;
    for (const scenepick::PickRecord &r : records) {
        words += 3 + r.names.size();
    }
    while (words > selectBuf.size() && growHitBuffer()) {
    }
    if (words > selectBuf.size()) {
        return -1;
    }
    GLuint *at = selectBuf.data();
    for (const scenepick::PickRecord &r : records) {
        *at++ = static_cast<GLuint>(r.names.size());
        *at++ = r.zmin;
        *at++ = r.zmax;
        at = std::copy(r.names.begin(), r.names.end(), at);
    }
    return static_cast<GLint>(records.size());
}

namespace {

// The frame node draws in, from the root (or the top of its tree): the
// translation x rotation x scale of each node above it, through the parent
// links.
Matrix frameOf(const Knot *node, const Knot *root) {
    Matrix m = Matrix::identity();
    const Knot *below = node;
    for (int level = 0; level < Knot::kMaxDepth && below != root; ++level) {
        const Knot *up = below->getParent();
        if (up == nullptr) {
            break;
        }
        m = Matrix::load(up->getTranslation()) * Matrix::load(up->getRotation()) *
            Matrix::load(up->getScale()) * m;
        below = up;
    }
    return m;
}

} // namespace

std::optional<Selection::Hit> Selection::hitAt(int x, int y, double *matrix) {
    if (matrix == nullptr || picking) {
        return std::nullopt;
    }
    Hit hit{};
    if (method == PickMethod::Geometry) {
        scenepick::PickRegion region;
        if (!geometryRegion(x, y, matrix, &region)) {
            return std::nullopt;
        }
        const std::optional<scenepick::PickPoint> found = geometry->nearest(*pickRoot, region);
        if (!found) {
            return std::nullopt;
        }
        Nearest record;
        record.names = found->names.data();
        record.count = static_cast<GLuint>(found->names.size());
        hit.chain = chainOf(record, static_cast<GLuint>(scenepick::GeometryPick::kNameStackDepth -
                                                        Knot::kStackHeadroom));
        hit.node = hit.chain.front();
        hit.depth = found->depth;
        std::copy(found->point, found->point + 3, hit.point);
        std::copy(found->holderPoint, found->holderPoint + 3, hit.localPoint);
        hit.hasNormal = found->hasNormal;
        std::copy(found->normal, found->normal + 3, hit.normal);
        return hit;
    }
    GLint hits = 0;
    {
        const Restore<int> unselected(selectedObject, Knot::kNoSelection);
        hits = pickPass(x, y, matrix);
    }
    const Nearest chosen = nearestRecord(hits, selectBuf.data(), selectBuf.size(), nullptr);
    if (chosen.names == nullptr) {
        settleHitBuffer();
        return std::nullopt;
    }
    hit.chain = chainOf(chosen, fullRecordNames());
    hit.node = hit.chain.front();
    // The record's least depth, two words before its names.
    hit.depth = static_cast<double>(chosen.names[-2]) / 4294967295.0;
    settleHitBuffer();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double wx = static_cast<double>(x);
    const double wy = static_cast<double>(viewport[3]) - static_cast<double>(y);
    const Matrix view = pickView != nullptr ? Matrix::load(pickView) : Matrix::identity();
    if (gluUnProject(wx, wy, hit.depth, view.data(), matrix, viewport, &hit.point[0], &hit.point[1],
                     &hit.point[2]) == GL_FALSE) {
        return std::nullopt;
    }
    const Knot *node = Knot::getNode(hit.node);
    const Matrix local = node != nullptr ? view * frameOf(node, pickRoot) : view;
    if (gluUnProject(wx, wy, hit.depth, local.data(), matrix, viewport, &hit.localPoint[0],
                     &hit.localPoint[1], &hit.localPoint[2]) == GL_FALSE) {
        std::copy(hit.point, hit.point + 3, hit.localPoint);
    }
    return hit;
}

std::vector<int> Selection::getChain() const {
    if (selectedObject == Knot::kNoSelection || Knot::getNode(selectedObject) == nullptr) {
        return {};
    }
    return idsSelectObj;
}

void Selection::selectObject(int id) {
    releaseIfGone();
    Knot *node = id < 0 ? nullptr : Knot::getNode(id);
    if (node == nullptr) {
        const int was = selectedObject;
        release();
        postRedisplay();
        if (was != Knot::kNoSelection) {
            tell(Event::Released, was);
        }
        return;
    }
    // The names a pick on the node's geometry finds on the stack.
    std::vector<int> chain{id};
    climbNamed(node, [&chain](const Knot *above) {
        chain.push_back(above->getID());
        return true;
    });
    choose(id, std::move(chain));
    postRedisplay();
    tell(Event::Selected, id);
}

void Selection::setListener(std::function<void(const Event &)> l) {
    listener = std::move(l);
}

void Selection::setOutput(std::ostream *out) {
    output = out;
    scenepick::legacyOutputFrom(this, output);
}

void Selection::setRedisplay(std::function<void()> r) {
    redisplay = std::move(r);
}

void Selection::postRedisplay() {
    if (redisplay) {
        redisplay();
    } else {
        scenepick::postGlutRedisplay();
    }
}

// Events that happen while the listener runs wait their turn, so the
// listener is never re-entered and hears every change in order.
void Selection::tell(Event::Kind kind, int node) {
    if (!listener) {
        return;
    }
    pending.push_back(Event{kind, node});
    if (telling) {
        return;
    }
    struct Done {
        Selection &s;
        ~Done() {
            s.pending.clear();
            s.telling = false;
        }
    } done{*this};
    telling = true;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const Event event = pending[i]; // pending may grow while it is told
        // A copy, so that a listener that replaces itself is not destroyed
        // while it runs.
        const std::function<void(const Event &)> current = listener;
        if (current) {
            current(event);
        }
    }
}

void Selection::translate(double x, double y, double z) {
    const Matrix l = Matrix::translation(x, y, z);
    transformed(
        composeOnNode(selectedObject, l.data(), &Knot::getTranslation, &Knot::setTranslation));
}

void Selection::rotate(char axe, double a) {
    Matrix l = Matrix::identity();
    // A character that names no axis composes the identity.
    for (const Turn &turn : kTurns) {
        if (turn.axis == axe) {
            const double c = std::cos(a);
            const double s = std::sin(a);
            l[turn.cos1] = c;
            l[turn.cos2] = c;
            l[turn.sin] = s;
            l[turn.minusSin] = -s;
        }
    }
    transformed(composeOnNode(selectedObject, l.data(), &Knot::getRotation, &Knot::setRotation));
}

void Selection::scale(double sx, double sy, double sz) {
    const Matrix l = Matrix::scaling(sx, sy, sz);
    transformed(composeOnNode(selectedObject, l.data(), &Knot::getScale, &Knot::setScale));
}

// After a transformation: the redisplay and the event, if it reached a node.
void Selection::transformed(bool reached) {
    if (reached) {
        postRedisplay();
        tell(Event::Transformed, selectedObject);
    }
}

void Selection::stepChain() {
    // Positions whose nodes the host has destroyed since the pick are passed
    // over; a chain with none alive stays where it is.
    for (int tried = 0; tried < nbIds; ++tried) {
        indiceId = (indiceId + 1) % nbIds;
        const int next = idsSelectObj[static_cast<std::size_t>(indiceId)];
        if (Knot::getNode(next) != nullptr) {
            selectedObject = next;
            say(output, " OBJET SELECTIONNE : ", selectedObject);
            postRedisplay();
            tell(Event::Selected, selectedObject);
            return;
        }
    }
}

void Selection::release() {
    selectionActive = false;
    deplacementActif = false;
    selectedObject = Knot::kNoSelection;
}

// Releases, with no line and no redisplay, a selection whose node the host
// has destroyed; the listener hears of it.
void Selection::releaseIfGone() {
    const int was = selectedObject;
    if (was != Knot::kNoSelection && Knot::getNode(was) == nullptr) {
        release();
        tell(Event::Released, was);
    }
}

void Selection::mousePressed(int button, int state, int x, int y, double *matrix) {
    releaseIfGone();
    const bool nodeSelected = selectionActive && selectedObject != Knot::kNoSelection;
    if (state != GLUT_DOWN) {
        return;
    }
    if (button == GLUT_RIGHT_BUTTON) {
        if (nodeSelected) {
            const int was = selectedObject;
            release();
            say(output, "OBJET DESELECTIONNE");
            postRedisplay();
            tell(Event::Released, was);
        }
    } else if (button == GLUT_LEFT_BUTTON) {
        if (nodeSelected) {
            stepChain();
        } else if (matrix != nullptr && !picking) {
            selectionActive = true;
            select(x, y, matrix);
        }
    }
}

// A speed is lowered only while it exceeds its step, so it stays above zero.
void Selection::changeSpeed(float &speed, float step, bool up, const char *label) {
    if (up) {
        speed = speed + step;
    } else if (speed > step) {
        speed = speed - step;
    }
    say(output, label, speed);
    tell(Event::SpeedChanged, selectedObject);
}

void Selection::keyPressed(unsigned char key, int /*x*/, int /*y*/) {
    releaseIfGone();
    switch (key) {
    case 'T':
    case 't':
        transformation = kTranslation;
        say(output, "TRANSLATION");
        tell(Event::ModeChanged, selectedObject);
        break;
    case 'R':
    case 'r':
        transformation = kRotation;
        say(output, "ROTATION");
        tell(Event::ModeChanged, selectedObject);
        break;
    case 'H':
    case 'h':
        transformation = kScaling;
        say(output, "SCALE");
        tell(Event::ModeChanged, selectedObject);
        break;
    case '+':
    case '-': {
        const bool up = key == '+';
        if (transformation == kTranslation) {
            changeSpeed(vitesseTrans, stepTrans, up, "vitesse translation = ");
        } else if (transformation == kRotation) {
            changeSpeed(vitesseRot, stepRot, up, "vitesse rotation = ");
        } else {
            const double s = static_cast<double>(stepScale);
            const double f = up ? 1.0 + s : 1.0 - s;
            scale(f, f, f);
        }
        break;
    }
    case 'A':
    case 'a': printHelp(); break;
    case ' ':
        if (selectionActive) {
            stepChain();
        }
        break;
    default: break;
    }
}

void Selection::specialPressed(int key, int /*x*/, int /*y*/) {
    releaseIfGone();
    const auto *found = std::find_if(std::begin(kArrowKeys), std::end(kArrowKeys),
                                     [key](const ArrowKey &k) { return k.key == key; });
    if (selectedObject == Knot::kNoSelection || found == std::end(kArrowKeys)) {
        return;
    }
    const ArrowKey &k = *found;
    if (transformation == kTranslation) {
        double d[3] = {0.0, 0.0, 0.0};
        d[k.axis] = k.sign * static_cast<double>(vitesseTrans);
        translate(d[0], d[1], d[2]);
    } else if (transformation == kRotation) {
        rotate(k.turnAxis, k.turnSign * static_cast<double>(vitesseRot));
    } else {
        double f[3] = {1.0, 1.0, 1.0};
        f[k.axis] = 1.0 + k.sign * static_cast<double>(stepScale);
        scale(f[0], f[1], f[2]);
    }
}

void Selection::printHelp() {
    const char *const rule = "================================================="
                             "================================";
    say(output, rule);
    say(output, "");
    say(output, "  - Cliquez sur un objet pour le selectionner");
    say(output, "  - Cliquez \xE0 nouveau sur l'objet pour remonter son arborescence "
                "dasn la sc\xE8ne");
    say(output, "  - Cliquez avec le bouton droit pour le d\xE9"
                "selectionner");
    say(output, "");
    say(output, "  - Mouvements :");
    say(output, "      Rotation : R");
    say(output, "       * Axe X : LEFT/RIGHT");
    say(output, "       * Axe Y : UP/DOWN");
    say(output, "       * Axe Z : PAGE UP / PAGE DOWN");
    say(output, "      Translation : T");
    say(output, "       * Axe X : UP/DOWN");
    say(output, "       * Axe Y : LEFT/RIGHT");
    say(output, "       * Axe Z : PAGE UP / PAGE DOWN");
    say(output, "");
    say(output, "  - Augmenter/Diminuer le pas de d\xE9palcement : +/-");
    say(output, "");
    say(output, "  - Recapitulatif des commandes : H ");
    say(output, rule);
}
