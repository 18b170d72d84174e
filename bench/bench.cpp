// SPDX-License-Identifier: MIT
// scenepick-bench's quad scene: the drawing walk, the pick and their floors
// and peers on scenes of 1,000 to 1,000,000 quads, hover-rate picks, the
// pick whose records outgrow the first hit buffer, plus building (the
// scene, and chains of as many nodes built top down and bottom up), lookup
// and memory per node. The table at the end lists them.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "bench_scene.h"
#include "bench_window.h"
#include "cout_redirect.h"
#include "pick_pass.h"
#include <scenepick/BandSelect.h>
#include <scenepick/Geometry.h>
#include <scenepick/Matrix.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Selection.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

using namespace scenepick; // the host layer

namespace {

using bench::beginFrame;
using bench::BenchScene;
using bench::camera;
using bench::displayState;
using bench::FlatWalk;
using bench::kCentre;
using bench::kRegion;
using bench::kWindowSize;

constexpr int kPlainNodes = 1000000;

struct Prepared {
    Prepared(int n, bench::Layout layout) : scene(n, layout), flat(scene) {}
    BenchScene scene;
    FlatWalk flat;
};

// One scene per size and layout, built on first use and kept across
// repetitions; a scene of the other layout is let go first, so that at
// most one million-quad scene lives at a time.
std::map<std::pair<int, bench::Layout>, std::unique_ptr<Prepared>> &preparedScenes() {
    static std::map<std::pair<int, bench::Layout>, std::unique_ptr<Prepared>> scenes;
    return scenes;
}

Prepared &prepared(int n, bench::Layout layout = bench::Layout::Bands) {
    auto &all = preparedScenes();
    if (all.count({n, layout}) == 0) {
        for (auto at = all.begin(); at != all.end();) {
            at = at->first.first == n ? all.erase(at) : std::next(at);
        }
    }
    auto &slot = all[{n, layout}];
    if (!slot) {
        slot = std::make_unique<Prepared>(n, layout);
    }
    return *slot;
}

// A selection-mode pass into hits at the window's centre under the camera's
// projection, as Selection sets it up, the model-view cleared; the record
// count.
template <class Draw> GLint centrePick(std::vector<GLuint> &hits, Draw &&draw) {
    return pick_pass::selectPass(hits.data(), hits.size(), kCentre, kCentre, kRegion, kRegion,
                                 camera().getProjection(), [&draw] {
                                     glLoadIdentity();
                                     draw();
                                 });
}

// The words the records of a centre pick of the whole scene take, from a
// buffer large enough for any of them.
long centreRecordWords(Prepared &p) {
    std::vector<GLuint> hits(1 << 22);
    const GLint records = centrePick(hits, [&] { p.flat.draw(); });
    long words = 0;
    for (GLint r = 0; r < records; ++r) {
        words += 3 + static_cast<long>(hits[static_cast<std::size_t>(words)]);
    }
    return words;
}

void setNodes(benchmark::State &state, int n) {
    state.counters["nodes"] = n;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

// One render-mode frame of the prepared scene per iteration, drawn by draw
// and finished with glFinish so llvmpipe's work is inside the time.
template <class Draw> void frameCase(benchmark::State &state, Draw draw) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n);
    displayState();
    auto once = [&p, &draw] {
        beginFrame();
        draw(p);
        glFinish();
    };
    once(); // Untimed: llvmpipe compiles its shaders for this state here.
    for (auto _ : state) {
        once();
    }
    setNodes(state, n);
}

void BM_Walk(benchmark::State &state) {
    frameCase(state, [](Prepared &p) { p.scene.root.traversal(Knot::kNoSelection); });
}

void BM_WalkBare(benchmark::State &state) {
    frameCase(state, [](Prepared &p) { p.flat.draw(); });
}

void BM_WalkOutlined(benchmark::State &state) {
    frameCase(state, [](Prepared &p) { p.scene.root.traversal(p.scene.root.getID()); });
}

// The outlined walk's floor: the same calls, outlines included, from the
// flat arrays.
void BM_WalkOutlinedBare(benchmark::State &state) {
    frameCase(state, [](Prepared &p) { p.flat.draw(true, true); });
}

