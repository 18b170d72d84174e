// Model::save: the loaded scene copied with every node's transform set to
// its current pose, mended where the target format forbids what the file
// holds, and written by the loader's exporter through a FileReplacer (which
// says why a folder and not one temporary file, and how the files reach
// their place).
//
// The exporter runs in a child process: it trusts what it is handed, and a
// writer that crashes must neither end the host nor leave the private folder
// behind. The child ignores SIGXFSZ, so that a file size limit fails the
// write with "File too large", and dies with the host; it writes only into
// the private folder and says which files it finished, at what size. The
// parent puts in place only those, as they were, and only on that word: a
// status to wait for is not enough, nor is its absence taken for success.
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

#include <assimp/DefaultIOSystem.h>
#include <assimp/Exporter.hpp>
#include <assimp/IOStream.hpp>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ModelInternals.h"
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

std::string oneLine(std::string why) {
    std::replace_if(
        why.begin(), why.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return why;
}

// What the writer said, as one line of a message.
std::string writerFailed(const std::string &why) {
    return why.empty() ? "the writer failed" : "the writer failed: " + oneLine(why);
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

// Exporters rarely check what a write returns, so the streams remember the
// first failure of a write, a flush or a close for the save to report.
struct WriteFailure {
    int error = 0; // errno of the first failure; 0 while every write went through.
    void note(int e) {
        if (error == 0) {
            error = e != 0 ? e : EIO;
        }
    }
};

class CheckedStream : public Assimp::IOStream {
public:
    CheckedStream(std::FILE *file, WriteFailure &failure) : file(file), failure(failure) {}
    ~CheckedStream() override {
        if (std::fclose(file) != 0) {
            failure.note(errno);
        }
    }
    CheckedStream(const CheckedStream &) = delete;
    CheckedStream &operator=(const CheckedStream &) = delete;

    size_t Read(void *buffer, size_t size, size_t count) override {
        return std::fread(buffer, size, count, file);
    }
    size_t Write(const void *buffer, size_t size, size_t count) override {
        const size_t written = std::fwrite(buffer, size, count, file);
        if (written != count) {
            failure.note(errno);
        }
        return written;
    }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (origin < aiOrigin_SET || origin > aiOrigin_END || offset > LONG_MAX) {
            return aiReturn_FAILURE;
        }
        return std::fseek(file, static_cast<long>(offset), kWhence[origin]) == 0 ? aiReturn_SUCCESS
                                                                                 : aiReturn_FAILURE;
    }
    size_t Tell() const override {
        const long at = std::ftell(file);
        return at < 0 ? 0 : static_cast<size_t>(at);
    }
    size_t FileSize() const override {
        struct stat st {};
        return fstat(fileno(file), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }
    void Flush() override {
        if (std::fflush(file) != 0) {
            failure.note(errno);
        }
    }

private:
    std::FILE *file;       // Owned; closed with the stream.
    WriteFailure &failure; // Owned by the save.
};

// The exporter's files: written through CheckedStream, read as usual.
class CheckedIOSystem : public Assimp::DefaultIOSystem {
public:
    explicit CheckedIOSystem(WriteFailure &failure) : failure(failure) {}

    Assimp::IOStream *Open(const char *path, const char *mode) override {
        if (std::strpbrk(mode, "wa+") == nullptr) {
            return DefaultIOSystem::Open(path, mode);
        }
        std::FILE *file = std::fopen(path, mode);
        if (file == nullptr) {
            failure.note(errno);
            return nullptr;
        }
        return new CheckedStream(file, failure);
    }

private:
    WriteFailure &failure;
};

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

// text as UTF-8: valid sequences kept, every other byte read as ISO-8859-1.
std::string asUtf8(const std::string &text) {
    std::string out;
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t length = c < 0x80         ? 1
                             : (c >> 5) == 6  ? 2
                             : (c >> 4) == 14 ? 3
                             : (c >> 3) == 30 ? 4
                                              : 0;
        bool valid = length > 0 && i + length <= n && !(length == 2 && c < 0xC2);
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (s[i + k] & 0xC0) == 0x80;
        }
        if (valid && length == 3) {
            const unsigned cp =
                ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            valid = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (valid && length == 4) {
            const unsigned cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12);
            valid = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return out;
}

std::string str(const aiString &s) {
    return std::string(s.data, std::min<std::size_t>(s.length, MAXLEN - 1));
}

void setUtf8(aiString &s) {
    s.Set(asUtf8(str(s)));
}

// A JSON string literal holding text.
std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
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
    t->mFilename.Set(asUtf8(name));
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

// The glTF writer makes every node's name unique (and an empty one
// "node"), so the copy's nodes carry unique stand-ins, which the written
// JSON then trades back for the file's names. A stand-in starts with a
// prefix that no string of the scene holds (no name, no path, no metadata,
// nor the file's own name, which the writer's buffer is named after), so no
// string the writer copies from the scene can be taken for one.
struct StandIns {
    std::string prefix;                                     // Starts every stand-in.
    std::vector<std::pair<std::string, std::string>> names; // Stand-in, file's name.
};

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
StandIns standIn(aiScene &scene, const std::vector<aiNode *> &nodes, const std::string &fileName) {
    StandIns s;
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

// ---- URIs: percent-encoded UTF-8 ----------------------------------------

void appendUtf8(std::string &out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The bytes a JSON string literal's inside stands for; bytes that are not
// UTF-8 stay the bytes they are.
std::string jsonUnescaped(const std::string &inside) {
    std::string out;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] != '\\' || i + 1 >= inside.size()) {
            out += inside[i];
            continue;
        }
        const char e = inside[++i];
        static constexpr char kFrom[] = "\"\\/bfnrt", kTo[] = "\"\\/\b\f\n\r\t";
        if (const char *at = std::strchr(kFrom, e); at != nullptr && e != '\0') {
            out += kTo[at - kFrom];
            continue;
        }
        unsigned long cp = 0;
        if (e != 'u' || i + 4 >= inside.size() ||
            std::sscanf(inside.substr(i + 1, 4).c_str(), "%4lx", &cp) != 1) {
            out += e;
            continue;
        }
        i += 4;
        unsigned long low = 0;
        if (cp >= 0xD800 && cp < 0xDC00 && inside.compare(i + 1, 2, "\\u") == 0 &&
            std::sscanf(inside.substr(i + 3, 4).c_str(), "%4lx", &low) == 1 && low >= 0xDC00 &&
            low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
        }
        appendUtf8(out, cp);
    }
    return out;
}

// A file's name as a URI reference: every byte but the unreserved
// characters and the path's '/' percent-encoded, so the reference is ASCII,
// and any name, UTF-8 or not, is written as the bytes on disk. A "data:"
// URI is one already.
std::string uriOf(const std::string &name) {
    if (name.compare(0, 5, "data:") == 0) {
        return name;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += ch;
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
    }
    return out;
}

// The written JSON text with each stand-in traded back for its name, as
// JSON, and each "uri" made a percent-encoded URI. Walks the text string
// literal by string literal, so that only whole values are read: a key is
// a string followed by ':', and the value that follows it is the key's.
std::string restoreNames(const std::string &text, const StandIns &s) {
    std::unordered_map<std::string, std::string> names(s.names.begin(), s.names.end());
    std::string out;
    out.reserve(text.size());
    std::string key; // The key whose value comes next; "" when none.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '"') {
            if (text[i] != ':' && std::isspace(static_cast<unsigned char>(text[i])) == 0) {
                key.clear();
            }
            out += text[i++];
            continue;
        }
        std::size_t close = i + 1;
        while (close < text.size() && text[close] != '"') {
            close += text[close] == '\\' ? 2 : 1;
        }
        if (close >= text.size()) {
            out.append(text, i, std::string::npos);
            break;
        }
        const std::string inside = text.substr(i + 1, close - i - 1);
        const std::size_t next = text.find_first_not_of(" \t\r\n", close + 1);
        const bool isKey = next != std::string::npos && text[next] == ':';
        const auto found = isKey ? names.end() : names.find(inside);
        if (!isKey && key == "uri") {
            out += '"' + uriOf(jsonUnescaped(inside)) + '"';
        } else if (found != names.end()) {
            out += jsonString(asUtf8(found->second));
        } else {
            out.append(text, i, close + 1 - i); // a key, or a value kept as it is
        }
        key = isKey ? jsonUnescaped(inside) : "";
        i = close + 1;
    }
    return out;
}

