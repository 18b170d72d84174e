// SPDX-License-Identifier: MIT
// The names a glTF save trades for stand-ins, so that the writer's own
// naming cannot touch them, and the prefix of those stand-ins, chosen to
// meet no string of the model.
#include <assimp/SceneCombiner.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <assimp/Exporter.hpp>
#include <sys/wait.h>

#include "ModelInternals.h"
#include "ModelWrite.h"
#include <scenepick/FileReplacer.h>
#include <scenepick/Model.h>
#include <scenepick/Printable.h>

#include "SaveSteps.h"

namespace scenepick::save_steps {

namespace fs = std::filesystem;

namespace {

void addMetadataStrings(const aiMetadata *data, std::vector<std::string> &out) {
    for (unsigned k = 0; data != nullptr && k < data->mNumProperties; ++k) {
        out.push_back(str(data->mKeys[k]));
        if (data->mValues[k].mType == AI_AISTRING && data->mValues[k].mData != nullptr) {
            out.push_back(str(*static_cast<const aiString *>(data->mValues[k].mData)));
        }
    }
}

void addNodeStrings(const aiNode &node, std::vector<std::string> &out) {
    out.push_back(str(node.mName));
    addMetadataStrings(node.mMetaData, out);
    for (unsigned k = 0; k < node.mNumChildren; ++k) {
        addNodeStrings(*node.mChildren[k], out);
    }
}

// Each string property of a material: its name, its images' paths...
void addMaterialStrings(const aiMaterial &material, std::vector<std::string> &out) {
    for (unsigned p = 0; p < material.mNumProperties; ++p) {
        const aiMaterialProperty &prop = *material.mProperties[p];
        out.push_back(str(prop.mKey));
        aiString value;
        if (prop.mType == aiPTI_String &&
            material.Get(prop.mKey.C_Str(), prop.mSemantic, prop.mIndex, value) == AI_SUCCESS) {
            out.push_back(str(value));
        }
    }
}

// Every string of scene the writer may copy into the file, and extra.
std::vector<std::string> sceneStrings(const aiScene &scene, const std::string &extra) {
    std::vector<std::string> out{extra, str(scene.mName)};
    addMetadataStrings(scene.mMetaData, out);
    if (scene.mRootNode != nullptr) {
        addNodeStrings(*scene.mRootNode, out);
    }
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh &mesh = *scene.mMeshes[m];
        out.push_back(str(mesh.mName));
        for (unsigned b = 0; b < mesh.mNumBones; ++b) {
            out.push_back(str(mesh.mBones[b]->mName));
        }
        for (unsigned k = 0; k < mesh.mNumAnimMeshes; ++k) {
            out.push_back(str(mesh.mAnimMeshes[k]->mName));
        }
    }
    for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
        addMaterialStrings(*scene.mMaterials[m], out);
    }
    for (unsigned t = 0; t < scene.mNumTextures; ++t) {
        out.push_back(str(scene.mTextures[t]->mFilename));
        out.emplace_back(scene.mTextures[t]->achFormatHint);
    }
    for (unsigned a = 0; a < scene.mNumAnimations; ++a) {
        out.push_back(str(scene.mAnimations[a]->mName));
    }
    for (unsigned c = 0; c < scene.mNumCameras; ++c) {
        out.push_back(str(scene.mCameras[c]->mName));
    }
    for (unsigned l = 0; l < scene.mNumLights; ++l) {
        out.push_back(str(scene.mLights[l]->mName));
    }
    return out;
}

// "scenepick~", made longer by '~' until no string of strings holds it.
std::string freePrefix(const std::vector<std::string> &strings) {
    std::string prefix = "scenepick~";
    const auto holds = [&](const std::string &s) { return s.find(prefix) != std::string::npos; };
    while (std::any_of(strings.begin(), strings.end(), holds)) {
        prefix += "~";
    }
    return prefix;
}

} // namespace

// Renames the nodes, and the bones and cameras and lights that name them.
// fileName is the name the writer writes the scene under.
model_write::StandIns standIn(aiScene &scene, const std::vector<aiNode *> &nodes,
                              const std::string &fileName) {
    model_write::StandIns s;
    s.prefix = freePrefix(sceneStrings(scene, fileName));
    std::unordered_map<std::string, std::string> first; // File's name -> its first node's stand-in.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::string name = str(nodes[i]->mName);
        const std::string word = s.prefix + std::to_string(i) + "~";
        first.emplace(name, word);
        s.names.emplace_back(word, name);
        nodes[i]->mName.Set(word);
    }
    const auto rename = [&](aiString &name) {
        const auto found = first.find(str(name));
        if (found != first.end()) {
            name.Set(found->second);
        }
    };
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        for (unsigned b = 0; b < scene.mMeshes[m]->mNumBones; ++b) {
            rename(scene.mMeshes[m]->mBones[b]->mName);
        }
    }
    for (unsigned c = 0; c < scene.mNumCameras; ++c) {
        rename(scene.mCameras[c]->mName);
    }
    for (unsigned l = 0; l < scene.mNumLights; ++l) {
        rename(scene.mLights[l]->mName);
    }
    return s;
}

} // namespace scenepick::save_steps
