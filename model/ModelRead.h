// SPDX-License-Identifier: MIT
// ModelRead: a model file read and checked, which the model helper does
// under its limits (model/helper/), and the scene it hands the host, which
// the host takes over and checks again before it builds a Model. Both ends
// share this code, so the checks are the same on both sides. The handed-over
// form is the loader's own binary dump ("assbin"), read back without a
// second pass of post-processing. Not installed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ModelInternals.h"
#include "ReadGuard.h"
#include <scenepick/MeshNode.h>
#include <scenepick/Problem.h>

namespace Assimp {
class Importer;
}

namespace scenepick {

namespace model_read {

// The file read through the checked file system (ModelInput.h), each file
// it opens counted against the allowance, then checked by checkScene. The
// importer owns the scene.
Problem readChecked(Assimp::Importer &importer, const std::string &path,
                    read_guard::Allowance &allowance, std::vector<std::unique_ptr<Mesh>> &meshes,
                    std::vector<ModelInternals::Visit> &order);

// What the read's checks make of a scene: every mesh converted (null where
// it draws nothing), every node listed depth first; else the reason.
Problem checkScene(const aiScene &scene, std::vector<std::unique_ptr<Mesh>> &meshes,
                   std::vector<ModelInternals::Visit> &order);

// scene in the handed-over form, appended to out; else why not.
Problem handOver(const aiScene &scene, std::string &out);

// The scene of a handed-over form; null with the reason in why when it
// cannot be read.
std::unique_ptr<aiScene> takeOver(const char *data, std::size_t size, std::string &why);

} // namespace model_read

} // namespace scenepick
