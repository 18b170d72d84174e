// Model::save: the loaded scene copied with every node's transform set to
// its current pose, mended where the target format forbids what the file
// holds, and written by the loader's exporter through a FileReplacer (which
// says why a folder and not one temporary file, and how the files reach
// their place).
//
// The exporter runs in the model helper (ModelHelper.h, ModelWrite.h): it
// trusts what it is handed, and a writer that crashes must neither end the
// host nor leave the private folder behind. The host hands it the posed
// scene in the loader's binary form with the names to trade back; the
// helper ignores SIGXFSZ, so that a file size limit fails the write with
// "File too large", and dies with the host; it writes only into the private
// folder and says which files it finished, at what size. The host puts in
// place only those, as they were, and only on that word: a status to wait
// for is not enough, nor is its absence taken for success.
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

#include "ModelHelper.h"
#include "ModelInternals.h"
#include "ModelRead.h"
#include "ModelWrite.h"
#include <scenepick/FileReplacer.h>
#include <scenepick/Model.h>
#include <scenepick/Printable.h>

namespace scenepick {

namespace fs = std::filesystem;

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The first exporter whose extension is path's: the loader lists the
// current glTF writers ("gltf2", "glb2") before the older ones.
std::string formatFor(const Assimp::Exporter &exporter, const fs::path &path, std::string &error) {
    const std::string extension = lowerCase(path.extension().string());
    if (extension.size() < 2) {
        error = "has no extension to choose a format by";
        return {};
    }
    for (std::size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        const aiExportFormatDesc *format = exporter.GetExportFormatDescription(i);
        if (format != nullptr && format->fileExtension != nullptr &&
            extension.compare(1, std::string::npos, format->fileExtension) == 0) {
            return format->id;
        }
    }
    error = "no exporter writes " + extension + " files";
    return {};
}

aiMatrix4x4 rowMajor(const double m[16]) {
    aiMatrix4x4 out;
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned col = 0; col < 4; ++col) {
            out[row][col] = static_cast<ai_real>(m[4 * col + row]);
        }
    }
    return out;
}

// Pairs each node of a scene with the node at the same place in its copy.
void pairNodes(const aiNode *from, aiNode *to,
               std::unordered_map<const aiNode *, aiNode *> &copyOf) {
    copyOf[from] = to;
    for (unsigned k = 0; k < from->mNumChildren && k < to->mNumChildren; ++k) {
        pairNodes(from->mChildren[k], to->mChildren[k], copyOf);
    }
}

// Animation tracks would move the nodes away from the pose when a viewer
// plays them, so the copy keeps the pose alone.
void dropAnimations(aiScene &scene) {
    for (unsigned i = 0; i < scene.mNumAnimations; ++i) {
        delete scene.mAnimations[i];
    }
    delete[] scene.mAnimations;
    scene.mAnimations = nullptr;
    scene.mNumAnimations = 0;
}

// What a save changes on the way, one line each.
using Repairs = std::vector<std::string>;

bool isGltf(const std::string &format) {
    return format == "gltf2" || format == "glb2" || format == "gltf" || format == "glb";
}

// glTF wants a node's matrix to split into translation, rotation and scale,
// which a scale of zero does not: the validator's split divides by it. Such
// a scale (or one below kFlattest of the node's largest) is written as
// kFlattest of the largest, along the turned axis, which no viewer tells
// from flat and every reader splits.
constexpr double kFlattest = 1e-7;

bool makeSplittable(const ModelNode &node, double local[16]) {
    // Read only: a save must not leave every node watched (knot.h).
    const SGTransform &placing = *node.placing;
    const double *r = placing.getRotation();
    const double *s = placing.getScale();
    double scale[3] = {s[0], s[5], s[10]};
    const double largest =
        std::max({std::fabs(scale[0]), std::fabs(scale[1]), std::fabs(scale[2])});
    const double floor = largest > 0.0 ? kFlattest * largest : 1e-30;
    bool changed = false;
    for (double &v : scale) {
        if (!(std::fabs(v) >= floor)) {
            v = std::signbit(v) ? -floor : floor;
            changed = true;
        }
    }
    for (int j = 0; changed && j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            local[4 * j + i] = r[4 * j + i] * scale[j];
        }
    }
    return changed;
}