// A left click at the centre through Selection, then the right click that
// releases; the camera culls or not.
void pickCase(benchmark::State &state, bool cull, bench::Layout layout = bench::Layout::Bands) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n, layout);
    displayState();
    camera().root = &p.scene.root;
    camera().cull = cull;
    Camera::setCurrentWindow(&camera());
    Selection selection;
    const testing_gl::CoutRedirect quiet;
    int picked = -1;
    auto once = [&selection, &picked] {
        selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, kCentre, kCentre,
                               camera().getProjection());
        picked = selection.getSelectedObject();
        selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, kCentre, kCentre,
                               camera().getProjection());
    };
    once();
    for (auto _ : state) {
        once();
    }
    camera().cull = true;
    // Past Selection's first hit buffer the first pick draws again into a
    // larger one, which the selection keeps for the picks after it.
    state.counters["record_words"] = static_cast<double>(centreRecordWords(p));
    if (Knot::getNode(picked) == nullptr) {
        state.SkipWithError("the pick at the centre selected no node");
    }
    setNodes(state, n);
}

void BM_Pick(benchmark::State &state) {
    pickCase(state, true);
}

// A click far outside the window: the pick's clip volume holds no quad, so
// every shape is culled and what is left is the walk's names and matrices
// and the culling test at every quad. Over PickFloor, what walking the
// nodes themselves costs; Pick less this is what drawing what remains costs.
void BM_PickMiss(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n);
    displayState();
    camera().root = &p.scene.root;
    Camera::setCurrentWindow(&camera());
    Selection selection;
    const testing_gl::CoutRedirect quiet;
    constexpr int kFar = -100 * kWindowSize;
    for (auto _ : state) {
        selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, kFar, kFar, camera().getProjection());
    }
    if (selection.getSelectedObject() != Knot::kNoSelection) {
        state.SkipWithError("a pick far outside the window selected a node");
    }
    setNodes(state, n);
}

void BM_PickNoCull(benchmark::State &state) {
    pickCase(state, false);
}

// Counts the drawings of a pick, each forwarded to the bench camera.
struct CountingCamera : Camera {
    void redraw() override {
        ++redraws;
        camera().redraw();
    }
    int redraws = 0;
};

// A click at the centre with a pick region as large as the window, so that
// every quad leaves a record: from 10,000 quads on the records outgrow the
// selection's first 1024 words and the pick draws again into larger
// buffers (counter "passes": drawings per click). Kept, the same selection
// clicks each time and starts from the buffer the last pick kept; fresh, a
// new one starts from 1024 words each time.
template <bool kept> void BM_PickDense(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n);
    displayState();
    camera().root = &p.scene.root;
    CountingCamera counting;
    Camera::setCurrentWindow(&counting);
    const testing_gl::CoutRedirect quiet;
    Selection reused;
    int picked = -1;
    auto once = [&reused, &picked] {
        Selection fresh;
        Selection &selection = kept ? reused : fresh;
        selection.setSelectRegion(kWindowSize, kWindowSize);
        selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, kCentre, kCentre,
                               camera().getProjection());
        picked = selection.getSelectedObject();
        selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, kCentre, kCentre,
                               camera().getProjection());
    };
    once();
    counting.redraws = 0;
    for (auto _ : state) {
        once();
    }
    Camera::setCurrentWindow(&camera());
    if (Knot::getNode(picked) == nullptr) {
        state.SkipWithError("the window-wide pick selected no node");
    }
    state.counters["passes"] =
        benchmark::Counter(counting.redraws, benchmark::Counter::kAvgIterations);
    setNodes(state, n);
}

// The same pick on the quadtree of groups over the same quads.
void BM_PickQuadtree(benchmark::State &state) {
    pickCase(state, true, bench::Layout::Quadtree);
}

void BM_Hover(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n);
    displayState();
    camera().root = &p.scene.root;
    Camera::setCurrentWindow(&camera());
    Selection selection;
    bench::hoverCase(state, [&selection](int x, int y) {
        return selection.pickAt(x, y, camera().getProjection()).size();
    });
    setNodes(state, n);
}

