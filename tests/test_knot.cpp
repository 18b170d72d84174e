// SPDX-License-Identifier: MIT
// Knot on a real OpenGL context: the registry, the matrices it hands out,
// update order and the drawing walk (names, placement, outlines, stacks).
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "gl_fixture.h"
#include <scenepick/SGTransform.h>

using namespace scenepick; // the host layer

using namespace testing_gl;

// A copy would carry its source's identity without owning it.
static_assert(!std::is_copy_constructible_v<Knot> && !std::is_copy_assignable_v<Knot>);

namespace {

constexpr double kPi = 3.14159265358979323846;
// Half the side of the orthographic view volume the walk tests draw into.
constexpr double kRange = 10.0;
// Feedback hands window coordinates back as floats, so positions regained from it are compared
// within this margin, in scene units of a volume 20 wide.
constexpr double kTol = 1e-3;

struct Vec3 {
    double x, y, z;
};

// Scene coordinates of a feedback vertex, undoing the view of KnotTest.
Vec3 scenePoint(const FeedbackVertex &v) {
    // Window x runs from 0 to kWindowWidth and maps to -kRange..kRange, so the middle of the
    // window is scene 0. Depth is negated because glOrtho looks down the negative z axis: a window
    // depth of 0.25 gives -(0.5 - 1) * 10 = 5, towards the viewer. This holds for a viewport that
    // fills the window, the default depth range and an identity model-view.
    return {(v.x / (kWindowWidth / 2.0) - 1.0) * kRange,
            (v.y / (kWindowHeight / 2.0) - 1.0) * kRange, -(2.0 * v.z - 1.0) * kRange};
}

double distance(const Vec3 &a, const Vec3 &b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

void expectNear(const Vec3 &got, const Vec3 &want) {
    EXPECT_NEAR(got.x, want.x, kTol);
    EXPECT_NEAR(got.y, want.y, kTol);
    EXPECT_NEAR(got.z, want.z, kTol);
}

// The matrices are column-major as OpenGL takes them, so elements 12 to 14 are the fourth column,
// the translation. The other elements are left as they are, which gives a pure translation only on
// a matrix that was the identity.
void setTranslation(Knot &k, Vec3 t) {
    k.getTranslation()[12] = t.x;
    k.getTranslation()[13] = t.y;
    k.getTranslation()[14] = t.z;
}

// Writes the upper-left 2x2 block by columns: the x axis goes to (cos a, sin a) and the y axis to
// (-sin a, cos a). With a = kPi / 2 the point (1, 0, 0) turns to (0, 1, 0), counterclockwise seen
// from positive z.
void setRotationZ(Knot &k, double a) {
    double *m = k.getRotation();
    m[0] = std::cos(a);
    m[1] = std::sin(a);
    m[4] = -std::sin(a);
    m[5] = std::cos(a);
}

void setScale(Knot &k, Vec3 s) {
    k.getScale()[0] = s.x;
    k.getScale()[5] = s.y;
    k.getScale()[10] = s.z;
}

// The diagonal of a 4x4 matrix stored in a row is at 0, 5, 10 and 15, the multiples of 5. The
// comparison is exact: a fresh matrix must hold the very values 0 and 1.
bool isIdentity(const double *m) {
    for (int i = 0; i < 16; ++i) {
        if (m[i] != ((i % 5 == 0) ? 1.0 : 0.0)) {
            return false;
        }
    }
    return true;
}

// A test node that marks where its parent's walk put it: it draws one point
// at `at` without setting a colour, logs its identity on update and on
// traversal, and returns `result` from its walk.
class Probe : public Knot {
public:
    // The kind matters to the parent's walk: a child of kind SG_GEOMETRY makes its holder put a
    // name on the selection stack.
    explicit Probe(NODE_TYPE kind = SG_NODE) { setNodeType(kind); }

    void update() override {
        if (updates != nullptr) {
            updates->push_back(getID());
        }
        // The callback is moved out and the member cleared before the call, so an update that
        // re-enters this node cannot run it again. The explicit nullptr is needed because a
        // moved-from std::function may still hold something. It runs after the node is logged and
        // before its children are reached.
        if (onUpdate) {
            auto once = std::move(onUpdate);
            onUpdate = nullptr;
            once();
        }
        // The base class carries the update down to the children; without this call the logs would
        // end at the first Probe.
        Knot::update();
    }

    int traversal(int s) override {
        if (walks != nullptr) {
            walks->push_back(getID());
        }
        // The point is drawn before Knot::traversal applies this node's own matrices, so it shows
        // the frame the parent set up. It also comes before the node's outlines and all that is
        // drawn below it, an order the colour test relies on.
        if (draws) {
            glBegin(GL_POINTS);
            glVertex3d(at.x, at.y, at.z);
            glEnd();
        }
        // The base's result is dropped in favour of `result`, so a test can have a child return
        // something other than 0 and see whether its parent passes it on.
        Knot::traversal(s);
        return result;
    }

    Vec3 at{0.0, 0.0, 0.0};
    bool draws = true;
    int result = 0;
    std::vector<int> *updates = nullptr; // Log of update calls; not owned.
    std::vector<int> *walks = nullptr;   // Log of traversal calls; not owned.
    std::function<void()> onUpdate;      // Runs once, at the next update.
};

// Keeps the drawing order, which the callers rely on when they match the n-th point or cube with
// the n-th expected value. It separates the probes' points from the outlines' line segments in one
// feedback run.
std::vector<Primitive> ofKind(const std::vector<Primitive> &prims, GLenum kind) {
    std::vector<Primitive> out;
    for (const Primitive &p : prims) {
        if (p.kind == kind) {
            out.push_back(p);
        }
    }
    return out;
}

// Centres of the wire cubes in a run of line segments, 24 to a cube; every
// segment must be a cube edge of the given length.
std::vector<Vec3> cubeCentres(const std::vector<Primitive> &lines, double edge) {
    EXPECT_EQ(lines.size() % 24, 0u) << "a partial cube";
    std::vector<Vec3> centres;
    // The bound drops an incomplete group at the end, so a count that is no multiple of 24 fails
    // the check above without reading past the vector.
    for (std::size_t first = 0; first + 24 <= lines.size(); first += 24) {
        Vec3 sum{0.0, 0.0, 0.0};
        for (std::size_t i = first; i < first + 24; ++i) {
            const Vec3 a = scenePoint(lines[i].vertices[0]);
            const Vec3 b = scenePoint(lines[i].vertices[1]);
            EXPECT_NEAR(distance(a, b), edge, kTol) << "segment " << i;
            sum = {sum.x + a.x + b.x, sum.y + a.y + b.y, sum.z + a.z + b.z};
        }
        // 24 segments have 48 endpoints. Their mean is the centre when each of the 8 corners
        // occurs equally often, as it does when six faces are drawn with four edges each: 48 / 8 =
        // 6 times.
        centres.push_back({sum.x / 48.0, sum.y / 48.0, sum.z / 48.0});
    }
    return centres;
}

// Draws into a view volume of ±kRange on every axis, so that scene
// coordinates can be read back from feedback.
class KnotTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // glOrtho multiplies the current matrix, so this relies on the base fixture leaving the
        // projection at the identity. The mode goes back to model-view because the tests'
        // glPushMatrix and glTranslated act on whichever matrix is current.
        glMatrixMode(GL_PROJECTION);
        glOrtho(-kRange, kRange, -kRange, kRange, -kRange, kRange);
        glMatrixMode(GL_MODELVIEW);
    }
};

