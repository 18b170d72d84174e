// SPDX-License-Identifier: MIT
// What the transform handles add to a pointer motion over a real model:
// the gizmo's own hover pick (Gizmo::passiveMotion, a selection-mode draw of
// its handles alone), with the engine's top node selected so that the
// handles stand in the middle of the engine, each motion timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_cases.h"
#include "bench_window.h"
#include <scenepick/Gizmo.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/Manipulator.h>
#include <scenepick/Model.h>
#include <scenepick/SGRoot.h>
#include <scenepick/Scene.h>
#include <scenepick/Selection.h>
#include <scenepick/scenepick_gl.h>

using namespace scenepick; // the host layer

namespace {

// The engine as the demo frames it, its top node selected, the handles on it.
struct GizmoScene {
    explicit GizmoScene(std::unique_ptr<Model> loaded) : model(std::move(loaded)) {
        root.addChild(&model->top());
        camera.reshape(bench::kWindowSize, bench::kWindowSize);
        camera.setScene(&scene);
        Camera::setCurrentWindow(&camera);
        GlutCamera::setUpContext();
        scene.lookAt(0.0, 1.2, 4.2, 0.0, 0.0, 0.0);
        selection.setOutput(nullptr);
        selection.setRedisplay([] {});
        manipulator.setRedisplay([] {});
        gizmo.setRedisplay([] {});
        selection.selectObject(model->nodes().front().placing->getID());
    }
    ~GizmoScene() {
        selection.selectObject(-1);
        Camera::setCurrentWindow(nullptr);
    }
    GizmoScene(const GizmoScene &) = delete;
    GizmoScene &operator=(const GizmoScene &) = delete;

    std::unique_ptr<Model> model;
    SGRoot root;
    Selection selection;
    GlutCamera camera;
    Scene scene{root, selection, camera};
    Manipulator manipulator{selection, camera, [this](double *m) { scene.viewing(m); }};
    Gizmo gizmo{selection, camera, manipulator, [this](double *m) { scene.viewing(m); }};
};

void BM_GizmoHover(benchmark::State &state) {
    std::string error;
    std::unique_ptr<Model> model = Model::load(SCENEPICK_ENGINE_MODEL, error);
    if (!model) {
        state.SkipWithError((std::string(SCENEPICK_ENGINE_MODEL) + ": " + error).c_str());
        return;
    }
    GizmoScene s(std::move(model));
    glViewport(0, 0, bench::kWindowSize, bench::kWindowSize);
    bench::hoverCase(state, [&s](int x, int y) {
        const bool onHandle = s.gizmo.passiveMotion(x, y);
        glFinish();
        return onHandle ? std::size_t{1} : std::size_t{0};
    });
}

const std::vector<std::int64_t> kOneEngine = {1};

const bench::CaseTable gizmoCases(
    bench::Part::Loader,
    {
        {"GizmoHover", BM_GizmoHover, kOneEngine, bench::Timing::Once, bench::Figures::Hover, 0,
         "the transform handles' hover pick on one engine whose top node is selected, as the "
         "workshop frames it: `Gizmo::passiveMotion` (a selection-mode draw of the handles "
         "alone, before the scene's pick) at 1,000 points of a fixed random path over the "
         "middle of the window, each timed; `met` is the share of motions over a handle"},
    });

} // namespace
