// SPDX-License-Identifier: MIT
// The loader's own test models (package assimp-testmodels) that the model
// tests load, pick, pose, save and replay: one home for where they are.
#pragma once

#include <string>

namespace model_files {

inline const std::string kModels = "/usr/share/assimp/models/";
// Shared meshes, a tree six deep.
inline const std::string kEngine =
    kModels + "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
// Matrices written to four decimals, a tree thirteen deep.
inline const std::string kFigure = kModels + "ASE/MotionCaptureROM.ase";

} // namespace model_files