// --- Registry -------------------------------------------------------------

// Looks itself up while its own constructor runs.
class SelfFinder : public Knot {
public:
    // The initializer runs once the Knot part is complete but before this constructor's body, so
    // it is true only if Knot's own constructor enters the node in the registry.
    SelfFinder() : foundSelf(Knot::getNode(getID()) == this) {}
    bool foundSelf;
};

TEST_F(KnotTest, IdentitiesFollowConstructionOrderAndAreNeverReused) {
    auto first = std::make_unique<Knot>();
    // Earlier tests in the same process may have used up identities, so the expected ones are
    // counted from the first node made here and not from 0.
    const int base = first->getID();
    auto second = std::make_unique<Probe>(SG_GEOMETRY);
    auto third = std::make_unique<SGTransform>();
    auto fourth = std::make_unique<SelfFinder>();
    EXPECT_EQ(second->getID(), base + 1);
    EXPECT_EQ(third->getID(), base + 2);
    EXPECT_EQ(fourth->getID(), base + 3);
    EXPECT_TRUE(fourth->foundSelf) << "not registered before the subclass constructor ran";

    // Read before the reset, since the lookup below needs the identity after its node is gone. The
    // next node must get base + 4 and not fill the gap at base + 1.
    const int gone = second->getID();
    second.reset();
    Knot fifth;
    EXPECT_EQ(fifth.getID(), base + 4) << "an identity was handed out twice";

    // The row "never issued" uses base + 5, the identity the next node would get, so no further
    // node may be constructed between `fifth` and the lookups.
    const struct {
        const char *name;
        int id;
        const Knot *expected;
    } lookups[] = {
        {"first", base, first.get()},
        {"third", base + 2, third.get()},
        {"subclass", base + 3, fourth.get()},
        {"latest", base + 4, &fifth},
        {"destroyed", gone, nullptr},
        {"never issued", base + 5, nullptr},
        {"no node", -1, nullptr},
        {"inside an outline", Knot::kInsideOutline, nullptr},
        {"largest", INT_MAX, nullptr},
    };
    for (const auto &c : lookups) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Knot::getNode(c.id), c.expected);
    }
}

