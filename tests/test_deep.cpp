// SPDX-License-Identifier: MIT
// Trees far deeper than OpenGL's model-view stack (32) and name stack (64),
// and a node with very many children: drawn in place, picked without an
// OpenGL error, and both stacks left as deep as the walk found them. Trees
// deeper than Knot::kMaxDepth: the walk and the update stop there, and their
// own frames at the limit take the share of the stack that knot.h states.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>

#include "console_texts.h"
#include "gl_fixture.h"
#include "selection_model.h"
#include <scenepick/Geometry.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Selection.h>

using namespace scenepick; // the host layer

using namespace testing_gl;

namespace {

// Draws one point at its origin before and after its children, each time
// inside `borrowed` matrices of its own: the room the walk leaves to an
// override is two.
class Marker : public Knot {
public:
    Marker() { setNodeType(SG_GEOMETRY); }
    static inline int borrowed = 2;
    int traversal(int s) override {
        point();
        Knot::traversal(s);
        point();
        return 0;
    }

private:
    static void point() {
        for (int i = 0; i < borrowed; ++i) {
            glPushMatrix();
        }
        glBegin(GL_POINTS);
        glVertex3f(0.0f, 0.0f, 0.0f);
        glEnd();
        for (int i = 0; i < borrowed; ++i) {
            glPopMatrix();
        }
    }
};

struct Point {
    double x, y, z; // window coordinates, identity projection
};

// holders[0] -> markers[0] -> holders[1] -> markers[1] -> ...: every holder
// is named while its marker is drawn, so there is one name per two levels.
// Each holder moves and turns a little, so the markers trace an arc whose
// every point says whether its level was placed right.
struct Chain {
    static constexpr double kStep = 0.0025;   // along the holder's x
    static constexpr double kDepth = -0.0015; // deeper is nearer
    static constexpr double kTurn = 0.003;    // radians about z

    explicit Chain(int pairs) {
        for (int k = 0; k < pairs; ++k) {
            nodes.push_back(std::make_unique<SGTransform>());
            holders.push_back(nodes.back().get());
            nodes.push_back(std::make_unique<Marker>());
            markers.push_back(nodes.back().get());
            holders[k]->addChild(markers[k]);
            if (k > 0) {
                markers[k - 1]->addChild(holders[k]);
            }
            double *t = holders[k]->getTranslation();
            t[12] = kStep;
            t[14] = kDepth;
            double *r = holders[k]->getRotation();
            r[0] = r[5] = std::cos(kTurn);
            r[1] = std::sin(kTurn);
            r[4] = -std::sin(kTurn);
        }
    }

    // Where marker k lands, computed on the CPU in double precision.
    Point expected(int k) const {
        double x = 0.0, y = 0.0, z = 0.0, angle = 0.0;
        for (int j = 0; j <= k; ++j) {
            x += kStep * std::cos(angle);
            y += kStep * std::sin(angle);
            z += kDepth;
            angle += kTurn;
        }
        return {(x + 1.0) * kWindowWidth / 2.0, (y + 1.0) * kWindowHeight / 2.0, (z + 1.0) / 2.0};
    }

    Knot *root() const { return holders.front(); }
    int size() const { return static_cast<int>(markers.size()); }

    std::vector<std::unique_ptr<Knot>> nodes;
    std::vector<Knot *> holders;
    std::vector<Knot *> markers;
};

// Narrows the projection to a w x h pixel region around window point p.
void pickAround(const Point &p, double w, double h) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPickMatrix(p.x, p.y, w, h, viewport);
    glMatrixMode(GL_MODELVIEW);
}

// The names a hit on marker k carries when the walk starts over `start`
// names of the host's, by the rule knot.h documents: push while two short of
// the limit, then let the top slot follow the innermost holder.
std::vector<GLuint> namesAt(const Chain &chain, int k, const std::vector<GLuint> &start) {
    const auto room = static_cast<std::size_t>(glInt(GL_MAX_NAME_STACK_DEPTH) - 2);
    std::vector<GLuint> names = start;
    for (int j = 0; j <= k; ++j) {
        const auto id = static_cast<GLuint>(chain.holders[j]->getID());
        if (names.size() < room) {
            names.push_back(id);
        } else if (names.size() > start.size()) {
            names.back() = id;
        }
    }
    return names;
}

