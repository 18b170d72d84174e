// SPDX-License-Identifier: MIT
#include "ModelRead.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdint>

#include "ModelInput.h"
#include "ModelInternals.h"
#include <scenepick/Printable.h>

namespace scenepick {

namespace model_read {

namespace {

using Visit = ModelInternals::Visit;

// Triangles only, with normals, checked by the loader itself first; points
// and lines are dropped, since a pick on a part must hit its faces.
constexpr unsigned kPostProcess = aiProcess_Triangulate | aiProcess_SortByPType |
                                  aiProcess_GenSmoothNormals | aiProcess_ValidateDataStructure;

// Limits on what a file's meshes may ask of us, so that a forged header
// cannot make us allocate without end; the tree's are model_input's.
constexpr unsigned kMaxVertices = 1U << 26;
constexpr unsigned kMaxFaces = 1U << 26;

// Channels are kept at or below this, so that lit parts never reach the
// pure white of the selection outline.
constexpr float kBrightest = 0.8f;
constexpr Colour kNoMaterial{0.56f, 0.56f, 0.56f};

// The reader's words as one line of a reason. They may quote the file
// (a name, a path it refers to), so what is left is shown as printable()
// shows a model's strings.
std::string oneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return printable(text);
}

bool finite(const aiVector3D &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float channel(ai_real value) {
    if (!std::isfinite(value)) {
        return 0.0f;
    }
    return std::clamp(static_cast<float>(value), 0.0f, 1.0f) * kBrightest;
}

Colour materialColour(const aiScene &scene, unsigned index) {
    if (scene.mMaterials == nullptr || index >= scene.mNumMaterials ||
        scene.mMaterials[index] == nullptr) {
        return kNoMaterial;
    }
    const aiMaterial *material = scene.mMaterials[index];
    aiColor4D c;
    if (aiGetMaterialColor(material, AI_MATKEY_COLOR_DIFFUSE, &c) != AI_SUCCESS &&
        aiGetMaterialColor(material, AI_MATKEY_BASE_COLOR, &c) != AI_SUCCESS) {
        return kNoMaterial;
    }
    return Colour{channel(c.r), channel(c.g), channel(c.b)};
}

// Area-weighted face normals summed at each vertex, for meshes that come
// without usable normals.
void computeNormals(Mesh &mesh) {
    mesh.normals.assign(mesh.positions.size(), 0.0f);
    const GLfloat *p = mesh.positions.data();
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        // Offsets of the three vertices' x in the arrays.
        const std::size_t a = 3 * std::size_t{mesh.indices[i]};
        const std::size_t b = 3 * std::size_t{mesh.indices[i + 1]};
        const std::size_t c = 3 * std::size_t{mesh.indices[i + 2]};
        const float u[3] = {p[b] - p[a], p[b + 1] - p[a + 1], p[b + 2] - p[a + 2]};
        const float v[3] = {p[c] - p[a], p[c + 1] - p[a + 1], p[c + 2] - p[a + 2]};
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                            u[0] * v[1] - u[1] * v[0]};
        for (const std::size_t k : {a, b, c}) {
            for (std::size_t j = 0; j < 3; ++j) {
                mesh.normals[k + j] += n[j];
            }
        }
    }
    for (std::size_t k = 0; k < mesh.normals.size(); k += 3) {
        float *n = &mesh.normals[k];
        if (!(std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2])) ||
            (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f)) {
            n[0] = 0.0f;
            n[1] = 0.0f;
            n[2] = 1.0f;
        }
    }
}