TEST_F(KnotTest, RegistryServesLookupsBeforeTheFirstNodeAndAfterTheLast) {
    // Every other test's nodes are gone by now, so no node is alive here.
    EXPECT_EQ(Knot::getNode(0), nullptr);
    // Starting from -1 lets the first round accept 0 as an identity. In the second round the
    // registry has been emptied in between, and a greater identity shows that the count did not
    // start again.
    int lastId = -1;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            Knot a;
            Knot b;
            EXPECT_EQ(Knot::getNode(a.getID()), &a);
            EXPECT_EQ(Knot::getNode(b.getID()), &b);
            EXPECT_GT(a.getID(), lastId);
            lastId = b.getID();
        }
        // Both nodes have left their scope. As b was constructed right after a, lastId - 1 is the
        // identity a had.
        EXPECT_EQ(Knot::getNode(lastId), nullptr);
        EXPECT_EQ(Knot::getNode(lastId - 1), nullptr);
    }
}

TEST_F(KnotTest, DestroyedParentLeavesItsChildrenAliveRegisteredAndLinked) {
    Probe child;
    Probe grandchild;
    std::vector<int> updates;
    grandchild.updates = &updates;
    child.addChild(&grandchild);
    {
        Knot parent;
        parent.addChild(&child);
    }
    EXPECT_EQ(Knot::getNode(child.getID()), &child);
    EXPECT_EQ(Knot::getNode(grandchild.getID()), &grandchild);

    // Only the grandchild keeps a log, so its single entry shows that the link from child to
    // grandchild outlived the parent. The two points in the walk below are one from each of them.
    child.update();
    EXPECT_EQ(updates, std::vector<int>{grandchild.getID()});
    EXPECT_EQ(ofKind(feedback([&] { child.traversal(Knot::kNoSelection); }), GL_POINT_TOKEN).size(),
              2u);
}

// --- A fresh node and its matrices ---------------------------------------