// The floor of a pick: selection mode drawing only the quads the unculled
// pick hits, each under its full chain of matrices and names, from flat
// arrays.
void BM_PickHitsOnly(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n);
    displayState();
    std::vector<GLuint> hits(1 << 22);
    // Which holders the whole scene's pick hits: the innermost name of
    // every record.
    const GLint records = centrePick(hits, [&] { p.flat.draw(); });
    std::vector<int> hit;
    std::size_t at = 0;
    for (GLint r = 0; r < records; ++r) {
        const GLuint names = hits[at];
        if (names > 0) {
            hit.push_back(static_cast<int>(hits[at + 2 + names]));
        }
        at += 3 + names;
    }
    const FlatWalk only(p.scene, hit);
    GLint count = 0;
    auto once = [&] { count = centrePick(hits, [&] { only.draw(); }); };
    once();
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(count);
    }
    if (count != records || records <= 0) {
        state.SkipWithError("the hits-only pass did not give the pick's records");
    }
    state.counters["hits"] = records;
    setNodes(state, n);
}

// The pick of Pick made on the processor (Selection::PickMethod::Geometry):
// the same click and release, the same report; counter "redraws" says how
// many drawings it asked of the camera (none).
void BM_GeoPick(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n);
    camera().root = &p.scene.root;
    CountingCamera counting;
    Camera::setCurrentWindow(&counting);
    Selection selection;
    bench::pickGeometry(selection, p.scene.root);
    const testing_gl::CoutRedirect quiet;
    int picked = -1;
    auto once = [&selection, &picked] {
        selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, kCentre, kCentre,
                               camera().getProjection());
        picked = selection.getSelectedObject();
        selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, kCentre, kCentre,
                               camera().getProjection());
    };
    once(); // Untimed: the pick's copy of the scene is made here.
    for (auto _ : state) {
        once();
    }
    state.counters["redraws"] = counting.redraws;
    Camera::setCurrentWindow(&camera());
    if (Knot::getNode(picked) == nullptr) {
        state.SkipWithError("the geometry pick at the centre selected no node");
    }
    setNodes(state, n);
}

void BM_GeoHover(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n);
    Selection selection;
    bench::pickGeometry(selection, p.scene.root);
    selection.pickAt(kCentre, kCentre, camera().getProjection()); // the copy, untimed
    bench::hoverCase(state, [&selection](int x, int y) {
        return selection.pickAt(x, y, camera().getProjection()).size();
    });
    setNodes(state, n);
}

void BM_GeoRay(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n);
    Selection selection;
    bench::pickGeometry(selection, p.scene.root);
    selection.hitAt(kCentre, kCentre, camera().getProjection()); // the copy, untimed
    bench::rayCase(state, [&selection](int x, int y) {
        return selection.hitAt(x, y, camera().getProjection()).has_value();
    });
    setNodes(state, n);
}

// The pick's floors: the flat loop's calls in selection mode under the same
// pick projection, hit records read by nobody. Pick over PickBare is what
// the library adds to a pick that draws everything; PickBare over WalkBare
// is Mesa's selection path against its drawing path. Without shapes, the
// names and matrices alone (PickFloor): the least a pick that walks every
// node can cost, whatever it culls.
void pickBareCase(benchmark::State &state, bool shapes) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n);
    displayState();
    // Large enough for the records of a million quads' pick.
    std::vector<GLuint> hits(1 << 22);
    GLint count = 0;
    auto once = [&] { count = centrePick(hits, [&] { p.flat.draw(shapes); }); };
    once();
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(count);
    }
    if (shapes && count <= 0) {
        state.SkipWithError("the bare pick at the centre hit nothing");
    }
    setNodes(state, n);
}

void BM_PickBare(benchmark::State &state) {
    pickBareCase(state, true);
}

void BM_PickFloor(benchmark::State &state) {
    pickBareCase(state, false);
}

// The peer technique over the quads: each holder's quad in the colour that
// encodes its identity (bench::colourPick).
int colourPick(BenchScene &scene, int x, int y) {
    const int offset = bench::colourPick([&scene] { scene.drawIds(); }, x, y, kRegion);
    return offset < 0 ? -1 : scene.root.getID() + offset;
}

