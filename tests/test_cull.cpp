// SPDX-License-Identifier: MIT
// Pick culling: every geometry node's box holds what it draws, a pick skips
// the shapes and subtrees wholly outside its clip volume and nothing else,
// and the hit records, the console and the demo's replays come out exactly
// as without it.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "model_files.h"
#include "pick_pass.h"
#include <scenepick/Geometry.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/Matrix.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>
#ifdef SCENEPICK_DEMO
#include "demo_run.h"
#endif

#ifdef SCENEPICK_MODELS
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

// ---------------------------------------------------------------------------
// Bounds

// A node's box against what its shape really draws, read back in feedback
// mode under an orthographic view of [-half, half] on every axis.
struct Drawn {
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    std::size_t vertices = 0;
};

Drawn drawnExtents(SGGeometry &node, double half) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half, half, -half, half, -half, half);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const auto prims = testing_gl::feedback([&node] { node.traversal(Knot::kNoSelection); });
    Drawn d;
    for (const auto &p : prims) {
        for (const auto &v : p.vertices) {
            // Window coordinates back to the node's frame; glOrtho turns z.
            const double at[3] = {(2.0 * v.x / kWindowWidth - 1.0) * half,
                                  (2.0 * v.y / kWindowHeight - 1.0) * half,
                                  -(2.0 * v.z - 1.0) * half};
            for (int i = 0; i < 3; ++i) {
                d.lo[i] = std::fmin(d.lo[i], at[i]);
                d.hi[i] = std::fmax(d.hi[i], at[i]);
            }
            ++d.vertices;
        }
    }
    return d;
}

TEST_F(GLTest, EverySolidsBoxHoldsWhatItDrawsAndTouchesItOnEachSide) {
    struct Case {
        const char *name;
        std::function<std::unique_ptr<SGGeometry>()> make;
    } const cases[] = {
        {"cube", [] { return std::make_unique<SGCube>(1.3, kGrey); }},
        {"mirrored cube", [] { return std::make_unique<SGCube>(-0.8, kGrey); }},
        {"sphere", [] { return std::make_unique<SGSphere>(0.7, kGrey); }},
        {"cone", [] { return std::make_unique<SGCone>(0.6, 1.4, kGrey); }},
        {"downward cone", [] { return std::make_unique<SGCone>(0.5, -1.1, kGrey); }},
        {"torus", [] { return std::make_unique<SGTorus>(0.2, 0.9, kGrey); }},
        // The teapot's box is a measured constant: these check it.
        {"teapot", [] { return std::make_unique<SGTeapot>(1.0, kGrey); }},
        {"large teapot", [] { return std::make_unique<SGTeapot>(2.5, kGrey); }},
        {"small teapot", [] { return std::make_unique<SGTeapot>(0.3, kGrey); }},
        {"quad", [] { return std::make_unique<SGQuad>(1.2, kGrey); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<SGGeometry> node = c.make();
        const std::optional<Box> box = node->bounds();
        ASSERT_TRUE(box.has_value());
        double extent = 0.0;
        for (int i = 0; i < 3; ++i) {
            extent = std::fmax(extent, std::fmax(std::fabs(box->lo[i]), std::fabs(box->hi[i])));
        }
        const double half = 2.0 * extent;
        const Drawn d = drawnExtents(*node, half);
        ASSERT_GT(d.vertices, 0u);
        // Feedback coordinates are single precision over the view.
        const double slack = 1e-5 * half;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("axis " + std::to_string(i));
            EXPECT_GE(d.lo[i], box->lo[i] - slack);
            EXPECT_LE(d.hi[i], box->hi[i] + slack);
            // Tight: the shape reaches each face of its box.
            EXPECT_NEAR(d.lo[i], box->lo[i], 1e-3 * extent + slack);
            EXPECT_NEAR(d.hi[i], box->hi[i], 1e-3 * extent + slack);
        }
    }
}

#ifdef SCENEPICK_MODELS
TEST_F(GLTest, EveryMeshNodesBoxHoldsWhatItDrawsAndTouchesItOnEachSide) {
    std::string error;
    const std::unique_ptr<Model> model = Model::load(model_files::kEngine, error);
    ASSERT_TRUE(model) << error;
    int checked = 0;
    for (const ModelNode &n : model->nodes()) {
        if (n.geometry->meshes().empty()) {
            const std::optional<Box> nothing = n.geometry->bounds();
            ASSERT_TRUE(nothing.has_value()) << n.name << ": it can tell it draws nothing";
            EXPECT_GT(nothing->lo[0], nothing->hi[0]) << n.name;
            continue;
        }
        SCOPED_TRACE(n.name);
        // The same meshes without the node's children, so that only they are drawn.
        MeshNode alone(n.geometry->meshes());
        const std::optional<Box> box = alone.bounds();
        ASSERT_TRUE(box.has_value());
        double extent = 0.0;
        for (int i = 0; i < 3; ++i) {
            extent = std::fmax(extent, std::fmax(std::fabs(box->lo[i]), std::fabs(box->hi[i])));
        }
        const double half = 2.0 * extent;
        const Drawn d = drawnExtents(alone, half);
        ASSERT_GT(d.vertices, 0u);
        const double slack = 1e-5 * half;
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(d.lo[i], box->lo[i] - slack) << "axis " << i;
            EXPECT_LE(d.hi[i], box->hi[i] + slack) << "axis " << i;
            EXPECT_NEAR(d.lo[i], box->lo[i], 1e-3 * extent + slack) << "axis " << i;
            EXPECT_NEAR(d.hi[i], box->hi[i], 1e-3 * extent + slack) << "axis " << i;
        }
        ++checked;
    }
    EXPECT_GT(checked, 10);
}
#endif