class DeepTest : public GLTest {};

TEST_F(DeepTest, ThousandLevelChainDrawsAndNamesEveryLevelFromAnyStartingDepth) {
    const Chain chain(500); // 1,000 nested nodes
    ASSERT_EQ(glInt(GL_MAX_MODELVIEW_STACK_DEPTH), 32);
    ASSERT_EQ(glInt(GL_MAX_NAME_STACK_DEPTH), 64);

    // How many matrices and names the host already holds when it starts the
    // walk: none, some, just at the room the walk keeps, past it, full. Past
    // the room the host has taken what overrides may borrow, so they borrow
    // less.
    const struct {
        const char *name;
        int matrices;
        int names;
        int borrowed;
    } cases[] = {
        {"empty stacks", 0, 0, 2},        {"half full", 15, 30, 2}, {"at the room", 29, 62, 2},
        {"one past the room", 30, 63, 1}, {"full", 31, 64, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Marker::borrowed = c.borrowed;
        for (int i = 0; i < c.matrices; ++i) {
            glPushMatrix();
        }
        const GLint matricesBefore = glInt(GL_MODELVIEW_STACK_DEPTH);

        const auto prims = feedback([&] { chain.root()->traversal(Knot::kNoSelection); });
        EXPECT_NO_GL_ERROR();
        EXPECT_EQ(glInt(GL_MODELVIEW_STACK_DEPTH), matricesBefore);
        // Each marker draws twice: levels 0..n-1 on the way down, n-1..0 on
        // the way back up, where a matrix restored wrong would show.
        ASSERT_EQ(prims.size(), static_cast<std::size_t>(2 * chain.size()));
        for (int k = 0; k < chain.size(); ++k) {
            const FeedbackVertex &down = prims[static_cast<std::size_t>(k)].vertices.at(0);
            const FeedbackVertex &up =
                prims[static_cast<std::size_t>(2 * chain.size() - 1 - k)].vertices.at(0);
            const Point want = chain.expected(k);
            ASSERT_NEAR(down.x, want.x, 0.05) << "level " << k;
            ASSERT_NEAR(down.y, want.y, 0.05) << "level " << k;
            ASSERT_NEAR(down.z, want.z, 1e-4) << "level " << k;
            ASSERT_EQ(up.x, down.x) << "level " << k;
            ASSERT_EQ(up.y, down.y) << "level " << k;
            ASSERT_EQ(up.z, down.z) << "level " << k;
        }

        // Pick around the deepest marker, which is also the nearest.
        const int deepest = chain.size() - 1;
        std::vector<GLuint> hostNames;
        for (int i = 0; i < c.names; ++i) {
            hostNames.push_back(static_cast<GLuint>(100000 + i));
        }
        GLint namesBefore = -1;
        GLint namesAfter = -1;
        pickAround(chain.expected(deepest), 1.0, 1.0);
        const auto hits = selectHits([&] {
            for (GLuint n : hostNames) {
                glPushName(n);
            }
            namesBefore = glInt(GL_NAME_STACK_DEPTH);
            chain.root()->traversal(Knot::kNoSelection);
            namesAfter = glInt(GL_NAME_STACK_DEPTH);
        });
        EXPECT_NO_GL_ERROR();
        EXPECT_EQ(namesAfter, namesBefore);
        EXPECT_EQ(glInt(GL_MODELVIEW_STACK_DEPTH), matricesBefore);
        ASSERT_FALSE(hits.empty());
        const Hit *nearest = &hits.front();
        for (const Hit &h : hits) {
            if (h.minDepth < nearest->minDepth) {
                nearest = &h;
            }
        }
        EXPECT_EQ(nearest->names, namesAt(chain, deepest, hostNames));

        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        for (int i = 0; i < c.matrices; ++i) {
            glPopMatrix();
        }
    }
}

// Past the name stack's room the walk replaces its top name, and the chain
// was the record's 62 names: the holders between the 61st and the deepest
// could never be selected.
TEST_F(DeepTest, PickPastTheNameLimitRecordsEveryHolderOfThePathInTheChain) {
    const struct {
        const char *name;
        int pairs;     // Holders of the chain, each one name.
        int hostNames; // Names the camera pushes before the walk.
        int instance;  // -1: the chain hangs from the root; 0 or 1: it is shared
                       // by two named parents, and the pick meets this one's copy.
    } cases[] = {
        {"short of the room", 30, 0, -1},
        {"at the room, nothing replaced", 62, 0, -1},
        {"one past the room", 63, 0, -1},
        {"a hundred holders", 100, 0, -1},
        {"500 holders, 1,000 levels", 500, 0, -1},
        {"over five names of the host's", 100, 5, -1},
        {"shared, the copy under the parent added first", 100, 0, 0},
        {"shared, the copy under the parent added last", 100, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Chain chain(c.pairs);
        // Each parent names the chain through a geometry node between them;
        // the second parent's copy is drawn 100 pixels to the right.
        Knot top;
        Knot parents[2];
        Marker between[2];
        Knot *drawn = chain.root();
        if (c.instance >= 0) {
            for (int k = 0; k < 2; ++k) {
                top.addChild(&parents[k]);
                parents[k].addChild(&between[k]);
                between[k].addChild(chain.root());
            }
            parents[1].getTranslation()[12] = 0.5;
            drawn = &top;
        }
        std::vector<GLuint> hostNames;
        for (int i = 0; i < c.hostNames; ++i) {
            hostNames.push_back(static_cast<GLuint>(100000 + i));
        }
        TestCamera camera;
        camera.root = drawn;
        camera.before = [&hostNames] {
            for (GLuint n : hostNames) {
                glPushName(n);
            }
        };
        Camera::setCurrentWindow(&camera);

        // Innermost first: every holder, the parent whose copy was met, the
        // host's names.
        const int deepest = chain.size() - 1;
        std::vector<int> path;
        for (int k = deepest; k >= 0; --k) {
            path.push_back(chain.holders[k]->getID());
        }
        if (c.instance >= 0) {
            path.push_back(parents[c.instance].getID());
        }
        for (auto n = hostNames.rbegin(); n != hostNames.rend(); ++n) {
            path.push_back(static_cast<int>(*n));
        }

        Point p = chain.expected(deepest);
        if (c.instance == 1) {
            p.x += 0.5 * kWindowWidth / 2.0;
        }
        const int x = static_cast<int>(std::lround(p.x));
        const int y = kWindowHeight - static_cast<int>(std::lround(p.y));
        const expected::Truth t =
            expected::truthPick(camera, x, y, 1.0, 1.0, camera.getProjection());
        const Hit *chosen = nullptr;
        const std::string records = expected::recordsReport(t, chosen);
        ASSERT_NE(chosen, nullptr);
        ASSERT_EQ(chosen->names.size(),
                  std::min<std::size_t>(path.size(), glInt(GL_MAX_NAME_STACK_DEPTH) - 2));

        Selection selection;
        selection.setSelectRegion(1.0, 1.0);
        {
            CoutCapture capture;
            selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, camera.getProjection());
            // The report gives the names OpenGL recorded.
            EXPECT_EQ(capture.text(), console::pickHeader(x, y) + console::hitCount(t.hits) +
                                          records + console::selectedLine(path.front()));
        }
        EXPECT_NO_GL_ERROR();
        ASSERT_EQ(selection.getSelectedObject(), path.front());
        EXPECT_EQ(selection.getChain(), path);
        EXPECT_EQ(selection.pickAt(x, y, camera.getProjection()), path);
        {
            Selection fresh;
            fresh.setSelectRegion(1.0, 1.0);
            EXPECT_EQ(fresh.pickAt(x, y, camera.getProjection()), path);
        }

        // Each further click climbs one node, passing over the host's names,
        // which no node bears, and after the outermost starts again at the
        // deepest.
        std::vector<int> nodes;
        std::copy_if(path.begin(), path.end(), std::back_inserter(nodes),
                     [](int id) { return Knot::getNode(id) != nullptr; });
        for (std::size_t step = 1; step <= nodes.size(); ++step) {
            CoutCapture capture;
            selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 0, camera.getProjection());
            const int want = nodes[step % nodes.size()];
            if (capture.text() != console::selectedLine(want)) {
                ADD_FAILURE() << "step " << step << " printed " << capture.text() << "instead of "
                              << console::selectedLine(want);
                break;
            }
        }
        EXPECT_NO_GL_ERROR();
        Camera::setCurrentWindow(nullptr);
    }
}

