// Real-model cases: one load of the loader's two-cylinder engine (tried in
// a child process, then read, checked, turned into nodes and framed), the
// fixed cost of that trial alone (a fork of the bench process with its
// window, a thread, a pipe, a wait) around a read that does nothing, and
// one lit frame of the engine drawn in the bench window, finished, so the
// time is what the screen waits for.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ReadGuard.h"
#include "bench_cases.h"
#include <scenepick/Model.h>
#include <scenepick/SGRoot.h>
#include <scenepick/scenepick_gl.h>

using namespace scenepick; // the host layer

namespace {

std::unique_ptr<Model> loadEngine(benchmark::State &state) {
    std::string error;
    std::unique_ptr<Model> model = Model::load(SCENEPICK_ENGINE_MODEL, error);
    if (!model) {
        state.SkipWithError((std::string(SCENEPICK_ENGINE_MODEL) + ": " + error).c_str());
    }
    return model;
}

void BM_ModelLoad(benchmark::State &state) {
    for (auto _ : state) {
        std::unique_ptr<Model> model = loadEngine(state);
        if (!model) {
            return;
        }
        benchmark::DoNotOptimize(model.get());
    }
}

void BM_ModelTrial(benchmark::State &state) {
    const read_guard::Limits limits = read_guard::defaults();
    for (auto _ : state) {
        const Problem line =
            read_guard::trial(limits, [](read_guard::Allowance &) { return Problem(); });
        if (line) {
            state.SkipWithError(line.reason().c_str());
            return;
        }
    }
}

void BM_ModelFrame(benchmark::State &state) {
    std::unique_ptr<Model> model = loadEngine(state);
    if (!model) {
        return;
    }
    SGRoot root;
    root.addChild(&model->top());
    const GLfloat light[] = {-3.0f, 4.0f, 5.0f, 0.0f};
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_NORMALIZE);
        glEnable(GL_LIGHT0);
        glEnable(GL_COLOR_MATERIAL);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluPerspective(40.0, 1.0, 1.0, 40.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        gluLookAt(0.0, 0.0, 5.5, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
        root.traversal(Knot::kNoSelection);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glFinish();
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHT0);
    glDisable(GL_COLOR_MATERIAL);
}

const std::vector<std::int64_t> kNoArgs;

const bench::CaseTable modelCases(
    bench::Part::Loader,
    {
        {"ModelLoad", BM_ModelLoad, kNoArgs, bench::Timing::Wall, bench::Figures::Median, 0,
         "one load of the engine: tried in a child process, then read, checked, turned into "
         "nodes and framed"},
        {"ModelTrial", BM_ModelTrial, kNoArgs, bench::Timing::Wall, bench::Figures::Median, 0,
         "the trial's fixed cost alone (a fork of the bench process with its window, a "
         "thread, a pipe, a wait) around a read that does nothing"},
        {"ModelFrame", BM_ModelFrame, kNoArgs, bench::Timing::Wall, bench::Figures::Median, 0,
         "one lit frame of one engine, as the loader frames it, drawn in the bench window, "
         "then `glFinish`"},
    });

} // namespace
