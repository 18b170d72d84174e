// SPDX-License-Identifier: MIT
// The mends a save makes where the target format forbids what the file
// holds: normals, texture coordinates, skins, material factors, clear coat.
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

// ---- The mends ---------------------------------------------------------

// Each vertex's normal of unit length: a normal that is zero or not a
// number is replaced by the area-weighted normal of the faces about it (the
// one the model is drawn with when the file gives none), else by +z.
void mendNormals(aiMesh &mesh, unsigned index, Repairs &repairs) {
    if (mesh.mNormals == nullptr || mesh.mVertices == nullptr) {
        return;
    }
    std::vector<aiVector3D> faces(mesh.mNumVertices, aiVector3D(0, 0, 0));
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace &face = mesh.mFaces[f];
        if (face.mNumIndices != 3 || face.mIndices == nullptr) {
            continue;
        }
        const unsigned a = face.mIndices[0], b = face.mIndices[1], c = face.mIndices[2];
        if (a >= mesh.mNumVertices || b >= mesh.mNumVertices || c >= mesh.mNumVertices) {
            continue;
        }
        const aiVector3D n =
            (mesh.mVertices[b] - mesh.mVertices[a]) ^ (mesh.mVertices[c] - mesh.mVertices[a]);
        for (const unsigned v : {a, b, c}) {
            faces[v] += n;
        }
    }
    unsigned replaced = 0;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        aiVector3D &n = mesh.mNormals[v];
        const double length = std::sqrt(double{n.x} * n.x + double{n.y} * n.y + double{n.z} * n.z);
        if (std::isfinite(length) && length > 1e-12) {
            n /= static_cast<ai_real>(length);
            continue;
        }
        ++replaced;
        const aiVector3D &f = faces[v];
        const double fl = std::sqrt(double{f.x} * f.x + double{f.y} * f.y + double{f.z} * f.z);
        n = std::isfinite(fl) && fl > 0.0 ? f / static_cast<ai_real>(fl) : aiVector3D(0, 0, 1);
    }
    if (replaced > 0) {
        repairs.push_back("mesh " + std::to_string(index) + ": " + std::to_string(replaced) +
                          " normals of no length replaced by their faces' normal");
    }
}

// glTF reads two texture coordinates a vertex.
void mendTextureCoordinates(aiMesh &mesh) {
    for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
        if (mesh.mTextureCoords[k] != nullptr && mesh.mNumUVComponents[k] != 2) {
            mesh.mNumUVComponents[k] = 2;
        }
    }
}

void deleteBones(aiMesh &mesh) {
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        delete mesh.mBones[b];
    }
    delete[] mesh.mBones;
    mesh.mBones = nullptr;
    mesh.mNumBones = 0;
}

// glTF gives a vertex at most four joints, whose weights sum to one, and
// every joint is a node. Bones that name no node are dropped; each vertex
// keeps its four heaviest weights, scaled to sum to one. A skin that leaves
// a vertex without weight is dropped whole, so the mesh is drawn as it is
// shown, moved by its node.
constexpr unsigned kJointsPerVertex = 4;

void mendSkin(aiMesh &mesh, unsigned index, const aiNode &root, Repairs &repairs) {
    if (mesh.mNumBones == 0 || mesh.mBones == nullptr) {
        return;
    }
    const std::string which = "mesh " + std::to_string(index);
    std::vector<aiBone *> kept;
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        aiBone *bone = mesh.mBones[b];
        if (bone != nullptr && root.FindNode(bone->mName) != nullptr) {
            kept.push_back(bone);
            continue;
        }
        repairs.push_back(which + ": bone '" +
                          (bone ? printable(str(bone->mName)) : std::string()) +
                          "' names no node, dropped");
        delete bone;
        mesh.mBones[b] = nullptr;
    }
    // Each vertex's weights as (weight, bone, slot in that bone's list).
    struct Share {
        float weight;
        unsigned bone, slot;
    };
    std::vector<std::vector<Share>> shares(mesh.mNumVertices);
    for (unsigned b = 0; b < kept.size(); ++b) {
        const aiBone &bone = *kept[b];
        for (unsigned w = 0; w < bone.mNumWeights && bone.mWeights != nullptr; ++w) {
            const aiVertexWeight &vw = bone.mWeights[w];
            if (vw.mVertexId < mesh.mNumVertices && std::isfinite(vw.mWeight) &&
                vw.mWeight > 0.0f) {
                shares[vw.mVertexId].push_back({vw.mWeight, b, w});
            }
        }
    }
    bool unweighted = kept.empty();
    bool changed = false;
    std::vector<std::vector<aiVertexWeight>> weights(kept.size());
    for (unsigned v = 0; v < mesh.mNumVertices && !unweighted; ++v) {
        std::vector<Share> &s = shares[v];
        std::stable_sort(s.begin(), s.end(),
                         [](const Share &a, const Share &b) { return a.weight > b.weight; });
        if (s.size() > kJointsPerVertex) {
            s.resize(kJointsPerVertex);
            changed = true;
        }
        double sum = 0.0;
        for (const Share &x : s) {
            sum += x.weight;
        }
        unweighted = s.empty() || !(sum > 0.0);
        changed = changed || std::fabs(sum - 1.0) > 1e-6;
        for (const Share &x : s) {
            weights[x.bone].push_back({v, static_cast<float>(x.weight / sum)});
        }
    }
    if (unweighted) {
        repairs.push_back(which + ": skin leaves a vertex without weight, dropped");
        mesh.mNumBones = static_cast<unsigned>(kept.size());
        std::copy(kept.begin(), kept.end(), mesh.mBones);
        deleteBones(mesh);
        return;
    }
    if (changed) {
        repairs.push_back(which + ": skin weights kept to " + std::to_string(kJointsPerVertex) +
                          " a vertex, summing to one");
    }
    for (unsigned b = 0; b < kept.size(); ++b) {
        aiBone &bone = *kept[b];
        delete[] bone.mWeights;
        bone.mNumWeights = static_cast<unsigned>(weights[b].size());
        bone.mWeights = new aiVertexWeight[std::max<std::size_t>(1, weights[b].size())];
        std::copy(weights[b].begin(), weights[b].end(), bone.mWeights);
#ifndef ASSIMP_BUILD_NO_ARMATUREPOPULATE_PROCESS
        bone.mArmature = nullptr; // would point into the loaded scene
        bone.mNode = nullptr;
#endif
        mesh.mBones[b] = &bone;
    }
    mesh.mNumBones = static_cast<unsigned>(kept.size());
}