TEST_F(KnotTest, FreshNodeHasIdentityMatricesNoChildrenAndLeavesModelViewMode) {
    // Set to another mode first, so that finding GL_MODELVIEW afterwards can only be the
    // constructor's doing.
    glMatrixMode(GL_PROJECTION);
    Knot node;
    EXPECT_EQ(glInt(GL_MATRIX_MODE), GL_MODELVIEW);

    EXPECT_TRUE(isIdentity(node.getTransform()));
    EXPECT_TRUE(isIdentity(node.getTranslation()));
    EXPECT_TRUE(isIdentity(node.getRotation()));
    EXPECT_TRUE(isIdentity(node.getScale()));

    // Nothing below it to draw, name or update.
    EXPECT_EQ(node.traversal(node.getID()), 0);
    // The node is itself the selected one here, yet nothing is drawn: outlines come one per child,
    // and it has none.
    EXPECT_TRUE(feedback([&] { node.traversal(node.getID()); }).empty());
    EXPECT_TRUE(selectHits([&] {
                    node.traversal(Knot::kInsideOutline);
                    EXPECT_EQ(glInt(GL_NAME_STACK_DEPTH), 0);
                }).empty());
    node.update();
}

TEST_F(KnotTest, MatrixAccessorsHandOutTheStorageTheWalkApplies) {
    Knot node;
    Probe child;
    node.addChild(&child);

    // These pointers are kept across the walks below. The write through storage[1] at the end
    // moves the child only if the storage is still the one the node draws with.
    double *const storage[] = {node.getTransform(), node.getTranslation(), node.getRotation(),
                               node.getScale()};
    EXPECT_EQ(node.getTransform(), storage[0]);
    EXPECT_EQ(node.getTranslation(), storage[1]);
    EXPECT_EQ(node.getRotation(), storage[2]);
    EXPECT_EQ(node.getScale(), storage[3]);
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            EXPECT_NE(storage[i], storage[j]) << i << " and " << j << " share storage";
        }
    }

    auto childAt = [&] {
        const auto points =
            ofKind(feedback([&] { node.traversal(Knot::kNoSelection); }), GL_POINT_TOKEN);
        EXPECT_EQ(points.size(), 1u);
        // A missing point becomes NAN, which fails every EXPECT_NEAR, instead of an access to an
        // empty vector. The child draws at its own origin, so the result is the place the node
        // gave it.
        return points.empty() ? Vec3{NAN, NAN, NAN} : scenePoint(points[0].vertices[0]);
    };
    expectNear(childAt(), {0.0, 0.0, 0.0});

    // The general matrix is the host's: the walk leaves it alone.
    node.getTransform()[12] = 5.0;
    expectNear(childAt(), {0.0, 0.0, 0.0});

    storage[1][12] = 5.0;
    expectNear(childAt(), {5.0, 0.0, 0.0});
}

// --- update ----------------------------------------------------------------

TEST_F(KnotTest, UpdateAndWalkVisitDepthFirstInAddedOrderWithRepeats) {
    std::vector<int> updates;
    std::vector<int> walks;
    Probe root, a, b, c, late;
    for (Probe *p : {&root, &a, &b, &c, &late}) {
        p->updates = &updates;
        p->walks = &walks;
    }
    root.addChild(&a);
    root.addChild(&b);
    root.addChild(&a); // listed twice
    a.addChild(&c);
    b.addChild(&c); // a second parent; a still lists it
    // Appended to the list being walked, while it is walked.
    b.onUpdate = [&] { root.addChild(&late); };

    const int r = root.getID(), ia = a.getID(), ib = b.getID(), ic = c.getID(), il = late.getID();
    // Five nodes make eight visits: a is listed twice and brings c each time, and b brings c once
    // more. `late` joins root's list while b, the second of three entries, is being updated, and
    // must still be reached in that same pass. A walk holding iterators into the list would break
    // when the append reallocates it.
    const std::vector<int> order{r, ia, ic, ib, ic, ia, ic, il};
    root.update();
    EXPECT_EQ(updates, order);

    // The callback was used up by the update, so `late` is not added again and the drawing walk
    // gives the same order.
    root.traversal(Knot::kNoSelection);
    EXPECT_EQ(walks, order);

    updates.clear();
    c.update();
    EXPECT_EQ(updates, std::vector<int>{ic}) << "a leaf's update reaches nothing below";
}

