// SPDX-License-Identifier: MIT
// One save of the loader's two-cylinder engine as .glb: the scene copied
// with the pose, written by the exporter into a private folder, synced and
// moved into place, as Ctrl+S does in the demo.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_cases.h"
#include <scenepick/Model.h>

using namespace scenepick; // the host layer

namespace {

void BM_ModelSave(benchmark::State &state) {
    std::string error;
    const std::unique_ptr<Model> model = Model::load(SCENEPICK_ENGINE_MODEL, error);
    std::string folder =
        std::filesystem::temp_directory_path().string() + "/scenepick-bench-XXXXXX";
    if (!model || mkdtemp(&folder[0]) == nullptr) {
        state.SkipWithError(model ? "cannot make a folder to save into" : error.c_str());
        return;
    }
    const std::string out = folder + "/engine.glb";
    for (auto _ : state) {
        if (!model->save(out, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::filesystem::remove_all(folder);
}

const std::vector<std::int64_t> kNoArgs;

const bench::CaseTable saveCases(
    bench::Part::Loader,
    {
        {"ModelSave", BM_ModelSave, kNoArgs, bench::Timing::Wall, bench::Figures::Median, 0,
         "one save of the engine as `.glb`: the scene copied with the pose, written into a "
         "private folder, synced and moved into place, as Ctrl+S does in the demo"},
    });

} // namespace
