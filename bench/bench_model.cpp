// SPDX-License-Identifier: MIT
// Real-model cases: one load of the loader's two-cylinder engine (read in
// the model helper under limits, handed over, checked, turned into nodes
// and framed) and the same load read in this process without the helper;
// the same two on a generated model of a million triangles; the guarded
// load again from a bench process holding 2 GB more; the helper's fixed
// cost alone (a spawn, a pipe, a wait) around a read of nothing; and one
// lit frame of the engine drawn in the bench window, finished, so the time
// is what the screen waits for.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ModelHelper.h"
#include "ModelInternals.h"
#include "bench_cases.h"
#include <scenepick/Model.h>
#include <scenepick/SGRoot.h>
#include <scenepick/scenepick_gl.h>

using namespace scenepick; // the host layer

namespace {

using Load = Made<Model> (*)(const std::string &);

Made<Model> guarded(const std::string &path) {
    return Model::load(path);
}

Made<Model> bare(const std::string &path) {
    return ModelInternals::loadInProcess(path, Model::LoadOptions());
}

void loadEach(benchmark::State &state, const std::string &path, Load load) {
    for (auto _ : state) {
        Made<Model> made = load(path);
        if (!made.value) {
            state.SkipWithError((path + ": " + made.problem.reason()).c_str());
            return;
        }
        benchmark::DoNotOptimize(made.value.get());
    }
}

std::unique_ptr<Model> loadEngine(benchmark::State &state) {
    std::string error;
    std::unique_ptr<Model> model = Model::load(SCENEPICK_ENGINE_MODEL, error);
    if (!model) {
        state.SkipWithError((std::string(SCENEPICK_ENGINE_MODEL) + ": " + error).c_str());
    }
    return model;
}

// A binary PLY of a million triangles: a 708 x 708 grid of vertices over a
// gentle wave, without normals (the load makes them), in a folder of its
// own in the temporary folder, removed when the bench ends.
class BigModel {
public:
    static const std::string &path() {
        static BigModel model;
        return model.file;
    }
    ~BigModel() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    BigModel(const BigModel &) = delete;
    BigModel &operator=(const BigModel &) = delete;

private:
    static constexpr std::uint32_t kSide = 708; // (708 - 1)^2 * 2 = 999,698 triangles

    BigModel() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/scenepick-bench-model-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder = pattern;
        file = folder + "/grid.ply";
        std::ofstream out(file, std::ios::binary);
        const std::uint32_t faces = 2 * (kSide - 1) * (kSide - 1);
        out << "ply\nformat binary_little_endian 1.0\nelement vertex " << kSide * kSide
            << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << faces
            << "\nproperty list uchar int vertex_indices\nend_header\n";
        for (std::uint32_t j = 0; j < kSide; ++j) {
            for (std::uint32_t i = 0; i < kSide; ++i) {
                const float v[3] = {static_cast<float>(i), static_cast<float>(j),
                                    static_cast<float>((i * 7 + j * 3) % 11) * 0.1f};
                out.write(reinterpret_cast<const char *>(v), sizeof v);
            }
        }
        for (std::uint32_t j = 0; j + 1 < kSide; ++j) {
            for (std::uint32_t i = 0; i + 1 < kSide; ++i) {
                const std::int32_t a = static_cast<std::int32_t>(j * kSide + i);
                const std::int32_t b = a + 1;
                const std::int32_t c = a + static_cast<std::int32_t>(kSide);
                const std::int32_t d = c + 1;
                const std::array<std::int32_t, 3> triangles[] = {{a, b, d}, {a, d, c}};
                for (const std::array<std::int32_t, 3> &t : triangles) {
                    out.put(3);
                    out.write(reinterpret_cast<const char *>(t.data()), sizeof t);
                }
            }
        }
        if (!out) {
            file.clear();
        }
    }

    std::string folder; // Made for the model; "" if it could not be.
    std::string file;   // The model; "" if it could not be written.
};

void BM_ModelLoad(benchmark::State &state) {
    loadEach(state, SCENEPICK_ENGINE_MODEL, guarded);
}

void BM_ModelLoadBare(benchmark::State &state) {
    loadEach(state, SCENEPICK_ENGINE_MODEL, bare);
}

void BM_ModelLoadBig(benchmark::State &state) {
    loadEach(state, BigModel::path(), guarded);
}

void BM_ModelLoadBigBare(benchmark::State &state) {
    loadEach(state, BigModel::path(), bare);
}

// 2 GB of this process's own, every page written, so that they are
// resident while the engine loads.
void BM_ModelLoadFromBigHost(benchmark::State &state) {
    constexpr std::size_t kHeld = std::size_t{2} << 30;
    std::unique_ptr<char[]> held(new char[kHeld]);
    std::memset(held.get(), 1, kHeld);
    benchmark::DoNotOptimize(held.get());
    loadEach(state, SCENEPICK_ENGINE_MODEL, guarded);
    benchmark::DoNotOptimize(held.get());
}

void BM_ModelTrial(benchmark::State &state) {
    model_helper::Job ping;
    ping.arguments = {"ping"};
    for (auto _ : state) {
        const model_helper::Ended ended = model_helper::run(ping);
        if (!ended.spoke) {
            state.SkipWithError(("the helper did not answer: " + ended.unstarted).c_str());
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
         "one load of the engine: read in the model helper under limits, handed over, checked, "
         "turned into nodes and framed"},
        {"ModelLoadBare", BM_ModelLoadBare, kNoArgs, bench::Timing::Wall, bench::Figures::Median, 0,
         "the same load read in the bench process, without the helper or its limits"},
        {"ModelLoadBig", BM_ModelLoadBig, kNoArgs, bench::Timing::Wall, bench::Figures::Median, 0,
         "one load, through the helper, of a generated binary PLY of a million triangles "
         "(a 708 x 708 grid without normals)"},
        {"ModelLoadBigBare", BM_ModelLoadBigBare, kNoArgs, bench::Timing::Wall,
         bench::Figures::Median, 0, "the same load of the million triangles, in process"},
        {"ModelLoadFromBigHost", BM_ModelLoadFromBigHost, kNoArgs, bench::Timing::Wall,
         bench::Figures::Median, 0,
         "`ModelLoad` from a bench process that holds 2 GB more, every page written"},
        {"ModelTrial", BM_ModelTrial, kNoArgs, bench::Timing::Wall, bench::Figures::Median, 0,
         "the helper's fixed cost alone (a spawn, its start, a pipe, a wait) around a read of "
         "nothing"},
        {"ModelFrame", BM_ModelFrame, kNoArgs, bench::Timing::Wall, bench::Figures::Median, 0,
         "one lit frame of one engine, as the loader frames it, drawn in the bench window, "
         "then `glFinish`"},
    });

} // namespace