// A geometry node that draws a small quad straight ahead of an eye at the
// origin, at z = -5, whatever box it declares: whether a pick meets it
// shows, through OpenGL, whether the declared box was culled.
class DeclaredBox : public SGGeometry {
public:
    explicit DeclaredBox(std::optional<Box> box) : SGGeometry(kGrey), box(box) {}
    std::optional<Box> bounds() const override { return box; }

private:
    void drawShape() const override {
        glBegin(GL_QUADS);
        glVertex3f(-0.05f, -0.05f, -5.0f);
        glVertex3f(0.05f, -0.05f, -5.0f);
        glVertex3f(0.05f, 0.05f, -5.0f);
        glVertex3f(-0.05f, 0.05f, -5.0f);
        glEnd();
    }
    std::optional<Box> box;
};

// An eye at the origin looking down -z through a 40 degree perspective from
// 1 to 40, picked at the window's centre: the region's edges run about 0.12
// either side of the view axis at z = -5.
class ClipTest : public GLTest {
protected:
    ClipTest() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(40.0, static_cast<double>(kWindowWidth) / kWindowHeight, 1.0, 40.0);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    void TearDown() override {
        glDisable(GL_DEPTH_CLAMP);
        GLTest::TearDown();
    }

    // The hits of a centre pick of node, held by a transform at the origin,
    // with the walk culling or not; what it culled.
    HitBuffer centrePick(Knot &node, bool cull, long *culled = nullptr) {
        SGTransform holder;
        holder.addChild(&node);
        Knot::setPickCulling(cull);
        const HitBuffer hits = pickPass(kWindowWidth / 2, kWindowHeight / 2, projection, [&holder] {
            glLoadIdentity();
            holder.traversal(Knot::kNoSelection);
        });
        Knot::setPickCulling(true);
        if (culled != nullptr) {
            *culled = Knot::culledByLastWalk();
        }
        return hits;
    }

    double projection[16];
};

