// SPDX-License-Identifier: MIT
// The subtree boxes pick culling caches never go stale: culled and unculled
// picks give the same hit buffers, word for word, on bench scenes, random
// scenes with shared nodes and real models, before and after moving many
// nodes through the keys, the accessors, pointers kept from them and the
// setters, after adding, removing and destroying children, outlined, and
// past the depth limit; and a
// box that goes stale without a word makes the comparison fail.
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_scene.h"
#include "gl_fixture.h"
#include "pick_pass.h"
#include <scenepick/Geometry.h>
#include <scenepick/Matrix.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Selection.h>
#ifdef SCENEPICK_MODELS
#include "model_files.h"
#include <scenepick/Model.h>
#endif

using namespace scenepick; // the host layer

namespace {

using pick_pass::HitBuffer;
using pick_pass::pickPass;
using testing_gl::GLTest;
using testing_gl::kWindowHeight;
using testing_gl::kWindowWidth;

constexpr Colour kGrey{0.5f, 0.5f, 0.5f};

// A scene to pick in: its root, the nodes the tests move, how big a move
// is, and the projection and viewing transform it is seen through.
struct World {
    World() = default;
    virtual ~World() = default; // Worlds are held as World.
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    Knot *root = nullptr;
    std::vector<Knot *> movable; // Not owned.
    std::vector<Knot *> groups;  // Nodes that may take new children; not owned.
    double step = 0.1;           // A move that carries a node past its neighbours.
    double projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<std::unique_ptr<Knot>> owned; // What the tests add.

