// scenepick-bench: the drawing walk, the pick and their floors and peers on
// scenes of 1,000 to 1,000,000 quads, hover-rate picks, the pick whose
// records outgrow the first hit buffer, plus building (the scene, and chains of
// as many nodes built top down and bottom up), lookup and memory per node.
// One freeglut window, made before any benchmark runs, holds the context
// every case draws in.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "bench_scene.h"
#include <scenepick/Geometry.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Selection.h>
#ifdef SCENEPICK_ENGINE_MODEL
#include "engine_grid.h"
#endif
#include "cout_redirect.h"
#include "pick_pass.h"
#include "window.h"
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

using namespace scenepick; // the host layer

namespace {

using bench::BenchScene;
using bench::FlatWalk;
using bench::kWindowSize;

constexpr int kCentre = kWindowSize / 2;
constexpr double kRegion = pick_pass::kRegion;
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

bench::BenchCamera &camera() {
    static bench::BenchCamera cam;
    return cam;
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

// What a host's display routine sets up: the whole window, an orthographic
// view of [-1, 1] cubed, lit quads coloured through GL_COLOR_MATERIAL.
void displayState() {
    glRenderMode(GL_RENDER);
    glViewport(0, 0, kWindowSize, kWindowSize);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_DITHER);
    glDisable(GL_NORMALIZE);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(camera().getProjection());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void beginFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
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

// Hover-rate picks: pickAt along a fixed random path of mouse positions
// over the middle of the window, timed one by one; the median and the 99th
// percentile per call, in milliseconds.
template <class Pick> void hoverCase(benchmark::State &state, Pick pick) {
    constexpr int kCalls = 1000;
    std::vector<std::pair<int, int>> path;
    std::uint32_t seed = 0x1234567u;
    int x = kCentre;
    int y = kCentre;
    for (int i = 0; i < kCalls; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x = std::clamp(x + static_cast<int>((seed >> 8) % 13) - 6, kWindowSize / 4,
                       3 * kWindowSize / 4);
        y = std::clamp(y + static_cast<int>((seed >> 16) % 13) - 6, kWindowSize / 4,
                       3 * kWindowSize / 4);
        path.emplace_back(x, y);
    }
    std::vector<double> times;
    times.reserve(kCalls);
    int met = 0;
    for (auto _ : state) {
        times.clear();
        met = 0;
        for (const auto &[px, py] : path) {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t found = pick(px, py);
            const auto end = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            met += found > 0 ? 1 : 0;
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["p50"] = times[times.size() / 2];
    state.counters["p90"] = times[times.size() * 90 / 100];
    state.counters["p99"] = times[times.size() * 99 / 100];
    state.counters["met"] = static_cast<double>(met) / kCalls; // Share of calls that met a node.
}

void BM_Hover(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Prepared &p = prepared(n);
    displayState();
    camera().root = &p.scene.root;
    Camera::setCurrentWindow(&camera());
    Selection selection;
    hoverCase(state, [&selection](int x, int y) {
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

std::string cpuModel() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

std::string glString(GLenum name) {
    const auto *s = reinterpret_cast<const char *>(glGetString(name));
    return s == nullptr ? "unknown" : s;
}

#ifdef SCENEPICK_ENGINE_MODEL
// ---------------------------------------------------------------------------
// The real-model scene: 16 engines in a 4 x 4 grid filling the window, or
// 64 in an 8 x 8 one.

constexpr int kEngines = 16;
constexpr int kManyEngines = 64;

struct Engines {
    std::unique_ptr<bench::EngineGrid> grid;
    std::string error; // Why there is no grid, or no point both picks agree on.
    int aimX = -1;     // Where both picks aim, GLUT window coordinates.
    int aimY = -1;
    int part = -1; // The part both select there.
};

// The display state with normals renormalised: the copies are scaled down.
void engineState() {
    displayState();
    glEnable(GL_NORMALIZE);
}

int selectionPick(Knot &root, int x, int y) {
    camera().root = &root;
    Camera::setCurrentWindow(&camera());
    Selection selection;
    const testing_gl::CoutRedirect quiet;
    selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y, camera().getProjection());
    const int picked = selection.getSelectedObject();
    selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, x, y, camera().getProjection());
    return picked;
}

int engineColourPick(bench::EngineGrid &grid, int x, int y) {
    const int offset = bench::colourPick([&grid] { grid.drawIds(); }, x, y, kRegion);
    return offset < 0 ? -1 : grid.root.getID() + offset;
}

// The point both picks aim at: on an engine, not in a gap, and where both
// select the same part. The candidates are the pixels an engine covers in
// the second cell of the second row, nearest the cell's centre first (the
// centre of the window is a gap between four copies); the first on which
// the two picks agree is taken.
void aim(Engines &e, int side) {
    engineState();
    glDisable(GL_LIGHTING);
    glDisable(GL_DITHER);
    glShadeModel(GL_FLAT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    e.grid->drawIds();
    std::vector<unsigned char> image(4u * kWindowSize * kWindowSize);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWindowSize, kWindowSize, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    engineState();

    const int cell = kWindowSize / side;
    const int cx = cell + cell / 2;
    const int cy = cell + cell / 2;
    std::vector<std::pair<int, int>> covered; // Squared distance, pixel index.
    for (int y = cy - cell / 2; y < cy + cell / 2; ++y) {
        for (int x = cx - cell / 2; x < cx + cell / 2; ++x) {
            const int pixel = y * kWindowSize + x;
            if (bench::decodeIdColour(&image[4u * pixel]) >= 0) {
                covered.emplace_back((x - cx) * (x - cx) + (y - cy) * (y - cy), pixel);
            }
        }
    }
    std::sort(covered.begin(), covered.end());
    for (std::size_t i = 0; i < covered.size() && i < 400; ++i) {
        const int x = covered[i].second % kWindowSize;
        const int y = kWindowSize - covered[i].second / kWindowSize; // GLUT's y grows down.
        const int picked = selectionPick(e.grid->root, x, y);
        if (Knot::getNode(picked) != nullptr && picked == engineColourPick(*e.grid, x, y)) {
            e.aimX = x;
            e.aimY = y;
            e.part = picked;
            return;
        }
    }
    e.error = "no point on the engines where both picks select the same part";
}

// Loaded and aimed on first use, kept for every case and repetition.
Engines &engines(int count) {
    static std::map<int, Engines> grids;
    Engines &e = grids[count];
    if (!e.grid && e.error.empty()) {
        int side = 1;
        while (side * side < count) {
            ++side;
        }
        e.grid = std::make_unique<bench::EngineGrid>(SCENEPICK_ENGINE_MODEL, side, e.error);
        if (e.error.empty()) {
            aim(e, side);
        }
    }
    return e;
}

// The grid of as many engines as the case's argument, or null after
// skipping the case with the reason there is none.
bench::EngineGrid *engineGrid(benchmark::State &state) {
    Engines &e = engines(static_cast<int>(state.range(0)));
    if (!e.error.empty()) {
        state.SkipWithError(e.error.c_str());
        return nullptr;
    }
    return e.grid.get();
}

void BM_ModelWalk(benchmark::State &state) {
    bench::EngineGrid *grid = engineGrid(state);
    if (grid == nullptr) {
        return;
    }
    engineState();
    auto once = [grid] {
        beginFrame();
        grid->root.traversal(Knot::kNoSelection);
        glFinish();
    };
    once();
    for (auto _ : state) {
        once();
    }
    glDisable(GL_NORMALIZE);
}

void modelPickCase(benchmark::State &state, bool cull) {
    bench::EngineGrid *grid = engineGrid(state);
    if (grid == nullptr) {
        return;
    }
    const Engines &e = engines(static_cast<int>(state.range(0)));
    engineState();
    camera().cull = cull;
    int picked = selectionPick(grid->root, e.aimX, e.aimY);
    for (auto _ : state) {
        picked = selectionPick(grid->root, e.aimX, e.aimY);
    }
    camera().cull = true;
    glDisable(GL_NORMALIZE);
    if (picked != e.part) {
        state.SkipWithError("the pick selected another part than the colour pick");
    }
    state.counters["aim_x"] = e.aimX;
    state.counters["aim_y"] = e.aimY;
}

void BM_ModelPick(benchmark::State &state) {
    modelPickCase(state, true);
}

void BM_ModelHover(benchmark::State &state) {
    bench::EngineGrid *grid = engineGrid(state);
    if (grid == nullptr) {
        return;
    }
    engineState();
    camera().root = &grid->root;
    Camera::setCurrentWindow(&camera());
    Selection selection;
    hoverCase(state, [&selection](int x, int y) {
        return selection.pickAt(x, y, camera().getProjection()).size();
    });
    glDisable(GL_NORMALIZE);
}

void BM_ModelPickNoCull(benchmark::State &state) {
    modelPickCase(state, false);
}

// The colour-ID peer over the same meshes; it draws every one of them, as
// programs that pick this way do.
void BM_ModelColorPick(benchmark::State &state) {
    bench::EngineGrid *grid = engineGrid(state);
    if (grid == nullptr) {
        return;
    }
    const Engines &e = engines(static_cast<int>(state.range(0)));
    engineState();
    int picked = engineColourPick(*grid, e.aimX, e.aimY);
    for (auto _ : state) {
        picked = engineColourPick(*grid, e.aimX, e.aimY);
        benchmark::DoNotOptimize(picked);
    }
    glDisable(GL_NORMALIZE);
    if (picked != e.part) {
        state.SkipWithError("the colour pick selected another part than the pick");
    }
}
#endif

void registerCases() {
    const std::vector<std::pair<const char *, void (*)(benchmark::State &)>> scened = {
        {"Walk", BM_Walk},
        {"WalkBare", BM_WalkBare},
        {"Pick", BM_Pick},
        {"PickQuadtree", BM_PickQuadtree},
        {"PickHitsOnly", BM_PickHitsOnly},
        {"PickNoCull", BM_PickNoCull},
        {"PickMiss", BM_PickMiss},
        {"PickBare", BM_PickBare},
        {"PickFloor", BM_PickFloor},
        {"ColorPick", BM_ColorPick},
        {"Build", BM_Build},
        {"BuildChain", BM_BuildChain<false>},
        {"BuildChainBottomUp", BM_BuildChain<true>},
    };
    for (const auto &[name, fn] : scened) {
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(1000)
            ->Arg(10000)
            ->Arg(100000)
            ->Arg(1000000)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    // An outlined frame of a million quads takes seconds: to 100,000.
    for (const auto &[name, fn] : {std::pair{"WalkOutlined", BM_WalkOutlined},
                                   std::pair{"WalkOutlinedBare", BM_WalkOutlinedBare}}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(1000)
            ->Arg(10000)
            ->Arg(100000)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const auto &[name, fn] : {std::pair{"PickDense", BM_PickDense<false>},
                                   std::pair{"PickDenseKept", BM_PickDense<true>}}) {
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(1000)
            ->Arg(10000)
            ->Arg(100000)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("Hover", BM_Hover)
        ->Arg(10000)
        ->Arg(100000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Memory", BM_Memory)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Lookup", BM_Lookup)->Unit(benchmark::kNanosecond);
#ifdef SCENEPICK_ENGINE_MODEL
    const std::vector<std::pair<const char *, void (*)(benchmark::State &)>> engined = {
        {"ModelWalk", BM_ModelWalk},
        {"ModelPick", BM_ModelPick},
        {"ModelPickNoCull", BM_ModelPickNoCull},
        {"ModelColorPick", BM_ModelColorPick},
    };
    for (const auto &[name, fn] : engined) {
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(kEngines)
            ->Arg(kManyEngines)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("ModelHover", BM_ModelHover)
        ->Arg(kEngines)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#endif
}

} // namespace

int main(int argc, char **argv) {
    testing_gl::openWindow(argc, argv, kWindowSize, kWindowSize, "scenepick-bench");

    GLint bits[3] = {};
    glGetIntegerv(GL_RED_BITS, &bits[0]);
    glGetIntegerv(GL_GREEN_BITS, &bits[1]);
    glGetIntegerv(GL_BLUE_BITS, &bits[2]);
    if (bits[0] < 8 || bits[1] < 8 || bits[2] < 8) {
        std::cerr << "scenepick-bench: the colour pick needs 8 bits per channel\n";
        return 1;
    }

    // Orthographic over [-1, 1] on every axis, looking down -z.
    double *projection = camera().getProjection();
    projection[10] = -1.0;
    Camera::setCurrentWindow(&camera());

    benchmark::AddCustomContext("gl_renderer", glString(GL_RENDERER));
    benchmark::AddCustomContext("gl_version", glString(GL_VERSION));
    benchmark::AddCustomContext("cpu_model", cpuModel());
#if defined(__clang__)
    benchmark::AddCustomContext("compiler", std::string("Clang ") + __clang_version__);
#elif defined(__GNUC__)
    benchmark::AddCustomContext("compiler", std::string("GCC ") + __VERSION__);
#endif
    registerCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