TEST_F(ClipTest, ABoxIsCulledOnlyWhenWhollyOutsideOneClipPlane) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        Box box;
        bool culled;
    } const cases[] = {
        {"inside the region", {{-0.05, -0.05, -5.1}, {0.05, 0.05, -4.9}}, false},
        {"partly inside, across the right edge", {{0.05, -0.05, -5.1}, {3.0, 0.05, -4.9}}, false},
        {"across every side plane", {{-3.0, -3.0, -5.1}, {3.0, 3.0, -4.9}}, false},
        {"enclosing the eye", {{-1.0, -1.0, -1.0}, {1.0, 1.0, 1.0}}, false},
        {"from behind the eye into view", {{-0.05, -0.05, -5.0}, {0.05, 0.05, 3.0}}, false},
        {"behind the eye and off the axis, reaching into view",
         {{0.02, 0.02, -6.0}, {4.0, 4.0, 2.0}},
         false},
        {"with a NaN corner", {{nan, -0.05, -5.1}, {0.05, 0.05, -4.9}}, false},
        {"right of the region", {{0.5, -0.05, -5.1}, {3.0, 0.05, -4.9}}, true},
        {"above the region", {{-0.05, 0.5, -5.1}, {0.05, 3.0, -4.9}}, true},
        {"wholly behind the eye", {{-1.0, -1.0, 1.0}, {1.0, 1.0, 3.0}}, true},
        {"behind the eye, wider than the view", {{-50.0, -50.0, 0.5}, {50.0, 50.0, 3.0}}, true},
        {"between the eye and the near plane", {{-0.05, -0.05, -0.9}, {0.05, 0.05, -0.2}}, true},
        {"beyond the far plane", {{-0.05, -0.05, -60.0}, {0.05, 0.05, -45.0}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeclaredBox node(c.box);
        long culled = -1;
        const HitBuffer hits = centrePick(node, true, &culled);
        EXPECT_EQ(hits.count, c.culled ? 0 : 1);
        EXPECT_EQ(culled, c.culled ? 1 : 0);
        // Without culling the shape is always drawn, and met.
        EXPECT_EQ(centrePick(node, false, &culled).count, 1);
        EXPECT_EQ(culled, 0);
    }
}

// Depth clamping keeps what lies beyond the far plane in the hits, so the
// near and far planes must then cull nothing.
TEST_F(ClipTest, UnderDepthClampingOnlyTheSidePlanesCull) {
    glEnable(GL_DEPTH_CLAMP);
    SGTransform holder;
    SGQuad farQuad(0.5, kGrey);
    holder.getTranslation()[14] = -60.0;
    holder.addChild(&farQuad);
    const HitBuffer plain = centrePick(holder, false);
    ASSERT_EQ(plain.count, 1) << "depth clamping keeps the far quad in the hits";
    long culled = -1;
    const HitBuffer culling = centrePick(holder, true, &culled);
    EXPECT_EQ(culling.words, plain.words);
    EXPECT_EQ(culled, 0);

    DeclaredBox right(Box{{0.5, -0.05, -5.1}, {3.0, 0.05, -4.9}});
    EXPECT_EQ(centrePick(right, true).count, 0);
}

#ifdef SCENEPICK_MODELS
// A wavy sheet of cells x 4 units about the view axis at z = -5, cut into
// pieces; with a hole, its cells within `hole` of the axis are left out.
Mesh wavySheet(int cells, double hole) {
    Mesh m;
    m.colour = kGrey;
    const auto at = [cells](int i) { return -2.0 + 4.0 * i / cells; };
    for (int j = 0; j <= cells; ++j) {
        for (int i = 0; i <= cells; ++i) {
            const double x = at(i), y = at(j);
            m.positions.insert(m.positions.end(),
                               {static_cast<GLfloat>(x), static_cast<GLfloat>(y),
                                static_cast<GLfloat>(-5.0 + 0.3 * std::sin(3.0 * x + 2.0 * y))});
            m.normals.insert(m.normals.end(), {0.0f, 0.0f, 1.0f});
        }
    }
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            if (std::fmax(std::fabs(at(i) + 2.0 / cells), std::fabs(at(j) + 2.0 / cells)) < hole) {
                continue;
            }
            const auto v = [cells](int a, int b) {
                return static_cast<GLuint>(b * (cells + 1) + a);
            };
            m.indices.insert(m.indices.end(), {v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j),
                                               v(i + 1, j + 1), v(i, j + 1)});
        }
    }
    m.low = {-2.0f, -2.0f, -5.3f};
    m.high = {2.0f, 2.0f, -4.7f};
    m.splitIntoPieces();
    return m;
}