// GLUT's shapes at the bottom of a deep chain must fit into the room the
// walk leaves free, in both render and selection mode.
TEST_F(DeepTest, GlutShapesFitBelowADeepChain) {
    std::vector<std::unique_ptr<Knot>> nodes;
    Knot *bottom = nullptr;
    for (int k = 0; k < 100; ++k) {
        nodes.push_back(std::make_unique<SGTransform>());
        if (bottom != nullptr) {
            bottom->addChild(nodes.back().get());
        }
        bottom = nodes.back().get();
        bottom->getScale()[0] = bottom->getScale()[5] = bottom->getScale()[10] = 0.99;
    }
    const Colour grey{0.5f, 0.5f, 0.5f};
    SGCube cube(0.2, grey);
    SGSphere sphere(0.2, grey);
    SGCone cone(0.2, 0.3, grey);
    SGTorus torus(0.05, 0.2, grey);
    SGTeapot teapot(0.2, grey);
    for (Knot *shape : std::initializer_list<Knot *>{&cube, &sphere, &cone, &torus, &teapot}) {
        bottom->addChild(shape);
    }
    Knot *root = nodes.front().get();

    const auto prims = feedback([&] { root->traversal(root->getID()); });
    EXPECT_NO_GL_ERROR();
    EXPECT_FALSE(prims.empty());
    const auto hits = selectHits([&] { root->traversal(Knot::kNoSelection); });
    EXPECT_NO_GL_ERROR();
    ASSERT_EQ(hits.size(), 5u);
    for (const Hit &h : hits) {
        ASSERT_FALSE(h.names.empty());
        EXPECT_EQ(h.names.back(), static_cast<GLuint>(bottom->getID()));
    }
}