std::uint32_t le32(const std::string &b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    }
    return v;
}

void putLe32(std::string &b, std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) {
        b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
}

// The written file's JSON with the file's names back and its URIs encoded:
// all of a .gltf, the first chunk of a .glb (padded with spaces to four
// bytes, its lengths set again). "" or why it could not be done.
std::string putNamesBack(const std::string &path, bool binary, const StandIns &s) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (!in.good() && !in.eof()) {
            return std::strerror(errno);
        }
    }
    std::string out;
    if (!binary) {
        out = restoreNames(bytes, s);
    } else {
        if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0 ||
            bytes.compare(16, 4, "JSON") != 0 || 20 + std::size_t{le32(bytes, 12)} > bytes.size()) {
            return "the writer wrote no GLB file";
        }
        const std::size_t length = le32(bytes, 12);
        std::string json = restoreNames(bytes.substr(20, length), s);
        while (json.size() % 4 != 0) {
            json += ' ';
        }
        out = bytes.substr(0, 20) + json + bytes.substr(20 + length);
        putLe32(out, 8, static_cast<std::uint32_t>(out.size()));
        putLe32(out, 12, static_cast<std::uint32_t>(json.size()));
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    return file.good() ? "" : std::strerror(errno != 0 ? errno : EIO);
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