// The loaded scene, in the file's units, with every node's transform as it
// stands now and no animation tracks. Also lists the copy's nodes in the
// model's order.
std::unique_ptr<aiScene> posedCopy(const Model &model, bool splittable, Repairs &repairs,
                                   std::vector<aiNode *> &nodes) {
    aiScene *copied = nullptr;
    Assimp::SceneCombiner::CopyScene(&copied, ModelInternals::scene(model));
    std::unique_ptr<aiScene> posed(copied);
    std::unordered_map<const aiNode *, aiNode *> copyOf;
    pairNodes(ModelInternals::scene(model)->mRootNode, posed->mRootNode, copyOf);
    for (std::size_t i = 0; i < model.nodes().size(); ++i) {
        double local[16];
        model.localMatrix(i, local);
        if (splittable && makeSplittable(model.nodes()[i], local)) {
            repairs.push_back("node " + std::to_string(i) + ": a scale of zero written as " +
                              "a ten-millionth of its largest");
        }
        aiNode *node = copyOf.at(ModelInternals::source(model, i));
        node->mTransformation = rowMajor(local);
        nodes.push_back(node);
    }
    dropAnimations(*posed);
    return posed;
}

// ---- Text: glTF holds UTF-8 alone --------------------------------------

std::string str(const aiString &s) {
    return std::string(s.data, std::min<std::size_t>(s.length, MAXLEN - 1));
}

void setUtf8(aiString &s) {
    s.Set(model_write::asUtf8(str(s)));
}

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

// glTF knows PNG and JPEG images alone; each is known by its first bytes.
const char *imageKind(const unsigned char *data, std::size_t size) {
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0) {
        return "png";
    }
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return "jpg";
    }
    return nullptr;
}

// Larger images are not read into a save.
constexpr std::uintmax_t kMaxImageBytes = 256u << 20;

