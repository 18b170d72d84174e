// SPDX-License-Identifier: MIT
// scenepick-modelio: the model library's helper program (Helper.h).
#include <assimp/Importer.hpp>

#include <memory>
#include <vector>

#include "Helper.h"
#include "ModelRead.h"

namespace {

using namespace scenepick;

// The file read and checked as the host's own read would, its scene handed
// over. The helper leaves with _exit: what it read is never taken down,
// which for a deep tree would be one more recursion per level.
Problem readModelFile(const std::string &path, read_guard::Allowance &allowance,
                      std::string &scene) {
    auto importer = std::make_unique<Assimp::Importer>();
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<ModelInternals::Visit> order;
    Assimp::Importer &read = *importer.release();
    if (Problem why = model_read::readChecked(read, path, allowance, meshes, order)) {
        return why;
    }
    return model_read::handOver(*read.GetScene(), scene);
}

} // namespace

int main(int argc, char **argv) {
    model_helper::helperMain(argc, argv, readModelFile);
}