    HitBuffer pick(int x, int y, bool cull, int s = -1) {
        Knot::setPickCulling(cull);
        const HitBuffer hits = pickPass(x, y, projection, [this, s] {
            glLoadMatrixd(view);
            root->traversal(s);
        });
        Knot::setPickCulling(true);
        return hits;
    }
};

// Positions over the window and a margin around it, from a seed.
std::vector<std::pair<int, int>> positions(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> x(-20, kWindowWidth + 20);
    std::uniform_int_distribution<int> y(-20, kWindowHeight + 20);
    std::vector<std::pair<int, int>> at{{kWindowWidth / 2, kWindowHeight / 2}};
    for (int i = 0; i < count; ++i) {
        at.emplace_back(x(rng), y(rng));
    }
    return at;
}

// Culled against unculled at every position: how many buffers differed and
// how many picks met something, so that a caller sees the comparisons were
// not all between empty buffers.
struct Comparison {
    int differing = 0;
    int met = 0;
};

Comparison compare(World &w, unsigned seed, int count, int s = -1) {
    Comparison c;
    for (const auto &[x, y] : positions(seed, count)) {
        const HitBuffer plain = w.pick(x, y, false, s);
        const HitBuffer culling = w.pick(x, y, true, s);
        c.differing += culling.count != plain.count || culling.words != plain.words ? 1 : 0;
        c.met += plain.count > 0 ? 1 : 0;
    }
    return c;
}

// The bench's scene, seen as the bench sees it: orthographic over [-1, 1].
struct BenchWorld : World {
    BenchWorld(int quads, bench::Layout layout) : scene(quads, layout) {
        root = &scene.root;
        movable.assign(scene.holders.begin(), scene.holders.end());
        groups.assign(scene.groups.begin(), scene.groups.end());
        step = 4.0 * scene.quadSize;
    }
    bench::BenchScene scene;
};

// A rotation by angle (radians) about the axis (x, y, z), which need not be
// a unit vector, column-major.
void turn(double *m, double x, double y, double z, double angle) {
    const double n = std::sqrt(x * x + y * y + z * z) + 1e-9;
    scenepick::Matrix::turn(angle * 180.0 / scenepick::kPi, x / n, y / n, z / n).store(m);
}

// Solids of every kind at random places, turns and sizes under holders that
// hang at random below one another, seen in perspective; some holders are
// listed by a second parent as well, and some twice by one.
struct RandomWorld : World {
    explicit RandomWorld(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        auto in = [&](double lo, double hi) { return lo + (hi - lo) * unit(rng); };
        root = make<SGRoot>();
        groups.push_back(root);
        for (int i = 0; i < 300; ++i) {
            auto *holder = make<SGTransform>();
            double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            t[12] = in(-6.0, 6.0);
            t[13] = in(-4.0, 4.0);
            t[14] = in(-6.0, 6.0);
            holder->setTranslation(t);
            double r[16];
            turn(r, in(-1, 1), in(-1, 1), in(-1, 1), in(0.0, 6.3));
            holder->setRotation(r);
            Knot *parent = groups[static_cast<std::size_t>(unit(rng) * groups.size())];
            parent->addChild(holder);
            if (i % 17 == 5) { // shared: a second parent
                groups[static_cast<std::size_t>(unit(rng) * groups.size())]->addChild(holder);
            }
            if (i % 23 == 7) { // listed twice by one parent
                parent->addChild(holder);
            }
            SGGeometry *solid = nullptr;
            switch (i % 4) {
            case 0: solid = make<SGCube>(in(0.2, 1.0), kGrey); break;
            case 1: solid = make<SGSphere>(in(0.1, 0.7), kGrey); break;
            case 2: solid = make<SGTorus>(in(0.05, 0.2), in(0.3, 0.8), kGrey); break;
            default: solid = make<SGQuad>(in(0.2, 1.2), kGrey); break;
            }
            holder->addChild(solid);
            movable.push_back(holder);
            groups.push_back(unit(rng) < 0.6 ? static_cast<Knot *>(holder) : solid);
        }
        step = 1.5;
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluPerspective(40.0, static_cast<double>(kWindowWidth) / kWindowHeight, 1.0, 60.0);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glLoadIdentity();
        gluLookAt(3.0, 4.0, 20.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
        glGetDoublev(GL_PROJECTION_MATRIX, view);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }

    template <class T, class... Args> T *make(Args... args) {
        owned.push_back(std::make_unique<T>(args...));
        return static_cast<T *>(owned.back().get());
    }
};

// Groups that draw nothing of their own, of several kinds: what the
// default box must make of each.
struct PlainGroup : Knot {}; // overrides nothing, as most hosts' groups
struct TypedGroup : Knot {   // a kind of its own, and nothing else
    TypedGroup() { setNodeType(SG_TRANSFORM); }
};
struct DeeperGroup : TypedGroup {}; // two levels down, still nothing overridden
struct Tag {                        // a base before Knot: Knot's part lies past it
    virtual ~Tag() = default;
    int tag = 7;
};
struct TaggedGroup : Tag, Knot {};
struct DeclaredGroup : Knot { // says so itself
    std::optional<Box> bounds() const override { return Box::nothing(); }
};
struct DrawingGroup : Knot { // an override that could draw anything
    int traversal(int s) override { return Knot::traversal(s); }
};

// Bands of tiles of quads over the bench's view, every band and tile a
// group of one kind, and every tile holding an empty group too.
struct GroupWorld : World {
    static constexpr int kRows = 20;
    static constexpr int kTilesPerRow = 4;
    static constexpr int kQuadsPerTile = 5;

    explicit GroupWorld(const std::function<std::unique_ptr<Knot>()> &makeGroup) {
        root = &top;
        groups.push_back(root);
        const double cell = 2.0 / (kTilesPerRow * kQuadsPerTile);
        for (int r = 0; r < kRows; ++r) {
            Knot *band = keep(makeGroup());
            top.addChild(band);
            groups.push_back(band);
            for (int t = 0; t < kTilesPerRow; ++t) {
                Knot *tile = keep(makeGroup());
                band->addChild(tile);
                tile->addChild(keep(makeGroup()));
                groups.push_back(tile);
                for (int q = 0; q < kQuadsPerTile; ++q) {
                    Knot *holder = keep(std::make_unique<SGTransform>());
                    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                    m[12] = -1.0 + (t * kQuadsPerTile + q + 0.5) * cell;
                    m[13] = -1.0 + (r + 0.5) * 2.0 / kRows;
                    holder->setTranslation(m);
                    holder->addChild(keep(std::make_unique<SGQuad>(0.8 * cell, kGrey)));
                    tile->addChild(holder);
                    movable.push_back(holder);
                }
            }
        }
        step = cell;
    }

    Knot *keep(std::unique_ptr<Knot> node) {
        owned.push_back(std::move(node));
        return owned.back().get();
    }