// Draws one point at a window position of its own.
class Dot : public Knot {
public:
    Dot(int wx, int wy) : x(2.0f * wx / kWindowWidth - 1.0f), y(2.0f * wy / kWindowHeight - 1.0f) {
        setNodeType(SG_GEOMETRY);
    }
    int traversal(int s) override {
        glBegin(GL_POINTS);
        glVertex3f(x, y, 0.0f);
        glEnd();
        return Knot::traversal(s);
    }

private:
    float x, y;
};

TEST_F(DeepTest, NodeWithHundredThousandChildrenDrawsAndPicks) {
    constexpr int kChildren = 100000;
    Knot holder;
    std::vector<std::unique_ptr<Dot>> dots;
    dots.reserve(kChildren);
    for (int i = 0; i < kChildren; ++i) {
        dots.push_back(std::make_unique<Dot>(i % kWindowWidth, i / kWindowWidth));
        holder.addChild(dots.back().get());
    }

    const auto prims = feedback([&] { holder.traversal(Knot::kNoSelection); });
    EXPECT_NO_GL_ERROR();
    ASSERT_EQ(prims.size(), static_cast<std::size_t>(kChildren));
    for (int i : {0, 401, kChildren - 1}) {
        EXPECT_NEAR(prims[static_cast<std::size_t>(i)].vertices[0].x, i % kWindowWidth, 1e-3);
        EXPECT_NEAR(prims[static_cast<std::size_t>(i)].vertices[0].y, i / kWindowWidth, 1e-3);
    }

    // A one-pixel pick centred on one dot meets that dot alone.
    TestCamera camera;
    camera.root = &holder;
    Camera::setCurrentWindow(&camera);
    Selection selection;
    selection.setSelectRegion(1.0, 1.0);
    CoutCapture capture;
    const int target = 123 * kWindowWidth + 77;
    selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, target % kWindowWidth,
                           kWindowHeight - target / kWindowWidth, camera.getProjection());
    EXPECT_NO_GL_ERROR();
    EXPECT_EQ(selection.getSelectedObject(), holder.getID());
    EXPECT_NE(capture.text().find(console::hitCount(1)), std::string::npos) << capture.text();
    Camera::setCurrentWindow(nullptr);
}