// The bytes of the image file a material names, looked for beside the
// model file, then by its name alone there; empty when none is found.
std::string readImage(const fs::path &besides, const std::string &named) {
    std::string path = named;
    if (path.rfind("file://", 0) == 0) {
        path.erase(0, 7);
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    const fs::path given(path);
    std::vector<fs::path> tries{given.is_absolute() ? given : besides / given,
                                besides / given.filename()};
    // Files made on systems that ignore case name their images in any case.
    std::error_code listed;
    const std::string wanted = lowerCase(given.filename().string());
    for (const fs::directory_entry &e : fs::directory_iterator(besides, listed)) {
        if (lowerCase(e.path().filename().string()) == wanted) {
            tries.push_back(e.path());
        }
    }
    for (const fs::path &p : tries) {
        std::error_code ec;
        if (!fs::is_regular_file(p, ec) || fs::file_size(p, ec) > kMaxImageBytes || ec) {
            continue;
        }
        std::ifstream in(p, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        if (!bytes.empty()) {
            return bytes;
        }
    }
    return {};
}

void addTexture(aiScene &scene, aiTexture *texture) {
    auto **grown = new aiTexture *[scene.mNumTextures + 1];
    std::copy(scene.mTextures, scene.mTextures + scene.mNumTextures, grown);
    grown[scene.mNumTextures] = texture;
    delete[] scene.mTextures;
    scene.mTextures = grown;
    ++scene.mNumTextures;
}

// An embedded texture made of a file's bytes.
aiTexture *embedded(const std::string &bytes, const char *kind, const std::string &name) {
    auto *t = new aiTexture();
    t->mWidth = static_cast<unsigned>(bytes.size());
    t->mHeight = 0;
    t->pcData = new aiTexel[(bytes.size() + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
    std::memcpy(t->pcData, bytes.data(), bytes.size());
    std::snprintf(t->achFormatHint, sizeof t->achFormatHint, "%s", kind);
    t->mFilename.Set(model_write::asUtf8(name));
    return t;
}

// Every texture a material names made an embedded PNG or JPEG ("*N"), or
// dropped from the material when it is neither or cannot be found.
void embedImages(aiScene &scene, const fs::path &besides, Repairs &repairs) {
    std::map<std::string, int> embeddedAs; // Path named -> texture number.
    for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
        aiMaterial &material = *scene.mMaterials[m];
        struct Use {
            aiTextureType type;
            unsigned slot;
            std::string path;
        };
        std::vector<Use> uses;
        for (unsigned p = 0; p < material.mNumProperties; ++p) {
            const aiMaterialProperty &prop = *material.mProperties[p];
            if (str(prop.mKey) == _AI_MATKEY_TEXTURE_BASE && prop.mType == aiPTI_String) {
                aiString path;
                if (material.Get(_AI_MATKEY_TEXTURE_BASE, prop.mSemantic, prop.mIndex, path) ==
                    AI_SUCCESS) {
                    uses.push_back(
                        {static_cast<aiTextureType>(prop.mSemantic), prop.mIndex, str(path)});
                }
            }
        }
        for (const Use &u : uses) {
            int number = -1;
            const auto known = embeddedAs.find(u.path);
            if (known != embeddedAs.end()) {
                number = known->second;
            } else {
                const std::pair<const aiTexture *, int> inside =
                    scene.GetEmbeddedTextureAndIndex(u.path.c_str());
                const aiTexture *t = inside.first;
                if (t != nullptr) {
                    const auto *data = reinterpret_cast<const unsigned char *>(t->pcData);
                    const char *kind =
                        t->mHeight == 0 && data != nullptr ? imageKind(data, t->mWidth) : nullptr;
                    if (kind != nullptr) {
                        std::snprintf(scene.mTextures[inside.second]->achFormatHint,
                                      sizeof t->achFormatHint, "%s", kind);
                        number = inside.second;
                    }
                } else if (!u.path.empty() && u.path[0] != '*') {
                    const std::string bytes = readImage(besides, u.path);
                    const char *kind = imageKind(
                        reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
                    if (kind != nullptr) {
                        addTexture(scene, embedded(bytes, kind, u.path));
                        number = static_cast<int>(scene.mNumTextures) - 1;
                    }
                }
                embeddedAs[u.path] = number;
            }
            if (number < 0) {
                material.RemoveProperty(_AI_MATKEY_TEXTURE_BASE, u.type, u.slot);
                repairs.push_back("material " + std::to_string(m) + ": image '" +
                                  printable(u.path) +
                                  "' is no PNG or JPEG that can be read, dropped");
                continue;
            }
            const aiString star("*" + std::to_string(number));
            material.AddProperty(&star, _AI_MATKEY_TEXTURE_BASE, u.type, u.slot);
        }
    }
}

// ---- Names: the file's own, through the writer -------------------------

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

// What the save makes of the writer's word and of how it ended. A host
// that ignores SIGCHLD, or reaps its children in a handler, leaves no
// status to wait for (waitError): then only the writer's own complete word
// that it finished lets the files be moved.
std::string verdict(const model_helper::Ended &ended, FileReplacer::Manifest &finished) {
    if (!ended.unstarted.empty()) {
        return "cannot start the writer: " + ended.unstarted;
    }
    const model_write::WriterWord word =
        ended.spoke ? model_write::heard(ended.message) : model_write::WriterWord();
    const int waitError = ended.waitError;
    const int status = ended.status;
    if (waitError == 0 && WIFSIGNALED(status)) {
        return std::string("the writer crashed (") + strsignal(WTERMSIG(status)) + ")";
    }
    if (word.kind == model_write::WriterWord::FAILED) {
        return word.why.empty() ? "the writer failed" : word.why;
    }
    if (waitError == 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        return "the writer failed";
    }
    if (word.kind == model_write::WriterWord::FINISHED) {
        finished = word.files;
        return "";
    }
    if (waitError != 0) {
        return std::string("the writer ended without saying it had finished, and could not be "
                           "waited for (") +
               std::strerror(waitError) + ")";
    }
    return "the writer ended without saying it had finished";
}

} // namespace

bool Model::save(const std::string &path, std::string &error) const {
    error = save(path, nullptr).reason();
    return error.empty();
}

bool Model::save(const std::string &path, std::string &error,
                 std::vector<std::string> &repaired) const {
    error = save(path, &repaired).reason();
    return error.empty();
}

scenepick::Problem Model::save(const std::string &path, std::vector<std::string> *repaired) const {
    std::vector<std::string> unheard;
    std::vector<std::string> &mended = repaired != nullptr ? *repaired : unheard;
    mended.clear();
    FileReplacer replacer(path);
    std::string error = replacer.problem().reason();
    Assimp::Exporter exporter;
    const std::string format = error.empty() ? formatFor(exporter, fs::path(path), error) : "";
    if (!error.empty()) {
        return scenepick::Problem(error);
    }
    std::unique_ptr<aiScene> posed;
    model_write::StandIns standIns;
    try {
        std::vector<aiNode *> copied;
        posed = posedCopy(*this, isGltf(format), mended, copied);
        mend(*posed, format, fs::path(sourceFile()).parent_path(), mended);
        if (isGltf(format)) {
            standIns = standIn(*posed, copied, replacer.name());
        }
    } catch (const std::exception &e) { // out of memory
        return scenepick::Problem(model_write::writerFailed(e.what()));
    }
    std::string input = model_helper::framed(model_write::encoded(standIns));
    if (const Problem p = model_read::handOver(*posed, input)) {
        return scenepick::Problem(model_write::writerFailed(p.reason()));
    }
    posed.reset();
    model_helper::Job job;
    job.arguments = {"write", format, replacer.pathFor(replacer.name()), replacer.pathFor("")};
    job.input = std::move(input);
    FileReplacer::Manifest finished;
    error = verdict(model_helper::run(job), finished);
    if (!error.empty()) {
        return scenepick::Problem(error);
    }
    return replacer.commit(finished);
}

} // namespace scenepick
