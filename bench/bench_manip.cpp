// SPDX-License-Identifier: MIT
// What the mouse's hover costs on a real model: one motion of the pointer
// with no button is one quiet pick (Manipulator::passiveMotion, pickAt
// underneath) along a fixed path over the loader's two-cylinder engine, and
// the yellow outline the next frame then draws (Manipulator::drawHover).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_cases.h"
#include "bench_scene.h"
#include <scenepick/GlutCamera.h>
#include <scenepick/Manipulator.h>
#include <scenepick/Model.h>
#include <scenepick/SGRoot.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>
#include <scenepick/scenepick_gl.h>

using namespace scenepick; // the host layer

namespace {

// The engine as the demo shows it, seen from the demo's first eye, with a
// manipulator in front of its selection.
struct HoverScene {
    explicit HoverScene(std::unique_ptr<Model> loaded) : model(std::move(loaded)) {
        root.addChild(&model->top());
        camera.reshape(bench::kWindowSize, bench::kWindowSize);
        camera.setScene(&scene);
        Camera::setCurrentWindow(&camera);
        GlutCamera::setUpContext();
        scene.lookAt(0.0, 1.2, 4.2, 0.0, 0.0, 0.0);
        manipulator.setRedisplay([] {});
    }
    ~HoverScene() { Camera::setCurrentWindow(nullptr); }
    HoverScene(const HoverScene &) = delete;
    HoverScene &operator=(const HoverScene &) = delete;

    std::unique_ptr<Model> model;
    SGRoot root;
    Selection selection;
    GlutCamera camera;
    Scene scene{root, selection, camera};
    Manipulator manipulator{selection, camera, [this](double *m) { scene.viewing(m); }};
};

std::unique_ptr<HoverScene> loadScene(benchmark::State &state) {
    std::string error;
    std::unique_ptr<Model> model = Model::load(SCENEPICK_ENGINE_MODEL, error);
    if (!model) {
        state.SkipWithError((std::string(SCENEPICK_ENGINE_MODEL) + ": " + error).c_str());
        return nullptr;
    }
    return std::make_unique<HoverScene>(std::move(model));
}

// A hand's path across the window: a loop through the model and off it,
// one point every 3 pixels or so.
std::vector<std::pair<int, int>> handPath() {
    std::vector<std::pair<int, int>> path;
    const double c = bench::kWindowSize / 2.0;
    for (int i = 0; i < 360; ++i) {
        const double a = i * 3.14159265358979323846 / 180.0;
        path.emplace_back(
            static_cast<int>(c + 0.45 * c * std::cos(a) * (1.0 + 0.5 * std::sin(3 * a))),
            static_cast<int>(c + 0.3 * c * std::sin(a)));
    }
    return path;
}

void BM_ManipHover(benchmark::State &state) {
    const std::unique_ptr<HoverScene> s = loadScene(state);
    if (!s) {
        return;
    }
    const std::vector<std::pair<int, int>> path = handPath();
    std::size_t at = 0;
    long changes = 0;
    int last = -1;
    for (auto _ : state) {
        s->manipulator.passiveMotion(path[at].first, path[at].second);
        changes += s->manipulator.hovered() != last ? 1 : 0;
        last = s->manipulator.hovered();
        at = (at + 1) % path.size();
        glFinish();
    }
    state.counters["part_changes_per_motion"] =
        static_cast<double>(changes) / static_cast<double>(state.iterations());
}

void BM_ManipHoverOutline(benchmark::State &state) {
    const std::unique_ptr<HoverScene> s = loadScene(state);
    if (!s) {
        return;
    }
    s->manipulator.passiveMotion(bench::kWindowSize / 2, bench::kWindowSize / 2);
    if (s->manipulator.hovered() < 0) {
        state.SkipWithError("no part under the centre of the window");
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(s->camera.getProjection());
    glMatrixMode(GL_MODELVIEW);
    for (auto _ : state) {
        s->manipulator.drawHover();
        glFinish();
    }
}

const std::vector<std::int64_t> kNoArgs;

const bench::CaseTable manipCases(
    bench::Part::Loader,
    {
        {"ManipHover", BM_ManipHover, kNoArgs, bench::Timing::Wall, bench::Figures::Median, 0,
         "one pointer motion with no button over one engine, as the demo frames it: "
         "`Manipulator::passiveMotion`, one quiet pick (`pickAt`) at the next point of a loop "
         "round the engine and off it, then `glFinish`; `part_changes_per_motion` is how "
         "often the part under the pointer changed, each change one redisplay"},
        {"ManipHoverOutline", BM_ManipHoverOutline, kNoArgs, bench::Timing::Wall,
         bench::Figures::Median, 0,
         "the yellow outline of the part under the window's centre, as a frame draws it after "
         "the scene (`Manipulator::drawHover`), then `glFinish`"},
    });

} // namespace