TEST_F(KnotTest, RefusedChildrenLeaveTheTreeDrawableAndUpdatable) {
    std::vector<int> updates;
    Probe a, b, c, d;
    for (Probe *p : {&a, &b, &c, &d}) {
        p->updates = &updates;
    }
    CoutCapture console;
    a.addChild(&b);
    b.addChild(&c);
    a.addChild(nullptr);
    a.addChild(&a); // itself
    b.addChild(&a); // its parent
    c.addChild(&a); // reaches a through b
    c.addChild(&b);
    // A shared node is no cycle: d is reached along two paths.
    b.addChild(&d);
    c.addChild(&d);
    EXPECT_EQ(console.text(), "") << "a refusal is silent";

    // The links kept are a to b, b to c, b to d and c to d. Depth first that reads a, b, c, d
    // below c, then d again below b. Had one of the refused links been accepted, this call would
    // recurse without end.
    a.update();
    EXPECT_EQ(updates, (std::vector<int>{a.getID(), b.getID(), c.getID(), d.getID(), d.getID()}));
    EXPECT_EQ(
        ofKind(feedback([&] { EXPECT_EQ(a.traversal(Knot::kInsideOutline), 0); }), GL_POINT_TOKEN)
            .size(),
        5u);
}

// --- Names around geometry ---------------------------------------------------