// glTF's factors lie in [0, 1]; the exporter copies these keys into them.
const char *const kUnitFactors[] = {"$clr.diffuse",
                                    "$clr.base",
                                    "$clr.emissive",
                                    "$clr.specular",
                                    "$mat.metallicFactor",
                                    "$mat.roughnessFactor",
                                    "$mat.glossinessFactor",
                                    "$mat.specularFactor",
                                    "$mat.opacity",
                                    "$mat.clearcoat.factor",
                                    "$mat.clearcoat.roughnessFactor",
                                    "$clr.sheen.factor",
                                    "$mat.sheen.roughnessFactor",
                                    "$mat.transmission.factor"};

void mendFactors(aiMaterial &material, unsigned index, Repairs &repairs) {
    bool clamped = false;
    for (unsigned p = 0; p < material.mNumProperties; ++p) {
        aiMaterialProperty &prop = *material.mProperties[p];
        const std::string key = str(prop.mKey);
        if (prop.mType != aiPTI_Float || std::find(std::begin(kUnitFactors), std::end(kUnitFactors),
                                                   key) == std::end(kUnitFactors)) {
            continue;
        }
        for (unsigned k = 0; k < prop.mDataLength / sizeof(float); ++k) {
            float v = 0.0f;
            std::memcpy(&v, prop.mData + k * sizeof(float), sizeof v);
            const float unit = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f;
            if (unit != v) {
                std::memcpy(prop.mData + k * sizeof(float), &unit, sizeof unit);
                clamped = true;
            }
        }
    }
    if (clamped) {
        repairs.push_back("material " + std::to_string(index) + ": factors brought into [0, 1]");
    }
}

// A clear coat's normal map needs the mesh's tangents, which the writer
// does not write, unless the material's own normal map lets a viewer make
// them; without one it is dropped.
constexpr unsigned kClearCoatNormalSlot = 2; // AI_MATKEY_CLEARCOAT_NORMAL_TEXTURE's

void mendClearCoat(aiMaterial &material, unsigned index, Repairs &repairs) {
    aiString path;
    if (material.Get(_AI_MATKEY_TEXTURE_BASE, aiTextureType_CLEARCOAT, kClearCoatNormalSlot,
                     path) == AI_SUCCESS &&
        material.GetTextureCount(aiTextureType_NORMALS) == 0) {
        material.RemoveProperty(_AI_MATKEY_TEXTURE_BASE, aiTextureType_CLEARCOAT,
                                kClearCoatNormalSlot);
        repairs.push_back("material " + std::to_string(index) +
                          ": clear coat normal map without a normal map, dropped");
    }
}

// ---- Images: a glTF save holds every image it uses ---------------------

} // namespace

std::string str(const aiString &s) {
    return std::string(s.data, std::min<std::size_t>(s.length, MAXLEN - 1));
}

void setUtf8(aiString &s) {
    s.Set(model_write::asUtf8(str(s)));
}

// Everything a save mends before the writer sees the scene.
void mend(aiScene &scene, const std::string &format, const fs::path &besides, Repairs &repairs) {
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        aiMesh &mesh = *scene.mMeshes[m];
        setUtf8(mesh.mName);
        mendNormals(mesh, m, repairs);
        mendTextureCoordinates(mesh);
        mendSkin(mesh, m, *scene.mRootNode, repairs);
    }
    for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
        aiMaterial &material = *scene.mMaterials[m];
        aiString name;
        if (material.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) {
            setUtf8(name);
            material.AddProperty(&name, AI_MATKEY_NAME);
        }
        mendFactors(material, m, repairs);
        if (isGltf(format)) {
            mendClearCoat(material, m, repairs);
        }
    }
    if (isGltf(format)) {
        embedImages(scene, besides, repairs);
    }
}

} // namespace scenepick::save_steps