// Copies mesh `index` into drawable arrays after checking every value.
// Leaves out null when the mesh has no triangle to draw; returns what is
// wrong when the mesh is broken.
std::string convertMesh(const aiScene &scene, unsigned index, std::unique_ptr<Mesh> &out) {
    const aiMesh *src = scene.mMeshes[index];
    const std::string which = "mesh " + std::to_string(index);
    if (src == nullptr) {
        return which + " is missing";
    }
    if (src->mNumVertices == 0 || src->mVertices == nullptr || src->mNumFaces == 0) {
        return {};
    }
    if (src->mNumVertices > kMaxVertices || src->mNumFaces > kMaxFaces) {
        return which + " has more vertices or faces than can be drawn";
    }
    if (src->mFaces == nullptr) {
        return which + " has no face array";
    }
    auto mesh = std::make_unique<Mesh>();
    mesh->indices.reserve(3 * static_cast<std::size_t>(src->mNumFaces));
    for (unsigned f = 0; f < src->mNumFaces; ++f) {
        const aiFace &face = src->mFaces[f];
        if (face.mNumIndices != 3) {
            continue; // a point or a line left over: nothing to pick
        }
        if (face.mIndices == nullptr) {
            return which + " has a face without indices";
        }
        for (int k = 0; k < 3; ++k) {
            if (face.mIndices[k] >= src->mNumVertices) {
                return which + " has a face naming vertex " + std::to_string(face.mIndices[k]) +
                       " of " + std::to_string(src->mNumVertices);
            }
            mesh->indices.push_back(face.mIndices[k]);
        }
    }
    if (mesh->indices.empty()) {
        return {};
    }
    mesh->positions.reserve(3 * static_cast<std::size_t>(src->mNumVertices));
    mesh->low = {src->mVertices[0].x, src->mVertices[0].y, src->mVertices[0].z};
    mesh->high = mesh->low;
    for (unsigned v = 0; v < src->mNumVertices; ++v) {
        const aiVector3D &p = src->mVertices[v];
        if (!finite(p)) {
            return which + " has a vertex that is not a finite number";
        }
        const std::array<float, 3> xyz{p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            mesh->positions.push_back(xyz[k]);
            mesh->low[k] = std::min(mesh->low[k], xyz[k]);
            mesh->high[k] = std::max(mesh->high[k], xyz[k]);
        }
    }
    bool normalsUsable = src->mNormals != nullptr;
    if (normalsUsable) {
        mesh->normals.reserve(mesh->positions.size());
        for (unsigned v = 0; v < src->mNumVertices && normalsUsable; ++v) {
            const aiVector3D &n = src->mNormals[v];
            normalsUsable = finite(n);
            mesh->normals.insert(mesh->normals.end(), {n.x, n.y, n.z});
        }
    }
    if (!normalsUsable) {
        computeNormals(*mesh);
    }
    mesh->colour = materialColour(scene, src->mMaterialIndex);
    out = std::move(mesh);
    return {};
}

// The file read through the checked file system, each file it opens
// counted against the allowance. A refused file is the reason the read
// failed; an allocation that failed is the allowance's.
const aiScene *readScene(Assimp::Importer &importer, const std::string &path,
                         read_guard::Allowance &allowance, std::string &error) {
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    auto refusal = std::make_shared<model_input::Refusal>();
    importer.SetIOHandler(model_input::checkedFiles(refusal, [&](std::uint64_t bytes) {
                              allowance.addData(bytes);
                          }).release());
    const aiScene *scene = nullptr;
    try {
        scene = importer.ReadFile(path, kPostProcess);
    } catch (const std::bad_alloc &) {
        error = allowance.outOfMemory();
    } catch (const std::exception &e) {
        error = oneLine(std::string("cannot be read: ") + e.what());
    }
    importer.SetIOHandler(nullptr); // the allowance is the read's alone
    if (scene == nullptr) {
        const std::string why = oneLine(importer.GetErrorString());
        if (!error.empty()) {
            // said above
        } else if (!refusal->reason.empty()) {
            error = "cannot be read: " + refusal->reason;
        } else if (why == std::bad_alloc().what()) {
            error = allowance.outOfMemory();
        } else {
            error = why.empty() ? "cannot be read" : "cannot be read: " + why;
        }
        return nullptr;
    }
    return scene;
}

// Every mesh of the scene, by its number; null where there is nothing to draw.
std::string convertMeshes(const aiScene &scene, std::vector<std::unique_ptr<Mesh>> &meshes) {
    meshes.resize(scene.mNumMeshes);
    bool drawable = false;
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
        std::string error = convertMesh(scene, i, meshes[i]);
        if (!error.empty()) {
            return error;
        }
        drawable = drawable || meshes[i] != nullptr;
    }
    return drawable ? "" : "holds no triangles to draw";
}

} // namespace

Problem readChecked(Assimp::Importer &importer, const std::string &path,
                    read_guard::Allowance &allowance, std::vector<std::unique_ptr<Mesh>> &meshes,
                    std::vector<Visit> &order) {
    std::string error;
    const aiScene *scene = readScene(importer, path, allowance, error);
    if (scene == nullptr) {
        return Problem(error);
    }
    return checkScene(*scene, meshes, order);
}

Problem checkScene(const aiScene &scene, std::vector<std::unique_ptr<Mesh>> &meshes,
                   std::vector<Visit> &order) {
    if (Problem p = ModelInternals::sceneProblem(scene)) {
        return p;
    }
    if (Problem p{convertMeshes(scene, meshes)}) {
        return p;
    }
    return ModelInternals::listNodes(scene, order);
}

} // namespace model_read

} // namespace scenepick
