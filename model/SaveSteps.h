// SPDX-License-Identifier: MIT
// The steps of Model::save that have files of their own (ModelSave.cpp
// runs them): the mends a format needs (SaveMends.cpp), the images a glTF
// save embeds (GltfImages.cpp) and the names it trades for stand-ins
// (GltfNames.cpp). Not installed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <assimp/scene.h>

#include "ModelWrite.h"

namespace scenepick::save_steps {

// What a save changes on the way, one line each.
using Repairs = std::vector<std::string>;

bool isGltf(const std::string &format);
// ASCII letters lowered, for file names and extensions.
std::string lowerCase(std::string text);

// An assimp string as text, and one made valid UTF-8 (the glTF writer
// writes its bytes as they are).
std::string str(const aiString &s);
void setUtf8(aiString &s);

// Everything a save mends before the writer sees the scene; besides is the
// folder of the model's own file, where its textures are.
void mend(aiScene &scene, const std::string &format, const std::filesystem::path &besides,
          Repairs &repairs);

// The texture files the model names, embedded in the scene.
void embedImages(aiScene &scene, const std::filesystem::path &besides, Repairs &repairs);

// Renames the nodes, and the bones and cameras and lights that name them.
// fileName is the name the writer writes the scene under.
model_write::StandIns standIn(aiScene &scene, const std::vector<aiNode *> &nodes,
                              const std::string &fileName);

} // namespace scenepick::save_steps