void BM_ColorPick(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n);
    displayState();
    int picked = colourPick(p.scene, kCentre, kCentre);
    if (Knot::getNode(picked) == nullptr) {
        state.SkipWithError("the colour pick at the centre decoded no live node");
        return;
    }
    for (auto _ : state) {
        picked = colourPick(p.scene, kCentre, kCentre);
        benchmark::DoNotOptimize(picked);
    }
    setNodes(state, n);
}

void BM_Build(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto scene = std::make_unique<BenchScene>(n);
        benchmark::DoNotOptimize(scene.get());
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    setNodes(state, n);
}

// A chain of n transforms, each the only child of the one before, built as
// a host reading a scene description would (top down: each node linked
// before its own child exists) or assembling it from its leaves (bottom up:
// each node adopts the chain built so far). Either way building is linear.
template <bool kBottomUp> void BM_BuildChain(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<Knot>> chain;
    for (auto _ : state) {
        chain.reserve(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            chain.push_back(std::make_unique<SGTransform>());
            if (k > 0) {
                Knot *last = chain[static_cast<std::size_t>(k)].get();
                Knot *before = chain[static_cast<std::size_t>(k - 1)].get();
                if (kBottomUp) {
                    last->addChild(before);
                } else {
                    before->addChild(last);
                }
            }
        }
        benchmark::DoNotOptimize(chain.data());
        state.PauseTiming();
        chain.clear();
        state.ResumeTiming();
    }
    setNodes(state, n);
}

// Destroying n nodes in the order they were made, the clock running only
// while they go: n children of one parent, which outlives them (Teardown),
// or n nodes as a tree of eight children a node, built breadth first
// (TeardownTree). Either way each node's share is the same.
template <bool kTree> void BM_Teardown(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    constexpr int kFanOut = 8;
    std::vector<std::unique_ptr<Knot>> nodes;
    for (auto _ : state) {
        state.PauseTiming();
        SGTransform parent;
        nodes.reserve(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            nodes.push_back(std::make_unique<SGTransform>());
            if (!kTree) {
                parent.addChild(nodes.back().get());
            } else if (k > 0) {
                nodes[static_cast<std::size_t>((k - 1) / kFanOut)]->addChild(nodes.back().get());
            }
        }
        state.ResumeTiming();
        for (std::unique_ptr<Knot> &node : nodes) {
            node.reset();
        }
        benchmark::DoNotOptimize(parent.getChildCount());
        state.PauseTiming();
        nodes.clear();
        state.ResumeTiming();
    }
    setNodes(state, n);
}

// The node bytes a host pays: every Knot on the heap as a host makes it,
// and the registry's share, from the allocator's own count.
void BM_Memory(benchmark::State &state) {
    preparedScenes().clear();
    std::vector<std::unique_ptr<Knot>> nodes;
    double perNode = 0.0;
    for (auto _ : state) {
        nodes.reserve(kPlainNodes);
        const std::size_t before = mallinfo2().uordblks;
        for (int i = 0; i < kPlainNodes; ++i) {
            nodes.emplace_back(new Knot);
        }
        const std::size_t after = mallinfo2().uordblks;
        perNode = static_cast<double>(after - before) / kPlainNodes;
        state.PauseTiming();
        nodes.clear();
        nodes.shrink_to_fit();
        state.ResumeTiming();
    }
    state.counters["bytes_per_node"] = perNode;
    state.counters["sizeof_Knot"] = static_cast<double>(sizeof(Knot));
    state.counters["per_sizeof"] = perNode / static_cast<double>(sizeof(Knot));
}

void BM_Lookup(benchmark::State &state) {
    preparedScenes().clear();
    static std::vector<std::unique_ptr<Knot>> nodes;
    if (nodes.empty()) {
        nodes.reserve(kPlainNodes);
        for (int i = 0; i < kPlainNodes; ++i) {
            nodes.emplace_back(new Knot);
        }
    }
    // Random live identities, fixed from run to run.
    std::vector<int> ids(1 << 16);
    std::uint32_t seed = 0x9E3779B9u;
    for (int &id : ids) {
        seed = seed * 1664525u + 1013904223u;
        id = nodes[(seed >> 8) % nodes.size()]->getID();
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Knot::getNode(ids[i]));
        i = (i + 1) & (ids.size() - 1);
    }
    state.counters["registered"] = kPlainNodes;
}

