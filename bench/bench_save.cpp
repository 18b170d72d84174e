// One save of the loader's two-cylinder engine as .glb: the scene copied
// with the pose, written by the exporter into a private folder, synced and
// moved into place, as Ctrl+S does in the demo.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

BENCHMARK(BM_ModelSave)->Name("ModelSave")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