// What the writer tells the save, down a pipe: 'D' and, for each file it
// finished, its size and its name, each ended by '\0', then one more '\0';
// or 'F' and why it failed, ended by '\0'. A message without its end was cut
// short: the writer died while it spoke.
struct WriterWord {
    enum Kind { NOTHING, FINISHED, FAILED } kind = NOTHING;
    std::string why;              // For FAILED.
    FileReplacer::Manifest files; // For FINISHED.
};

std::string finishedMessage(const FileReplacer::Manifest &files) {
    std::string m = "D";
    for (const FileReplacer::Written &w : files) {
        m += std::to_string(w.size);
        m += '\0';
        m += w.name;
        m += '\0';
    }
    return m + '\0';
}

std::string failedMessage(const std::string &why) {
    return "F" + why.substr(0, why.find('\0')) + '\0';
}

// The fields of a message after its kind, each ended by '\0'; false when
// the last one was cut short.
bool fieldsOf(const std::string &m, std::vector<std::string> &fields) {
    for (std::size_t at = 1; at < m.size();) {
        const std::size_t end = m.find('\0', at);
        if (end == std::string::npos) {
            return false;
        }
        fields.push_back(m.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

bool isCount(const std::string &digits) {
    return !digits.empty() && digits.size() <= 19 &&
           digits.find_first_not_of("0123456789") == std::string::npos;
}

WriterWord heard(const std::string &m) {
    WriterWord word;
    std::vector<std::string> f;
    if (m.empty() || !fieldsOf(m, f)) {
        return word;
    }
    if (m[0] == 'F' && f.size() == 1) {
        word.kind = WriterWord::FAILED;
        word.why = f[0];
    } else if (m[0] == 'D' && f.size() % 2 == 1 && f.back().empty()) {
        for (std::size_t i = 0; i + 1 < f.size(); i += 2) {
            if (!isCount(f[i]) || f[i + 1].empty()) {
                return WriterWord();
            }
            word.files.push_back({f[i + 1], std::stoull(f[i])});
        }
        word.kind = WriterWord::FINISHED;
    }
    return word;
}

void sendAll(int fd, const std::string &message) {
    for (std::size_t sent = 0; sent < message.size();) {
        const ssize_t n = write(fd, message.data() + sent, message.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::string readAll(int fd) {
    std::string got;
    char buffer[512];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// The writer in the child: dies with the host, ignores SIGXFSZ, runs work
// and says what it finished in the private folder, or why it did not.
[[noreturn]] void writer(int out, pid_t host, const FileReplacer &replacer,
                         const std::function<std::string()> &work) {
    // A host killed mid-save takes its writer with it, rather than leave it
    // writing into a folder no one will move; the host may have gone
    // already, before the request was made.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != host) {
        _exit(1);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    std::string why;
    try {
        why = work();
    } catch (const std::exception &e) { // out of memory, or a writer that lets one through
        why = writerFailed(e.what());
    }
    FileReplacer::Manifest files;
    if (why.empty()) {
        why = replacer.listWritten(files).reason();
    }
    sendAll(out, why.empty() ? finishedMessage(files) : failedMessage(why));
    _exit(why.empty() ? 0 : 1);
}

// What the save makes of the writer's word and of how it ended. A host
// that ignores SIGCHLD, or reaps its children in a handler, leaves no
// status to wait for (waitError): then only the writer's own complete word
// that it finished lets the files be moved.
std::string verdict(const WriterWord &word, int waitError, int status,
                    FileReplacer::Manifest &finished) {
    if (waitError == 0 && WIFSIGNALED(status)) {
        return std::string("the writer crashed (") + strsignal(WTERMSIG(status)) + ")";
    }
    if (word.kind == WriterWord::FAILED) {
        return word.why.empty() ? "the writer failed" : word.why;
    }
    if (waitError == 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        return "the writer failed";
    }
    if (word.kind == WriterWord::FINISHED) {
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

// Runs work in a writer process; "" when the writer said it finished, with
// what it finished in `finished`, else what it said, or how it ended.
std::string inChild(const FileReplacer &replacer, const std::function<std::string()> &work,
                    FileReplacer::Manifest &finished) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return std::string("cannot start the writer: ") + std::strerror(errno);
    }
    std::fflush(nullptr);
    const pid_t host = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int e = errno;
        close(pipeFds[0]);
        close(pipeFds[1]);
        return std::string("cannot start the writer: ") + std::strerror(e);
    }
    if (pid == 0) {
        close(pipeFds[0]);
        writer(pipeFds[1], host, replacer, work);
    }
    close(pipeFds[1]);
    const WriterWord word = heard(readAll(pipeFds[0]));
    close(pipeFds[0]);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return verdict(word, waited < 0 ? errno : 0, status, finished);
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
    StandIns standIns;
    try {
        std::vector<aiNode *> copied;
        posed = posedCopy(*this, isGltf(format), mended, copied);
        mend(*posed, format, fs::path(sourceFile()).parent_path(), mended);
        if (isGltf(format)) {
            standIns = standIn(*posed, copied, replacer.name());
        }
    } catch (const std::exception &e) { // out of memory
        return scenepick::Problem(writerFailed(e.what()));
    }
    const std::string written = replacer.pathFor(replacer.name());
    FileReplacer::Manifest finished;
    error = inChild(
        replacer,
        [&]() -> std::string {
            WriteFailure failure; // Outlives the exporter, which owns the streams' handler.
            exporter.SetIOHandler(new CheckedIOSystem(failure));
            const bool exported = exporter.Export(posed.get(), format, written) == aiReturn_SUCCESS;
            exporter.SetIOHandler(nullptr);
            // The system's reason says more than the exporter's, which only
            // knows that a write came up short.
            if (failure.error != 0) {
                return std::string("cannot be written: ") + std::strerror(failure.error);
            }
            if (!exported) {
                return writerFailed(exporter.GetErrorString());
            }
            if (!standIns.names.empty()) {
                const std::string why =
                    putNamesBack(written, format == "glb2" || format == "glb", standIns);
                if (!why.empty()) {
                    return "cannot be written: " + why;
                }
            }
            return "";
        },
        finished);
    if (!error.empty()) {
        return scenepick::Problem(error);
    }
    return replacer.commit(finished);
}

} // namespace scenepick