// A band over the middle quarter of the view, as the manipulator's band
// takes it (BandSelect): visible only, the identity render scissored to the
// band and its pixels read; through, one culling selection pass over it.
// Counter `parts`: the parts the band took.
template <bool through> void BM_BoxSelect(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n);
    displayState();
    Knot::setPickCulling(true);
    BandSelect finder;
    const Matrix identity = Matrix::identity();
    const BandSelect::View view{&p.scene.root, identity.data(), camera().getProjection()};
    const BandSelect::Point from{kWindowSize / 4, kWindowSize / 4};
    const BandSelect::Point to{3 * kWindowSize / 4 - 1, 3 * kWindowSize / 4 - 1};
    std::size_t parts = 0;
    auto once = [&] {
        parts =
            (through ? finder.throughRect(view, from, to) : finder.visibleInRect(view, from, to))
                .size();
    };
    once(); // Untimed: the shader is compiled, the hit buffer grown.
    for (auto _ : state) {
        once();
    }
    state.counters["parts"] = static_cast<double>(parts);
    setNodes(state, n);
}

using bench::Figures;
using bench::Timing;

const std::vector<std::int64_t> kSizes = {1000, 10000, 100000, 1000000};
// An outlined frame of a million quads takes seconds, and so does a
// window-wide pick of them: to 100,000.
const std::vector<std::int64_t> kToHundredThousand = {1000, 10000, 100000};

const std::vector<std::int64_t> kHoverSizes = {10000, 100000};
const std::vector<std::int64_t> kBandSizes = {100000, 1000000};
const std::vector<std::int64_t> kTeardownSizes = {100000, 1000000};
const std::vector<std::int64_t> kGeoHoverSizes = {10000, 100000, 1000000};
const std::vector<std::int64_t> kGeoRaySizes = {100000, 1000000};
const std::vector<std::int64_t> kNoArgs;

