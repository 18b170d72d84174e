// SPDX-License-Identifier: MIT
// scenepick-bench's real-model scene: copies of the loader's two-cylinder
// engine, 16 in a 4 x 4 grid filling the window or 64 in an 8 x 8 one,
// walked, picked through Selection with and without culling, picked by the
// colour-ID peer and hovered. Built where the model loader is; the table at
// the end lists the cases.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench_cases.h"
#include "bench_scene.h"
#include "bench_window.h"
#include "cout_redirect.h"
#include "engine_grid.h"
#include <scenepick/GeometryPick.h>
#include <scenepick/MeshNode.h>
#include <scenepick/PickShapes.h>
#include <scenepick/Selection.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

using namespace scenepick; // the host layer

namespace {

using bench::beginFrame;
using bench::camera;
using bench::displayState;
using bench::kRegion;
using bench::kWindowSize;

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
    bench::hoverCase(state, [&selection](int x, int y) {
        return selection.pickAt(x, y, camera().getProjection()).size();
    });
    glDisable(GL_NORMALIZE);
}

// ModelPick's click and release with the geometry pick.
void BM_ModelGeoPick(benchmark::State &state) {
    bench::EngineGrid *grid = engineGrid(state);
    if (grid == nullptr) {
        return;
    }
    const Engines &e = engines(static_cast<int>(state.range(0)));
    Selection selection;
    bench::pickGeometry(selection, grid->root);
    const testing_gl::CoutRedirect quiet;
    int picked = -1;
    auto once = [&] {
        selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, e.aimX, e.aimY,
                               camera().getProjection());
        picked = selection.getSelectedObject();
        selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, e.aimX, e.aimY,
                               camera().getProjection());
    };
    once(); // Untimed: the copy and the meshes' hierarchies are made here.
    for (auto _ : state) {
        once();
    }
    if (picked != e.part) {
        state.SkipWithError("the geometry pick selected another part than selection mode");
    }
}

void BM_ModelGeoHover(benchmark::State &state) {
    bench::EngineGrid *grid = engineGrid(state);
    if (grid == nullptr) {
        return;
    }
    Selection selection;
    bench::pickGeometry(selection, grid->root);
    selection.pickAt(kWindowSize / 2, kWindowSize / 2, camera().getProjection()); // untimed
    bench::hoverCase(state, [&selection](int x, int y) {
        return selection.pickAt(x, y, camera().getProjection()).size();
    });
}

void BM_ModelGeoRay(benchmark::State &state) {
    bench::EngineGrid *grid = engineGrid(state);
    if (grid == nullptr) {
        return;
    }
    Selection selection;
    bench::pickGeometry(selection, grid->root);
    selection.hitAt(kWindowSize / 2, kWindowSize / 2, camera().getProjection()); // untimed
    bench::rayCase(state, [&selection](int x, int y) {
        return selection.hitAt(x, y, camera().getProjection()).has_value();
    });
}

// Every mesh the grid draws, each once.
std::vector<const Mesh *> gridMeshes(const Knot &root) {
    std::set<const Mesh *> seen;
    std::vector<const Mesh *> out;
    std::vector<const Knot *> pending{&root};
    while (!pending.empty()) {
        const Knot *node = pending.back();
        pending.pop_back();
        if (const auto *mesh = dynamic_cast<const MeshNode *>(node)) {
            for (const Mesh *m : mesh->meshes()) {
                if (seen.insert(m).second) {
                    out.push_back(m);
                }
            }
        }
        for (std::size_t i = 0; i < node->getChildCount(); ++i) {
            pending.push_back(node->getChild(i));
        }
    }
    return out;
}

// What the geometry pick builds before its first pick of the grid: each
// mesh's hierarchy of boxes (from a copy of its positions and triangles, as
// MeshNode makes it) and the pick's flat copy of the tree with the hierarchy
// over it.
void BM_ModelGeoBuild(benchmark::State &state) {
    bench::EngineGrid *grid = engineGrid(state);
    if (grid == nullptr) {
        return;
    }
    const std::vector<const Mesh *> meshes = gridMeshes(grid->root);
    std::size_t triangles = 0;
    for (auto _ : state) {
        triangles = 0;
        for (const Mesh *m : meshes) {
            const PickMesh built(m->positions,
                                 std::vector<std::uint32_t>(m->indices.begin(), m->indices.end()),
                                 m->unit);
            built.build();
            triangles += built.triangleCount();
        }
        GeometryPick pick;
        pick.prepare(grid->root);
    }
    state.counters["meshes"] = static_cast<double>(meshes.size());
    state.counters["triangles"] = static_cast<double>(triangles);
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

using bench::Figures;
using bench::Timing;

const std::vector<std::int64_t> kGrids = {kEngines, kManyEngines};

const std::vector<std::int64_t> kOneGrid = {kEngines};

const bench::CaseTable engineCases(
    bench::Part::EngineGrid,
    {
        {"ModelWalk", BM_ModelWalk, kGrids, Timing::Wall, Figures::Median, 0,
         "one lit frame of the grid, then `glFinish`"},
        {"ModelPick", BM_ModelPick, kGrids, Timing::Wall, Figures::Median, 0,
         "a pick through `Selection`, as `Pick` does, culling"},
        {"ModelPickNoCull", BM_ModelPickNoCull, kGrids, Timing::Wall, Figures::Median, 0,
         "the same pick with culling off"},
        {"ModelColorPick", BM_ModelColorPick, kGrids, Timing::Wall, Figures::Median, 0,
         "the colour-ID peer: every mesh drawn with vertex arrays in its part's identity "
         "colour, scissored to the region, no culling"},
        {"ModelHover", BM_ModelHover, kOneGrid, Timing::Once, Figures::Hover, kEngines,
         "`Hover` on the grid of engines"},
        {"ModelGeoPick", BM_ModelGeoPick, kGrids, Timing::Wall, Figures::Median, 0,
         "`ModelPick` with the geometry pick: no OpenGL call"},
        {"ModelGeoHover", BM_ModelGeoHover, kOneGrid, Timing::Once, Figures::Hover, 0,
         "`ModelHover` with the geometry pick"},
        {"ModelGeoRay", BM_ModelGeoRay, kOneGrid, Timing::Once, Figures::Hover, 0,
         "`GeoRay` on the grid of engines"},
        {"ModelGeoBuild", BM_ModelGeoBuild, kOneGrid, Timing::Wall, Figures::Median, 0,
         "what the geometry pick builds before its first pick of the grid: every mesh's "
         "hierarchy of boxes and the flat copy of the tree"},
    });

} // namespace