TEST_F(KnotTest, GeometryChildrenAreNamedByTheirHolderOutermostFirst) {
    struct NodeShape {
        // The nodes are built in table order and linked as they are made, so a parent must stand
        // before its children.
        int parent; // index of the parent in the case, -1 for the walked node
        NODE_TYPE kind;
        bool draws;
    };
    const struct {
        const char *name;
        std::vector<NodeShape> nodes;
        // OpenGL writes a hit record when the name stack changes after something was drawn, not
        // once per primitive. Three points drawn under an empty stack therefore give one record
        // without names, written {{}}, and a point drawn after a name is popped gets a record of
        // its own.
        std::vector<std::vector<int>> hits; // names of each record, as node indices
        int outlined = -1;                  // index of the node to outline, -1 for none
    } cases[] = {
        {"holder's identity, not the geometry's",
         {{-1, SG_ROOT, false}, {0, SG_TRANSFORM, false}, {1, SG_GEOMETRY, true}},
         {{1}}},
        {"geometry right under the walked node",
         {{-1, SG_NODE, false}, {0, SG_GEOMETRY, true}},
         {{0}}},
        {"nested geometry, outermost first",
         {{-1, SG_ROOT, false},
          {0, SG_NODE, false},
          {1, SG_GEOMETRY, true},
          {2, SG_GEOMETRY, true}},
         {{1}, {1, 2}}},
        {"one geometry and one transform child push one name",
         {{-1, SG_NODE, false}, {0, SG_GEOMETRY, true}, {0, SG_TRANSFORM, true}},
         {{0}, {}}},
        {"plain, transform and root children get none",
         {{-1, SG_NODE, false}, {0, SG_NODE, true}, {0, SG_TRANSFORM, true}, {0, SG_ROOT, true}},
         {{}}},
        {"only holders of geometry are on the path",
         {{-1, SG_NODE, false},
          {0, SG_GEOMETRY, true},
          {1, SG_TRANSFORM, true},
          {2, SG_GEOMETRY, true}},
         {{0}, {0, 2}}},
        // A hit on the outline of a geometry child reports what the geometry would.
        {"outline of a geometry child inside its name",
         {{-1, SG_NODE, false}, {0, SG_NODE, false}, {1, SG_GEOMETRY, false}},
         {{1}},
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Probe>> nodes;
        for (const NodeShape &shape : c.nodes) {
            nodes.push_back(std::make_unique<Probe>(shape.kind));
            nodes.back()->draws = shape.draws;
            if (shape.parent >= 0) {
                nodes[static_cast<std::size_t>(shape.parent)]->addChild(nodes.back().get());
            }
        }
        std::vector<std::vector<GLuint>> expected;
        for (const auto &record : c.hits) {
            expected.emplace_back();
            for (int index : record) {
                expected.back().push_back(
                    static_cast<GLuint>(nodes[static_cast<std::size_t>(index)]->getID()));
            }
        }
        std::vector<std::vector<GLuint>> got;
        // Identities exist only once the nodes are built, so the table names the outlined node by
        // index and it is turned into an identity here.
        const int s = c.outlined < 0 ? -1 : nodes[static_cast<std::size_t>(c.outlined)]->getID();
        for (const Hit &hit : selectHits([&] { nodes[0]->traversal(s); })) {
            got.push_back(hit.names);
        }
        EXPECT_EQ(got, expected);
    }
}

// --- Placement ---------------------------------------------------------------

TEST_F(KnotTest, ChildrenArePlacedByTranslationTimesRotationTimesScale) {
    // The values are chosen so that another order gives another point. In "all three", (1, 1, 0)
    // is scaled to (2, 3, 0), turned to (-3, 2, 0) and moved by (1, 2, 0.5) to (-2, 4, 0.5). In
    // the first case, translating before scaling would give 4 and not 3.
    const struct {
        const char *name;
        Vec3 entry; // translation already on the model-view when the walk starts
        Vec3 t;
        double angleZ;
        Vec3 s;
        Vec3 point;
        Vec3 expected;
    } cases[] = {
        {"scale before translation", {0, 0, 0}, {1, 0, 0}, 0.0, {2, 2, 2}, {1, 0, 0}, {3, 0, 0}},
        {"rotation before translation",
         {0, 0, 0},
         {1, 0, 0},
         kPi / 2,
         {1, 1, 1},
         {1, 0, 0},
         {1, 1, 0}},
        {"scale before rotation", {0, 0, 0}, {0, 0, 0}, kPi / 2, {2, 1, 1}, {1, 0, 0}, {0, 2, 0}},
        {"all three", {0, 0, 0}, {1, 2, 0.5}, kPi / 2, {2, 3, 1}, {1, 1, 0}, {-2, 4, 0.5}},
        {"inside the frame the node is placed in",
         {0, -5, 0},
         {1, 0, 0},
         0.0,
         {2, 2, 2},
         {1, 0, 0},
         {3, -5, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Knot node;
        Probe child;
        child.at = c.point;
        node.addChild(&child);
        setTranslation(node, c.t);
        setRotationZ(node, c.angleZ);
        setScale(node, c.s);

        const auto points = ofKind(feedback([&] {
                                       // The push and pop keep the entry translation from adding
                                       // up over the cases.
                                       glPushMatrix();
                                       glTranslated(c.entry.x, c.entry.y, c.entry.z);
                                       node.traversal(Knot::kNoSelection);
                                       glPopMatrix();
                                   }),
                                   GL_POINT_TOKEN);
        ASSERT_EQ(points.size(), 1u);
        expectNear(scenePoint(points[0].vertices[0]), c.expected);
    }
}

// --- Outlines ----------------------------------------------------------------

// root ─┬─ a (-4,0) ─┬─ a1
//       │            ├─ a2 (0,3) ── a2a
//       │            └─ a3
//       └─ b (4,0) ──┬─ b1
//                    └─ b2
// A node's cubes are centred where its translation puts its children, so
// each centre tells which node drew the cube.
struct OutlineScene {
    Probe root, a, a1, a2, a2a, a3, b, b1, b2;
    OutlineScene() {
        root.addChild(&a);
        root.addChild(&b);
        a.addChild(&a1);
        a.addChild(&a2);
        a.addChild(&a3);
        a2.addChild(&a2a);
        b.addChild(&b1);
        b.addChild(&b2);
        setTranslation(a, {-4, 0, 0});
        setTranslation(a2, {0, 3, 0});
        setTranslation(b, {4, 0, 0});
    }
};

TEST_F(KnotTest, OutlinesAreWhiteCubesOnePerChildThroughoutTheSelectedSubtree) {
    const Vec3 atRoot{0, 0, 0}, atA{-4, 0, 0}, atA2{-4, 3, 0}, atB{4, 0, 0};
    // A node draws the cube for a child just before it walks that child, in its own frame. So
    // root's cube for a comes first, then a's cubes for a1 and a2, a2's for a2a, a's for a3,
    // root's for b and b's two: eight cubes for eight children.
    const std::vector<Vec3> everything{atRoot, atA, atA, atA2, atA, atRoot, atB, atB};
    const struct {
        const char *name;
        // A function and not an identity, because each case builds a new scene whose nodes have
        // new identities.
        int (*selected)(const OutlineScene &);
        std::vector<Vec3> cubes; // centres, in drawing order
    } cases[] = {
        {"nothing selected", [](const OutlineScene &) { return -1; }, {}},
        {"childless node", [](const OutlineScene &s) { return s.a1.getID(); }, {}},
        {"identity no node bears", [](const OutlineScene &) { return INT_MAX; }, {}},
        {"three children, one cube each, and the subtree below",
         [](const OutlineScene &s) { return s.a.getID(); },
         {atA, atA, atA2, atA}},
        {"inner node", [](const OutlineScene &s) { return s.a2.getID(); }, {atA2}},
        {"sibling subtree only", [](const OutlineScene &s) { return s.b.getID(); }, {atB, atB}},
        {"root", [](const OutlineScene &s) { return s.root.getID(); }, everything},
        {"inside an outline from the start",
         [](const OutlineScene &) { return Knot::kInsideOutline; }, everything},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OutlineScene scene;
        const auto prims = feedback([&] { scene.root.traversal(c.selected(scene)); });
        const auto lines = ofKind(prims, GL_LINE_TOKEN);
        // Both counts come from the same run, so they are equal only if every segment drawn is
        // white.
        EXPECT_EQ(whiteLines(prims).size(), lines.size()) << "an outline that is not white";
        // Stops the test on a wrong count, as the loop below indexes c.cubes by the centres found.
        // The root case expects 24 * 8 = 192 segments.
        ASSERT_EQ(lines.size(), 24 * c.cubes.size());
        const auto centres = cubeCentres(lines, 1.1);
        for (std::size_t i = 0; i < centres.size(); ++i) {
            SCOPED_TRACE(i);
            expectNear(centres[i], c.cubes[i]);
        }
    }
}

TEST_F(KnotTest, OutlineMovesTurnsAndScalesWithTheNode) {
    Knot node;
    Probe child;
    node.addChild(&child);
    setTranslation(node, {2, 1, 0});
    setRotationZ(node, kPi / 4);
    setScale(node, {2, 2, 2});

    const auto lines = ofKind(feedback([&] {
                                  glPushMatrix();
                                  glTranslated(0, -3, 0);
                                  node.traversal(node.getID());
                                  glPopMatrix();
                              }),
                              GL_LINE_TOKEN);
    ASSERT_EQ(lines.size(), 24u);
    // The edge is the 1.1 of an unscaled outline times the node's scale of 2. The centre expected
    // next is the entry translation plus the node's own: (0, -3) + (2, 1) = (2, -2).
    const auto centres = cubeCentres(lines, 2.2);
    ASSERT_EQ(centres.size(), 1u);
    expectNear(centres[0], {2, -2, 0});
    // Turned by 45 degrees about z, the cube reaches half its face diagonal
    // along x instead of half its edge.
    double reach = 0.0;
    for (const Primitive &p : lines) {
        for (const FeedbackVertex &v : p.vertices) {
            reach = std::max(reach, std::abs(scenePoint(v).x - 2.0));
        }
    }
    // Here 1.1 is half of the scaled edge of 2.2, so the reach is about 1.556; a cube that was not
    // turned would reach 1.1.
    EXPECT_NEAR(reach, 1.1 * std::sqrt(2.0), kTol);
}

TEST_F(KnotTest, GeometryThatSetsNoColourIsDrawnWhiteOnceAnOutlineIsDrawn) {
    Probe root;
    Probe holder;
    Probe geometry(SG_GEOMETRY);
    root.addChild(&holder);
    holder.addChild(&geometry);

    // Each Probe draws its point before its own outlines. With the holder selected, root's and the
    // holder's points are still black and the cube drawn for the geometry turns only the last one
    // white. With root selected, the cube around the holder already whitens the holder's point.
    const struct {
        const char *name;
        int selected;
        std::vector<float> shades; // grey level of each point: root, holder, geometry
    } cases[] = {
        {"nothing selected", -1, {0.0f, 0.0f, 0.0f}},
        {"holder selected", holder.getID(), {0.0f, 0.0f, 1.0f}},
        {"root selected", root.getID(), {0.0f, 1.0f, 1.0f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, as the walk before may have left white as the current colour.
        glColor3f(0.0f, 0.0f, 0.0f);
        const auto points = ofKind(feedback([&] { root.traversal(c.selected); }), GL_POINT_TOKEN);
        ASSERT_EQ(points.size(), c.shades.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            const FeedbackVertex &v = points[i].vertices[0];
            EXPECT_EQ(v.r, c.shades[i]) << "point " << i;
            EXPECT_EQ(v.g, c.shades[i]) << "point " << i;
            EXPECT_EQ(v.b, c.shades[i]) << "point " << i;
        }
        // The walk does not restore the colour it found.
        std::array<GLfloat, 4> colour{};
        glGetFloatv(GL_CURRENT_COLOR, colour.data());
        EXPECT_EQ(colour[0], c.shades.back());
    }
}

// --- Stacks and result -----------------------------------------------------

TEST_F(KnotTest, WalkLeavesBothStacksAsDeepAsItFoundThemAndReturnsZero) {
    Probe root(SG_ROOT);
    Probe holder;
    Probe geometry(SG_GEOMETRY);
    Probe inner(SG_GEOMETRY);
    Probe transform(SG_TRANSFORM);
    Probe leaf(SG_GEOMETRY);
    root.addChild(&holder);
    holder.addChild(&geometry);
    geometry.addChild(&inner);
    root.addChild(&transform);
    transform.addChild(&leaf);
    // Values other than 0, of both signs, would show in root's result if the walk returned, added
    // up or combined what its children return.
    geometry.result = 7; // what a child returns is ignored
    transform.result = -3;

    const int selections[] = {Knot::kNoSelection, Knot::kInsideOutline, holder.getID(),
                              inner.getID()};
    for (int s : selections) {
        SCOPED_TRACE(s);
        glPushMatrix();
        EXPECT_EQ(root.traversal(s), 0);
        // The stack starts at a depth of 1 and the push above makes it 2. Reading it before the
        // pop shows an extra push or pop in the walk itself.
        EXPECT_EQ(glInt(GL_MODELVIEW_STACK_DEPTH), 2) << "render mode";
        glPopMatrix();

        const auto hits = selectHits([&] {
            glPushMatrix();
            // The walk starts below a name of the caller's own, so a depth of 1 afterwards means
            // that it took off just the names it had put on.
            glPushName(99);
            EXPECT_EQ(root.traversal(s), 0);
            EXPECT_EQ(glInt(GL_MODELVIEW_STACK_DEPTH), 2) << "selection mode";
            EXPECT_EQ(glInt(GL_NAME_STACK_DEPTH), 1);
            glPopName();
            glPopMatrix();
        });
        // Makes sure the walk drew something in selection mode, so that the depths were not
        // compared around a walk that did nothing.
        EXPECT_FALSE(hits.empty());
    }
}

} // namespace