const bench::CaseTable quadCases(
    bench::Part::Quads,
    {
        {"Walk", BM_Walk, kSizes, Timing::Wall, Figures::BySize, 100000,
         "`root.traversal(Knot::kNoSelection)` in render mode, then `glFinish`"},
        {"WalkBare", BM_WalkBare, kSizes, Timing::Wall, Figures::BySize, 0,
         "the very same OpenGL calls from a flat loop over copied arrays: the floor"},
        {"WalkOutlined", BM_WalkOutlined, kToHundredThousand, Timing::Wall, Figures::BySize, 100000,
         "`root.traversal(root.getID())`: every node outlined"},
        {"WalkOutlinedBare", BM_WalkOutlinedBare, kToHundredThousand, Timing::Wall, Figures::BySize,
         0,
         "the outlined walk's calls from the flat arrays, the outlines as `glutWireCube(1.1)`: "
         "its floor"},
        {"Pick", BM_Pick, kSizes, Timing::Wall, Figures::BySize, 1000000,
         "a left click at the centre through `Selection::mousePressed`, then the right-click "
         "release; the walk culls the subtrees outside the pick volume; console to a null "
         "buffer"},
        {"PickQuadtree", BM_PickQuadtree, kSizes, Timing::Wall, Figures::BySize, 0,
         "the same on the quadtree layout"},
        {"PickHitsOnly", BM_PickHitsOnly, kSizes, Timing::Wall, Figures::BySize, 0,
         "selection mode drawing only the quads the unculled pick hits, each under its full "
         "chain of matrices and names, from flat arrays: the floor of any pick"},
        {"PickNoCull", BM_PickNoCull, kSizes, Timing::Wall, Figures::BySize, 0,
         "the pick with culling off: every shape drawn in selection mode"},
        {"PickMiss", BM_PickMiss, kSizes, Timing::Wall, Figures::BySize, 0,
         "a click far outside the window: the walk skips the root's children"},
        {"PickBare", BM_PickBare, kSizes, Timing::Wall, Figures::BySize, 0,
         "the flat loop in selection mode under the same pick projection, every shape drawn"},
        {"PickFloor", BM_PickFloor, kSizes, Timing::Wall, Figures::BySize, 0,
         "the flat loop's names and matrices alone in selection mode, no shape"},
        {"PickDense", BM_PickDense<false>, kToHundredThousand, Timing::Wall, Figures::BySize, 0,
         "a click at the centre with a pick region as large as the window, so that every quad "
         "leaves a record, through a new `Selection` each time: from 10,000 quads on the "
         "records outgrow its first 1,024 words and the pick draws again into larger buffers "
         "(counter `passes`: drawings per click)"},
        {"PickDenseKept", BM_PickDense<true>, kToHundredThousand, Timing::Wall, Figures::BySize, 0,
         "the same clicks through one `Selection`, each starting from the buffer the last "
         "one kept"},
        {"ColorPick", BM_ColorPick, kSizes, Timing::Wall, Figures::BySize, 0,
         "the peer technique: every holder's quad in a colour encoding its identity (set "
         "inside the primitive), lighting, dithering and smooth shading off, scissor on the "
         "region, one `glReadPixels` of it, nearest identity to the centre decoded; no "
         "culling"},
        {"BoxSelect", BM_BoxSelect<false>, kBandSizes, Timing::Wall, Figures::BySize, 0,
         "a band over the middle quarter of the view, visible parts only: the identity render "
         "through a one-colour shader, scissored to the band, one `glReadPixels` of it "
         "(`BandSelect::visibleInRect`)"},
        {"BoxSelectThrough", BM_BoxSelect<true>, kBandSizes, Timing::Wall, Figures::BySize, 0,
         "the same band through: one culling selection-mode pass over it, every record's "
         "innermost name (`BandSelect::throughRect`)"},
        {"Hover", BM_Hover, kHoverSizes, Timing::Once, Figures::Hover, 0,
         "1,000 `Selection::pickAt` calls along a fixed random path of mouse positions, each "
         "timed: counters `p50`, `p90` and `p99` in milliseconds"},
        {"GeoPick", BM_GeoPick, kSizes, Timing::Wall, Figures::BySize, 0,
         "`Pick`'s click and release with `Selection::PickMethod::Geometry`: the walk, the "
         "clipping and the records on the processor, no OpenGL call (counter `redraws`: "
         "drawings asked of the camera)"},
        {"GeoHover", BM_GeoHover, kGeoHoverSizes, Timing::Once, Figures::Hover, 0,
         "`Hover`'s 1,000 `pickAt` calls with the geometry pick: only the nearest record, "
         "searched front to back"},
        {"GeoRay", BM_GeoRay, kGeoRaySizes, Timing::Once, Figures::Hover, 0,
         "`Selection::hitAt` with the geometry pick at the 1,200 points of a 40 x 30 grid over "
         "the window, each timed: the nearest point, its depth and normal"},
        {"Build", BM_Build, kSizes, Timing::Wall, Figures::BySize, 0,
         "constructing and linking the scene's nodes"},
        {"BuildChain", BM_BuildChain<false>, kSizes, Timing::Wall, Figures::BySize, 0,
         "a chain of N transforms, each the only child of the one before, built top down"},
        {"BuildChainBottomUp", BM_BuildChain<true>, kSizes, Timing::Wall, Figures::BySize, 0,
         "the same chain assembled from its leaf"},
        {"Teardown", BM_Teardown<false>, kTeardownSizes, Timing::Wall, Figures::BySize, 0,
         "destroying N transforms, all children of one parent, in the order they were made"},
        {"TeardownTree", BM_Teardown<true>, kTeardownSizes, Timing::Wall, Figures::BySize, 0,
         "destroying N transforms linked as a tree of eight children a node, in the order they "
         "were made"},
        // Memory and Lookup let the quad scenes go; Lookup's million nodes
        // stay registered for the cases after it.
        {"Memory", BM_Memory, kNoArgs, Timing::Once, Figures::Own, 0,
         "allocator bytes in use (`mallinfo2`) after creating 1,000,000 `Knot`s on the heap, "
         "divided by their number: node, heap header and registry entry"},
        {"Lookup", BM_Lookup, kNoArgs, Timing::CpuNanosec, Figures::Own, 0,
         "`Knot::getNode` of random live identities with 1,000,000 nodes registered"},
    });

} // namespace