    SGRoot top;
};

template <class Group> std::unique_ptr<World> groupWorld() {
    return std::make_unique<GroupWorld>([] { return std::make_unique<Group>(); });
}

#ifdef SCENEPICK_MODELS
// The two-cylinder engine, framed to 3 units, seen from the front.
struct ModelWorld : World {
    ModelWorld() {
        std::string error;
        model = Model::load(model_files::kEngine, error);
        if (!model) {
            ADD_FAILURE() << error;
            return;
        }
        root = &frame;
        frame.addChild(&model->top());
        for (const ModelNode &n : model->nodes()) {
            movable.push_back(n.placing.get());
            groups.push_back(n.geometry.get());
        }
        step = 0.4;
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluPerspective(40.0, static_cast<double>(kWindowWidth) / kWindowHeight, 1.0, 40.0);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glLoadIdentity();
        gluLookAt(0.5, 0.8, 3.2, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
        glGetDoublev(GL_PROJECTION_MATRIX, view);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    SGRoot frame;
    std::unique_ptr<Model> model;
};
#endif

// The worlds every comparison runs on.
struct WorldCase {
    const char *name;
    std::function<std::unique_ptr<World>()> make;
};

std::vector<WorldCase> worlds() {
    std::vector<WorldCase> all = {
        {"bench scene, bands",
         [] { return std::make_unique<BenchWorld>(2500, bench::Layout::Bands); }},
        {"bench scene, quadtree",
         [] { return std::make_unique<BenchWorld>(2500, bench::Layout::Quadtree); }},
        {"random scene with shared nodes", [] { return std::make_unique<RandomWorld>(0xC0FFEE); }},
        {"plain Knot groups", groupWorld<Knot>},
    };
#ifdef SCENEPICK_MODELS
    all.push_back({"the engine model", [] { return std::make_unique<ModelWorld>(); }});
#endif
    return all;
}

// A camera that draws a World, for Selection's own picks.
struct WorldCamera : Camera {
    World *world = nullptr;
    void redraw() override {
        glLoadMatrixd(world->view);
        world->root->traversal(Knot::kNoSelection);
    }
};

// Picks a node through Selection at each position where one is met and
// moves it with the keys in translate, rotate and scale mode; releases it.
// How many nodes it moved.
int moveThroughKeys(World &w, std::mt19937 &rng, int clicks) {
    WorldCamera camera;
    camera.world = &w;
    std::copy(w.projection, w.projection + 16, camera.getProjection());
    Camera::setCurrentWindow(&camera);
    Selection selection;
    testing_gl::CoutCapture quiet;
    int moved = 0;
    const char modes[] = {'t', 'r', 'h'};
    const int keys[] = {GLUT_KEY_LEFT, GLUT_KEY_RIGHT,   GLUT_KEY_UP,
                        GLUT_KEY_DOWN, GLUT_KEY_PAGE_UP, GLUT_KEY_PAGE_DOWN};
    for (const auto &[x, y] : positions(rng(), clicks)) {
        selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, camera.getProjection());
        if (selection.getSelectedObject() < 0) {
            continue;
        }
        ++moved;
        selection.keyPressed(static_cast<unsigned char>(modes[moved % 3]), x, y);
        for (int k = 0; k < 4; ++k) {
            selection.specialPressed(keys[static_cast<std::size_t>(rng() % 6)], x, y);
        }
        selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, x, y, camera.getProjection());
    }
    selection.keyPressed('t', 0, 0);
    Camera::setCurrentWindow(nullptr);
    return moved;
}

// One way of changing many nodes between two comparisons. kept holds the
// translation pointers handed out before the first comparison.
struct Change {
    const char *name;
    std::function<int(World &, std::mt19937 &, const std::vector<double *> &kept)> apply;
};

const Change kChanges[] = {
    {"moved through the keys",
     [](World &w, std::mt19937 &rng, const std::vector<double *> &) {
         return moveThroughKeys(w, rng, 120);
     }},
    {"moved through the accessors",
     [](World &w, std::mt19937 &rng, const std::vector<double *> &) {
         std::uniform_real_distribution<double> shift(-w.step, w.step);
         int moved = 0;
         for (std::size_t i = 0; i < w.movable.size(); i += 3) {
             double *t = w.movable[i]->getTranslation();
             t[12] += shift(rng);
             t[13] += shift(rng);
             w.movable[i]->getScale()[0] *= 1.5;
             ++moved;
         }
         return moved;
     }},
    {"moved through pointers kept since before the first pick",
     [](World &w, std::mt19937 &rng, const std::vector<double *> &kept) {
         std::uniform_real_distribution<double> shift(-w.step, w.step);
         int moved = 0;
         for (std::size_t i = 0; i < kept.size(); i += 2) {
             kept[i][12] += shift(rng);
             kept[i][13] += shift(rng);
             ++moved;
         }
         return moved;
     }},
    {"moved through the setters",
     [](World &w, std::mt19937 &rng, const std::vector<double *> &) {
         std::uniform_real_distribution<double> shift(-w.step, w.step);
         int moved = 0;
         for (std::size_t i = 1; i < w.movable.size(); i += 3) {
             double t[16];
             const double *held = std::as_const(*w.movable[i]).getTranslation();
             std::copy(held, held + 16, t);
             t[12] += shift(rng);
             t[13] -= shift(rng);
             w.movable[i]->setTranslation(t);
             ++moved;
         }
         return moved;
     }},
    {"given new children",
     [](World &w, std::mt19937 &rng, const std::vector<double *> &) {
         std::uniform_real_distribution<double> shift(-w.step, w.step);
         int added = 0;
         for (std::size_t i = 0; i < w.groups.size(); i += 7) {
             auto holder = std::make_unique<SGTransform>();
             double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             t[12] = shift(rng);
             t[13] = shift(rng);
             holder->setTranslation(t);
             auto quad = std::make_unique<SGQuad>(w.step, kGrey);
             holder->addChild(quad.get());
             w.groups[i]->addChild(holder.get());
             w.owned.push_back(std::move(holder));
             w.owned.push_back(std::move(quad));
             ++added;
         }
         return added;
     }},
    {"with children removed",
     [](World &w, std::mt19937 &rng, const std::vector<double *> &) {
         int removed = 0;
         for (std::size_t i = rng() % 2; i < w.groups.size(); ++i) {
             Knot *g = w.groups[i];
             if (g->getChildCount() > 0 &&
                 g->removeChild(g->getChild(rng() % g->getChildCount()))) {
                 ++removed;
             }
         }
         return removed;
     }},
};

class CacheTest : public GLTest {
protected:
    void TearDown() override {
        Knot::setPickCulling(true);
        GLTest::TearDown();
    }
};

TEST_F(CacheTest, HitBuffersStayEqualWordForWordAsNodesChange) {
    for (const WorldCase &wc : worlds()) {
        for (const Change &change : kChanges) {
            SCOPED_TRACE(std::string(wc.name) + ", " + change.name);
            const std::unique_ptr<World> w = wc.make();
            ASSERT_TRUE(w->root != nullptr);
            std::vector<double *> kept;
            for (std::size_t i = 0; i < w->movable.size(); i += 5) {
                kept.push_back(w->movable[i]->getTranslation());
            }
            const Comparison before = compare(*w, 11, 60);
            EXPECT_EQ(before.differing, 0);
            EXPECT_GT(before.met, 10);
            std::mt19937 rng(5);
            EXPECT_GT(change.apply(*w, rng, kept), 8) << "too few nodes changed";
            const Comparison after = compare(*w, 12, 60);
            EXPECT_EQ(after.differing, 0);
            EXPECT_GT(after.met, 10);
        }
    }
}

// Destroying a node takes it out of every parent that lists it, and their
// caches hear of it.
TEST_F(CacheTest, DestroyedNodesLeaveNoStaleBoxBehind) {
    RandomWorld w(0xBEEF);
    ASSERT_EQ(compare(w, 61, 60).differing, 0);
    int destroyed = 0;
    for (std::size_t i = 3; i < w.owned.size(); i += 4) {
        w.owned[i].reset();
        ++destroyed;
    }
    ASSERT_GT(destroyed, 100);
    const Comparison c = compare(w, 62, 60);
    EXPECT_EQ(c.differing, 0);
    EXPECT_GT(c.met, 10);
}

// Outlines are drawn and hit too: with the root selected every node's, with
// a holder selected its own, with Knot::kInsideOutline as inside an outlined subtree.
TEST_F(CacheTest, OutlinedWalksGiveTheSameHits) {
    for (const WorldCase &wc : worlds()) {
        SCOPED_TRACE(wc.name);
        const std::unique_ptr<World> w = wc.make();
        ASSERT_TRUE(w->root != nullptr);
        const struct {
            const char *name;
            int s;
        } outlines[] = {
            {"root selected", w->root->getID()},
            {"a holder selected", w->movable[w->movable.size() / 2]->getID()},
            {"inside an outlined subtree", Knot::kInsideOutline},
        };
        for (const auto &o : outlines) {
            SCOPED_TRACE(o.name);
            const Comparison c = compare(*w, 21, 40, o.s);
            EXPECT_EQ(c.differing, 0);
            EXPECT_GT(c.met, 5);
        }
    }
}

// A pick on a large scene walks what lies near the region, not the scene.
TEST_F(CacheTest, APickOnTheBenchScenesWalksLittleOfThem) {
    const struct {
        const char *name;
        bench::Layout layout;
        long most; // Children a centre pick may walk, of some 20,000 there.
    } cases[] = {
        {"bands", bench::Layout::Bands, 300},
        {"quadtree", bench::Layout::Quadtree, 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BenchWorld w(10000, c.layout);
        const HitBuffer culling = w.pick(kWindowWidth / 2, kWindowHeight / 2, true);
        const long walked = Knot::walkedByLastWalk();
        const HitBuffer plain = w.pick(kWindowWidth / 2, kWindowHeight / 2, false);
        EXPECT_GT(Knot::walkedByLastWalk(), 20000);
        EXPECT_LT(walked, c.most);
        EXPECT_GT(culling.count, 0);
        EXPECT_EQ(culling.words, plain.words);
    }
}

// Regression: a group of a type that declares no box, a plain Knot or a
// subclass that overrides nothing, made every pick walk all that held it.
TEST_F(CacheTest, GroupsThatDrawNothingOfTheirOwnAreCulledAsThoseThatSaySo) {
    const struct {
        const char *name;
        std::unique_ptr<World> (*make)();
        bool culled; // as well as the groups that declare nothing
    } cases[] = {
        {"plain Knot", groupWorld<Knot>, true},
        {"a subclass that overrides nothing", groupWorld<PlainGroup>, true},
        {"one that sets only its kind", groupWorld<TypedGroup>, true},
        {"a subclass of that one", groupWorld<DeeperGroup>, true},
        {"Knot as a second base", groupWorld<TaggedGroup>, true},
        {"an override of traversal without a box", groupWorld<DrawingGroup>, false},
    };
    const auto centrePick = [](World &w) {
        const HitBuffer culling = w.pick(kWindowWidth / 2, kWindowHeight / 2, true);
        const long walked = Knot::walkedByLastWalk();
        const long culled = Knot::culledByLastWalk();
        const HitBuffer plain = w.pick(kWindowWidth / 2, kWindowHeight / 2, false);
        EXPECT_GT(plain.count, 0);
        EXPECT_EQ(culling.words, plain.words);
        return std::make_pair(walked, culled);
    };
    const std::unique_ptr<World> declared = groupWorld<DeclaredGroup>();
    const auto [walkedDeclared, culledDeclared] = centrePick(*declared);
    const long total = Knot::walkedByLastWalk(); // the unculled pick walks all
    ASSERT_LT(walkedDeclared, total / 10);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<World> w = c.make();
        const auto [walked, culled] = centrePick(*w);
        if (c.culled) {
            EXPECT_EQ(walked, walkedDeclared);
            EXPECT_EQ(culled, culledDeclared);
        } else {
            EXPECT_GE(walked, GroupWorld::kRows * (1 + 2 * GroupWorld::kTilesPerRow))
                << "a group that cannot tell what it draws is never culled";
        }
        const Comparison cmp = compare(*w, 71, 40);
        EXPECT_EQ(cmp.differing, 0);
        EXPECT_GT(cmp.met, 10);
    }
}

// A quad whose place in its own frame can change; whether the change is
// announced is up to the test.
class Sliding : public SGGeometry {
public:
    Sliding(double x, double y, double size) : SGGeometry(kGrey), x(x), y(y), size(size) {}
    std::optional<Box> bounds() const override {
        const double h = size / 2.0;
        return Box{{x - h, y - h, 0.0}, {x + h, y + h, 0.0}};
    }
    void slide(double dx, bool announce) {
        x += dx;
        if (announce) {
            boundsChanged();
        }
    }

private:
    void drawShape() const override {
        glPushMatrix();
        glTranslated(x, y, 0.0);
        SGQuad::drawQuad(size);
        glPopMatrix();
    }
    double x, y, size;
};

// Regression: the comparison must see a stale box. A box that changes
// without boundsChanged() leaves the cache stale, and picks differ.
TEST_F(CacheTest, AStaleBoxMakesTheComparisonFail) {
    World w;
    SGRoot root;
    w.root = &root;
    std::vector<std::unique_ptr<SGTransform>> holders;
    std::vector<std::unique_ptr<Sliding>> quads;
    for (int i = 0; i < 100; ++i) {
        holders.push_back(std::make_unique<SGTransform>());
        quads.push_back(
            std::make_unique<Sliding>(-0.9 + 0.2 * (i % 10), -0.9 + 0.2 * (i / 10), 0.1));
        holders.back()->addChild(quads.back().get());
        root.addChild(holders.back().get());
    }
    ASSERT_EQ(compare(w, 31, 80).differing, 0);
    for (auto &q : quads) {
        q->slide(0.1, false);
    }
    EXPECT_GT(compare(w, 32, 80).differing, 5) << "the stale boxes went unseen";
    for (auto &q : quads) {
        q->slide(0.0, true);
    }
    EXPECT_EQ(compare(w, 33, 80).differing, 0);
}

// A subtree listed by two parents, and twice by one: a change inside it
// reaches the caches above every listing.
TEST_F(CacheTest, ASharedSubtreeIsSeenFromEveryParent) {
    World w;
    SGRoot root;
    SGTransform left, right, shared, inner;
    SGQuad quad(0.2, kGrey);
    w.root = &root;
    double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    t[12] = -0.5;
    left.setTranslation(t);
    t[12] = 0.5;
    right.setTranslation(t);
    root.addChild(&left);
    root.addChild(&right);
    left.addChild(&shared);
    right.addChild(&shared);
    left.addChild(&shared);
    shared.addChild(&inner);
    inner.addChild(&quad);
    double *kept = inner.getTranslation();
    const struct {
        const char *name;
        double x, y;
    } moves[] = {
        {"up", 0.0, 0.6}, {"across", 0.3, -0.2}, {"far off", 5.0, 0.0}, {"back", -5.3, -0.4}};
    for (const auto &m : moves) {
        SCOPED_TRACE(m.name);
        kept[12] += m.x;
        kept[13] += m.y;
        const Comparison c = compare(w, 41, 120);
        EXPECT_EQ(c.differing, 0);
    }
    EXPECT_GT(compare(w, 42, 200).met, 3);
}

// A chain deeper than the walk goes: the nodes past the limit are not
// drawn, culled or not, and whatever hangs near the limit gives the same
// hits from the root and from a node partway down.
TEST_F(CacheTest, ChainsPastTheDepthLimitGiveTheSameHits) {
    World w;
    std::vector<std::unique_ptr<SGTransform>> chain;
    std::vector<std::unique_ptr<SGTransform>> sides;
    std::vector<std::unique_ptr<SGQuad>> quads;
    const int length = Knot::kMaxDepth + 4;
    for (int i = 0; i < length; ++i) {
        chain.push_back(std::make_unique<SGTransform>());
        if (i > 0) {
            chain[static_cast<std::size_t>(i - 1)]->addChild(chain.back().get());
        }
        const int fromLimit = Knot::kMaxDepth - i;
        if (i % 2000 == 1 || (fromLimit >= -3 && fromLimit <= 3)) {
            // A tall strip off to one side, one per level near the limit.
            sides.push_back(std::make_unique<SGTransform>());
            double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            t[12] = -0.9 + 0.15 * (static_cast<int>(sides.size()) % 12);
            sides.back()->setTranslation(t);
            double s[16] = {1, 0, 0, 0, 0, 10, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            sides.back()->setScale(s);
            quads.push_back(std::make_unique<SGQuad>(0.1, kGrey));
            sides.back()->addChild(quads.back().get());
            chain.back()->addChild(sides.back().get());
        }
    }
    for (const std::size_t start : {std::size_t{0}, std::size_t{6}}) {
        SCOPED_TRACE("walk from chain node " + std::to_string(start));
        w.root = chain[start].get();
        const Comparison c = compare(w, 51, 30);
        EXPECT_EQ(c.differing, 0);
        EXPECT_GT(c.met, 3);
    }
}

} // namespace