// A mesh node whose box meets the region draws only the pieces that do,
// and gives the hit the whole mesh gives: same record, same depths.
TEST_F(ClipTest, AMeshIsPickedInPiecesWithTheWholeMeshsHit) {
    const struct {
        const char *name;
        double hole;
        GLint hits;
    } cases[] = {
        {"a sheet across the region", 0.0, 1},
        {"a sheet with a hole where the region is", 0.5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh sheet = wavySheet(64, c.hole);
        ASSERT_GT(sheet.pieces.size(), 8u);
        MeshNode node({&sheet});
        long culled = -1;
        const HitBuffer pieces = centrePick(node, true, &culled);
        EXPECT_GT(culled, 0) << "pieces outside the region are skipped";
        EXPECT_EQ(pieces.count, c.hits);
        // Each pick holds the node under a holder of its own, so the names
        // differ; the record's size and depths may not.
        const HitBuffer whole = centrePick(node, false);
        EXPECT_EQ(pieces.count, whole.count);
        ASSERT_EQ(pieces.words.size(), whole.words.size());
        for (std::size_t w = 0; w < pieces.words.size() && w < 3; ++w) {
            EXPECT_EQ(pieces.words[w], whole.words[w]) << "word " << w;
        }
    }
}
#endif

TEST_F(ClipTest, ANodeThatDeclaresNoBoxIsAlwaysDrawn) {
    DeclaredBox node(std::nullopt);
    long culled = -1;
    EXPECT_EQ(centrePick(node, true, &culled).count, 1);
    EXPECT_EQ(culled, 0);
    // Nor is anything that holds it.
    SGTransform holder;
    holder.getTranslation()[12] = 0.01;
    holder.addChild(&node);
    EXPECT_EQ(centrePick(holder, true, &culled).count, 1);
    EXPECT_EQ(culled, 0);
}

// The shape is skipped, the node is not when its subtree reaches into the
// region: what hangs below it is still drawn, named and placed as before.
TEST_F(ClipTest, ACulledNodesChildrenAreStillWalked) {
    SGTransform offHolder;
    SGQuad offQuad(0.5, kGrey);
    SGTransform backHolder;
    SGQuad inQuad(0.5, kGrey);
    offHolder.getTranslation()[12] = 3.0;
    offHolder.getTranslation()[14] = -5.0;
    backHolder.getTranslation()[12] = -3.0;
    offHolder.addChild(&offQuad);
    offQuad.addChild(&backHolder);
    backHolder.addChild(&inQuad);
    long culled = -1;
    const HitBuffer culling = centrePick(offHolder, true, &culled);
    const HitBuffer plain = centrePick(offHolder, false);
    EXPECT_EQ(culled, 1);
    ASSERT_EQ(plain.count, 1);
    EXPECT_EQ(culling.words, plain.words);
}

TEST_F(ClipTest, RealSolidsAtTheEdgesOfTheClipVolumeGiveTheSameHits) {
    struct Case {
        const char *name;
        std::function<std::unique_ptr<SGGeometry>()> make;
        double at[3]; // Where the holder puts the solid.
    } const cases[] = {
        {"cube enclosing the eye", [] { return std::make_unique<SGCube>(4.0, kGrey); }, {0, 0, 0}},
        {"sphere across the region's edge",
         [] { return std::make_unique<SGSphere>(1.0, kGrey); },
         {1.05, 0.0, -5.0}},
        {"cone from behind the eye",
         [] { return std::make_unique<SGCone>(0.5, -12.0, kGrey); },
         {0.0, 0.0, 3.0}},
        {"torus whose tube crosses the view axis",
         [] { return std::make_unique<SGTorus>(0.3, 2.0, kGrey); },
         {-2.0, 0.0, -3.0}},
        {"teapot just inside the far plane",
         [] { return std::make_unique<SGTeapot>(1.0, kGrey); },
         {0.0, 0.0, -40.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SGTransform holder;
        const std::unique_ptr<SGGeometry> solid = c.make();
        std::copy(c.at, c.at + 3, holder.getTranslation() + 12);
        holder.addChild(solid.get());
        const HitBuffer plain = centrePick(holder, false);
        long culled = -1;
        const HitBuffer culling = centrePick(holder, true, &culled);
        EXPECT_EQ(plain.count, 1);
        EXPECT_EQ(culled, 0);
        EXPECT_EQ(culling.words, plain.words);
    }
}

TEST_F(GLTest, OnlySelectionModeCulls) {
    const Box outside{{50.0, 50.0, -5.1}, {60.0, 60.0, -4.9}};
    DeclaredBox node(outside);
    SGTransform holder;
    holder.addChild(&node);
    glMatrixMode(GL_PROJECTION);
    gluPerspective(40.0, static_cast<double>(kWindowWidth) / kWindowHeight, 1.0, 40.0);
    glMatrixMode(GL_MODELVIEW);
    const auto drawn = testing_gl::feedback([&holder] { holder.traversal(Knot::kNoSelection); });
    EXPECT_FALSE(drawn.empty()) << "feedback mode draws every shape";
    EXPECT_EQ(Knot::culledByLastWalk(), 0);
    holder.traversal(Knot::kNoSelection);
    EXPECT_EQ(Knot::culledByLastWalk(), 0) << "render mode draws every shape";
    EXPECT_EQ(Knot::walkedByLastWalk(), 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// The camera's setting holds for its own draws and leaves the library's
// switch as it found it.
TEST_F(GLTest, ACameraThatDoesNotCullLeavesTheSwitchAsItWas) {
    SGRoot root;
    SGTransform holder;
    SGQuad quad(0.5, kGrey);
    holder.getTranslation()[12] = 50.0;
    root.addChild(&holder);
    holder.addChild(&quad);
    Selection selection;
    GlutCamera camera;
    Scene scene(root, selection, camera);
    camera.setScene(&scene);
    camera.reshape(kWindowWidth, kWindowHeight);
    for (const bool cameraCulls : {false, true}) {
        for (const bool libraryCulls : {false, true}) {
            Knot::setPickCulling(libraryCulls);
            camera.setPickCulling(cameraCulls);
            pickPass(kWindowWidth / 2, kWindowHeight / 2, camera.getProjection(),
                     [&camera] { camera.redraw(); });
            EXPECT_EQ(Knot::culledByLastWalk(), cameraCulls ? 1 : 0);
            EXPECT_EQ(Knot::pickCulling(), libraryCulls);
        }
    }
    Knot::setPickCulling(true);
}

// ---------------------------------------------------------------------------
// Random scenes through the host's own camera and scene

// Solids of every kind at random places, turns and sizes, some held by the
// root, some by an earlier holder and some hanging below an earlier solid,
// so that culled shapes have children. Owns every node.
class RandomScene {
public:
    RandomScene(unsigned seed, int solids) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        auto in = [&](double lo, double hi) { return lo + (hi - lo) * unit(rng); };
        std::vector<Knot *> parents{&root};
        for (int i = 0; i < solids; ++i) {
            auto *holder = make<SGTransform>();
            double *t = holder->getTranslation();
            t[12] = in(-8.0, 8.0);
            t[13] = in(-6.0, 6.0);
            t[14] = in(-8.0, 8.0);
            turn(holder->getRotation(), in(-1, 1), in(-1, 1), in(-1, 1), in(0.0, 6.3));
            double *s = holder->getScale();
            s[0] = in(0.4, 1.8);
            s[5] = in(0.4, 1.8);
            s[10] = in(0.4, 1.8);
            parents[static_cast<std::size_t>(unit(rng) * parents.size())]->addChild(holder);

            SGGeometry *solid = nullptr;
            const Colour colour{0.2f, 0.4f, 0.6f};
            switch (i % 6) {
            case 0: solid = make<SGCube>(in(0.2, 1.5), colour); break;
            case 1: solid = make<SGSphere>(in(0.1, 1.0), colour); break;
            case 2: solid = make<SGCone>(in(0.1, 0.8), in(-1.5, 1.5), colour); break;
            case 3: solid = make<SGTorus>(in(0.05, 0.3), in(0.3, 1.0), colour); break;
            case 4: solid = make<SGTeapot>(in(0.2, 0.9), colour); break;
            default: solid = make<SGQuad>(in(0.2, 1.5), colour); break;
            }
            holder->addChild(solid);
            parents.push_back(unit(rng) < 0.5 ? static_cast<Knot *>(holder) : solid);
        }
    }

    SGRoot root;

private:
    template <class T, class... Args> T *make(Args... args) {
        owned.push_back(std::make_unique<T>(args...));
        return static_cast<T *>(owned.back().get());
    }
    // A rotation by angle (radians) about the axis (x, y, z), which need not be
    // a unit vector, column-major.
    static void turn(double *m, double x, double y, double z, double angle) {
        const double n = std::sqrt(x * x + y * y + z * z) + 1e-9;
        scenepick::Matrix::turn(angle * 180.0 / scenepick::kPi, x / n, y / n, z / n).store(m);
    }
    std::vector<std::unique_ptr<Knot>> owned;
};

// Where the eye stands and what it looks at.
struct View {
    const char *name;
    double eye[3];
    double at[3];
};

// Mouse positions: the window's corners and edges, points beyond each edge,
// then random points over the window and a margin around it.
std::vector<std::pair<int, int>> mousePositions(unsigned seed, int randomOnes) {
    const int w = kWindowWidth;
    const int h = kWindowHeight;
    std::vector<std::pair<int, int>> at = {
        {0, 0},          {w - 1, 0},     {0, h - 1},  {w - 1, h - 1}, {w, h},
        {w / 2, 0},      {w / 2, h - 1}, {0, h / 2},  {w - 1, h / 2}, {w / 2, h / 2},
        {-8, h / 2},     {w + 8, h / 3}, {w / 3, -8}, {w / 2, h + 8}, {-30, -30},
        {w + 30, h + 4}, {-9, h + 9},    {w + 9, -9}, {w / 2, -15},   {-15, h / 4},
    };
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> x(-25, w + 25);
    std::uniform_int_distribution<int> y(-25, h + 25);
    for (int i = 0; i < randomOnes; ++i) {
        at.emplace_back(x(rng), y(rng));
    }
    return at;
}

// The reference host over one root, as a program has it: a Selection, the
// window camera (which culls its picks unless told not to) and the scene.
class HostView {
public:
    explicit HostView(Knot &root) : scene(root, selection, camera) {
        camera.setScene(&scene);
        camera.reshape(kWindowWidth, kWindowHeight);
        Camera::setCurrentWindow(&camera);
    }
    ~HostView() { Camera::setCurrentWindow(nullptr); }
    HostView(const HostView &) = delete;
    HostView &operator=(const HostView &) = delete;

    void look(const View &v) {
        scene.lookAt(v.eye[0], v.eye[1], v.eye[2], v.at[0], v.at[1], v.at[2]);
    }

    // The raw hit buffer of a pick at (x, y) through the camera.
    HitBuffer pick(int x, int y, bool cull) {
        camera.setPickCulling(cull);
        return pickPass(x, y, camera.getProjection(), [this] { camera.redraw(); });
    }

    // What Selection prints for a click at (x, y), and what it selects; the
    // right click after it releases the selection again.
    std::pair<std::string, int> click(int x, int y, bool cull) {
        camera.setPickCulling(cull);
        testing_gl::CoutCapture out;
        selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, camera.getProjection());
        const int selected = selection.getSelectedObject();
        selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, x, y, camera.getProjection());
        return {out.text(), selected};
    }

    // The children a centre pick walks, with culling and without.
    std::pair<long, long> walkedAtCentre() {
        pick(kWindowWidth / 2, kWindowHeight / 2, true);
        const long culling = Knot::walkedByLastWalk();
        pick(kWindowWidth / 2, kWindowHeight / 2, false);
        return {culling, Knot::walkedByLastWalk()};
    }

    Selection selection;
    GlutCamera camera;
    Scene scene;
};

// From every view, at the fixed and `randomOnes` random mouse positions:
// the hit buffer with culling equals the one without, word for word. Returns
// how many of the picks met something, for the caller to check that the
// comparisons were not all between empty buffers.
int expectEqualHitBuffers(HostView &host, const std::vector<View> &views, int randomOnes) {
    unsigned seed = 17;
    int met = 0;
    for (const View &v : views) {
        SCOPED_TRACE(v.name);
        host.look(v);
        for (const auto &[x, y] : mousePositions(seed++, randomOnes)) {
            SCOPED_TRACE("mouse " + std::to_string(x) + " " + std::to_string(y));
            const HitBuffer plain = host.pick(x, y, false);
            const HitBuffer culling = host.pick(x, y, true);
            EXPECT_GE(plain.count, 0);
            EXPECT_EQ(culling.count, plain.count);
            EXPECT_EQ(culling.words, plain.words);
            met += plain.count > 0 ? 1 : 0;
        }
    }
    return met;
}

// The same through Selection: its console report and its choice.
int expectEqualReports(HostView &host, const std::vector<View> &views, int randomOnes) {
    unsigned seed = 91;
    int selected = 0;
    for (const View &v : views) {
        SCOPED_TRACE(v.name);
        host.look(v);
        for (const auto &[x, y] : mousePositions(seed++, randomOnes)) {
            const auto plain = host.click(x, y, false);
            const auto culling = host.click(x, y, true);
            EXPECT_EQ(culling.first, plain.first) << "mouse " << x << " " << y;
            EXPECT_EQ(culling.second, plain.second);
            selected += plain.second >= 0 ? 1 : 0;
        }
    }
    return selected;
}

// Eyes all round the random scene, above, below and inside it.
const std::vector<View> kSceneViews = {
    {"front", {0.0, 0.0, 22.0}, {0.0, 0.0, 0.0}},
    {"right side", {24.0, 3.0, 0.5}, {0.0, 0.0, 0.0}},
    {"from below", {1.0, -20.0, 6.0}, {0.0, 0.0, 0.0}},
    {"back, above", {-14.0, 10.0, -16.0}, {0.0, 0.0, 0.0}},
    {"inside the scene", {0.5, 0.5, 0.5}, {6.0, -1.0, -4.0}},
};

class RandomSceneTest : public GLTest {
protected:
    RandomSceneTest() : world(0x5CE9E, 400), host(world.root) {}

    RandomScene world;
    HostView host;
};

TEST_F(RandomSceneTest, HitBuffersWithAndWithoutCullingAreEqualWordForWord) {
    EXPECT_GT(expectEqualHitBuffers(host, kSceneViews, 60), 50);
}

// Its solids hang at random below one another, so many subtrees span much
// of the scene: a pick still walks well under its whole.
TEST_F(RandomSceneTest, APickSkipsPartOfTheScene) {
    host.look(kSceneViews.front());
    const auto [culling, plain] = host.walkedAtCentre();
    EXPECT_EQ(plain, 800) << "every holder and every solid";
    EXPECT_LT(culling, plain * 3 / 4);
    EXPECT_GT(culling, 0);
}

TEST_F(RandomSceneTest, SelectionReportsTheSameWithCullingOnOrOff) {
    EXPECT_TRUE(host.camera.pickCulling());
    EXPECT_GT(expectEqualReports(host, kSceneViews, 10), 20);
}

#ifdef SCENEPICK_MODELS
// The loader's real models, framed to 3 units about the origin, from all
// round and from inside.
const std::vector<View> kModelViews = {
    {"front", {0.0, 0.0, 6.0}, {0.0, 0.0, 0.0}},
    {"above, right", {4.0, 3.5, 2.5}, {0.0, 0.0, 0.0}},
    {"back, below", {-1.5, -3.0, -5.0}, {0.0, 0.0, 0.0}},
    {"close, off centre", {0.8, 0.3, 2.2}, {0.5, 0.0, 0.0}},
    {"inside", {0.1, 0.1, 0.1}, {2.0, 0.5, -1.0}},
};

TEST_F(GLTest, RealModelsGiveTheSameHitsAndReportsWithAndWithoutCulling) {
    for (const std::string &file : {model_files::kEngine, model_files::kFigure}) {
        SCOPED_TRACE(file);
        std::string error;
        const std::unique_ptr<Model> model = Model::load(file, error);
        ASSERT_TRUE(model) << error;
        SGRoot root;
        root.addChild(&model->top());
        HostView host(root);
        EXPECT_GT(expectEqualHitBuffers(host, kModelViews, 40), 20);
        EXPECT_GT(expectEqualReports(host, kModelViews, 8), 10);
        host.look(kModelViews.front());
        const auto [culling, plain] = host.walkedAtCentre();
        EXPECT_LT(culling, plain);
    }
}
#endif

// ---------------------------------------------------------------------------
// The demo, replayed with and without culling

#ifdef SCENEPICK_DEMO
// The demo's standard output for a script, run in a fresh folder (it writes
// its screenshots there).
std::string replay(const std::string &script, const std::string &options) {
    const demo_run::DemoRun run =
        demo_run::runDemo(demo_run::freshDir(), "--script '" + script + "' " + options);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// Clicks everywhere over the default 640x480 window and beyond its edges,
// climbs, releases and moves, and turns and zooms the view (which a model
// view follows), from a fixed seed.
std::string randomScript() {
    const std::string path = demo_run::freshDir() + "/random.script";
    std::ofstream out(path);
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> x(-10, 650);
    std::uniform_int_distribution<int> y(-10, 490);
    const char *const others[] = {"key space",
                                  "special right",
                                  "key r",
                                  "special up",
                                  "click 5 5 right",
                                  "wheel up",
                                  "drag 320 240 420 180 middle",
                                  "wheel down"};
    for (int i = 0; i < 150; ++i) {
        out << "click " << x(rng) << ' ' << y(rng) << (i % 3 == 2 ? " right" : "") << '\n';
        if (i % 4 == 1) {
            out << others[(i / 4) % 8] << '\n';
        }
    }
    return path;
}

TEST(DemoReplay, ConsoleIsByteIdenticalWithAndWithoutCulling) {
    const std::string engine = " " + model_files::kEngine;
    const std::string random = randomScript();
    struct Case {
        const char *name;
        std::string script;
        std::string model; // Extra arguments: the MODEL file, if any.
    } const cases[] = {
        {"the arm's tour", TOUR_SCRIPT, ""},
        {"random clicks on the arm", random, ""},
        {"the model tour on the engine", MODEL_SCRIPT, engine},
        {"random clicks on the engine", random, engine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string culling = replay(c.script, c.model);
        const std::string plain = replay(c.script, "--no-cull" + c.model);
        EXPECT_NE(culling.find("OBJET SELECTIONNE"), std::string::npos);
        EXPECT_EQ(culling, plain);
    }
}
#endif

} // namespace