// Counts the levels a walk and an update reach, and keeps the lowest stack
// address its override saw.
struct Reach {
    long walked = 0;
    long updated = 0;
    std::uintptr_t lowest = UINTPTR_MAX;
};

// A plain node, or with `draws` a geometry node that draws a quad from a
// vertex array (as a host's shapes do) and then its children.
class Level : public Knot {
public:
    Level(Reach &reach, bool draws) : reach(reach), draws(draws) {
        if (draws) {
            setNodeType(SG_GEOMETRY);
        }
    }
    int traversal(int s) override {
        ++reach.walked;
        note();
        if (draws) {
            const float corners[] = {-0.5f, -0.5f, 0.0f, 0.5f,  -0.5f, 0.0f,
                                     0.5f,  0.5f,  0.0f, -0.5f, 0.5f,  0.0f};
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, corners);
            glDrawArrays(GL_QUADS, 0, 4);
            glDisableClientState(GL_VERTEX_ARRAY);
        }
        return Knot::traversal(s);
    }
    void update() override {
        ++reach.updated;
        note();
        Knot::update();
    }

private:
    void note() {
        const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        reach.lowest = std::min(reach.lowest, here);
    }
    Reach &reach;
    bool draws;
};

// A chain of `levels` nodes below a plain root, built bottom up, as a host
// assembling a scene from its leaves would; alternate levels draw.
struct DeepChain {
    DeepChain(int levels, Reach &reach) {
        nodes.reserve(static_cast<std::size_t>(levels));
        Knot *below = nullptr;
        for (int k = levels; k >= 1; --k) {
            nodes.push_back(std::make_unique<Level>(reach, k % 2 == 0));
            if (below != nullptr) {
                nodes.back()->addChild(below);
            }
            below = nodes.back().get();
        }
        root.addChild(below);
    }
    Knot root;
    std::vector<std::unique_ptr<Knot>> nodes;
};

// Chains of 20,000 transform and quad pairs, 50,000 plain nodes (drawing)
// and 500,000 (update) overflowed the call stack.
TEST_F(DeepTest, WalkAndUpdateGoNoDeeperThanTheLimit) {
    constexpr int kLimit = Knot::kMaxDepth;
    const struct {
        const char *name;
        int levels;
    } cases[] = {
        {"one short of the limit", kLimit - 1},
        {"at the limit", kLimit},
        {"one past the limit", kLimit + 1},
        {"six times the limit", 6 * kLimit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Reach reach;
        DeepChain chain(c.levels, reach);
        const long reached = std::min(c.levels, kLimit);

        chain.root.update();
        EXPECT_EQ(reach.updated, reached);

        // The deepest level drawn is the last quad: all of them in render
        // mode, outlined (a cube per level), and in selection mode.
        reach.walked = 0;
        EXPECT_EQ(chain.root.traversal(chain.root.getID()), 0);
        EXPECT_EQ(reach.walked, reached);
        EXPECT_NO_GL_ERROR();
        // Every quad is a hit of its own, far more than a buffer holds: only
        // the walk matters here.
        reach.walked = 0;
        std::vector<GLuint> hits(1024);
        glSelectBuffer(static_cast<GLsizei>(hits.size()), hits.data());
        glRenderMode(GL_SELECT);
        glInitNames();
        chain.root.traversal(Knot::kNoSelection);
        EXPECT_EQ(glInt(GL_NAME_STACK_DEPTH), 0);
        glRenderMode(GL_RENDER);
        EXPECT_EQ(reach.walked, reached);
        EXPECT_NO_GL_ERROR();
        EXPECT_EQ(glInt(GL_MODELVIEW_STACK_DEPTH), 1);

        // Nodes the limit cut off are still there: walked from a node nearer
        // to them, they are drawn.
        if (c.levels > kLimit) {
            reach.walked = 0;
            chain.nodes[static_cast<std::size_t>(c.levels - kLimit - 1)]->traversal(
                Knot::kNoSelection);
            EXPECT_EQ(reach.walked, 1 + std::min(kLimit, c.levels - kLimit - 1));
        }
    }
}

// The base operations' own frames at the limit, between the caller and a
// leaf at the deepest level, take less than a quarter of the default 8 MiB
// stack, also under AddressSanitizer, whose frames are larger: the rest is
// left to overrides' frames and to what OpenGL needs at the bottom.
TEST_F(DeepTest, BaseFramesAtTheLimitTakeLessThanAQuarterOfTheDefaultStack) {
    constexpr std::uintptr_t kQuarterStack = 2u << 20;
    Reach reach;
    std::vector<std::unique_ptr<Knot>> nodes;
    nodes.push_back(std::make_unique<Level>(reach, true)); // the leaf
    for (int k = 1; k < Knot::kMaxDepth; ++k) {
        nodes.push_back(std::make_unique<Knot>());
        nodes.back()->addChild(nodes[nodes.size() - 2].get());
    }
    Knot root;
    root.addChild(nodes.back().get());
    const auto top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));

    root.traversal(root.getID());
    ASSERT_EQ(reach.walked, 1) << "the leaf sits at the deepest level drawn";
    const std::uintptr_t walk = top - reach.lowest;
    reach.lowest = UINTPTR_MAX;
    root.update();
    ASSERT_EQ(reach.updated, 1);
    const std::uintptr_t update = top - reach.lowest;
    std::printf("base frames over %d levels: walk %zu bytes, update %zu bytes\n", Knot::kMaxDepth,
                static_cast<std::size_t>(walk), static_cast<std::size_t>(update));
    EXPECT_LT(walk, kQuarterStack);
    EXPECT_LT(update, kQuarterStack);
    EXPECT_NO_GL_ERROR();
}

// Building bottom up searched the new child's whole subtree on every
// addChild (20,000 levels took 31 s). The search now runs only when the
// parent is itself somebody's child; cycles are still refused however the
// tree was built.
TEST_F(DeepTest, CyclesAreRefusedHoweverTheTreeWasBuilt) {
    struct Edge {
        int parent, child;
    };
    const struct {
        const char *name;
        std::vector<Edge> built;
        Edge tried;
        bool accepted;
        long updates; // update calls reached from node 0 afterwards
    } cases[] = {
        {"a node as its own child", {}, {0, 0}, false, 1},
        {"a root given to its child", {{0, 1}}, {1, 0}, false, 2},
        {"a root given to its grandchild, built bottom up", {{1, 2}, {0, 1}}, {2, 0}, false, 3},
        {"an ancestor given to a deep node", {{0, 1}, {1, 2}, {2, 3}}, {3, 1}, false, 4},
        {"through the first of two parents", {{0, 2}, {1, 2}}, {2, 0}, false, 2},
        {"a root adopting a subtree built bottom up", {{2, 3}, {1, 2}}, {0, 1}, true, 4},
        {"a diamond", {{0, 1}, {0, 2}, {1, 3}}, {2, 3}, true, 5},
        {"a shared subtree under a deeper node", {{0, 1}, {1, 2}, {0, 3}}, {2, 3}, true, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Reach reach;
        std::vector<std::unique_ptr<Level>> nodes;
        for (int k = 0; k < 4; ++k) {
            nodes.push_back(std::make_unique<Level>(reach, false));
        }
        for (const Edge &e : c.built) {
            nodes[static_cast<std::size_t>(e.parent)]->addChild(
                nodes[static_cast<std::size_t>(e.child)].get());
        }
        nodes[static_cast<std::size_t>(c.tried.parent)]->addChild(
            nodes[static_cast<std::size_t>(c.tried.child)].get());
        nodes[0]->update();
        EXPECT_EQ(reach.updated, c.updates) << (c.accepted ? "refused" : "accepted");
    }
}

} // namespace
