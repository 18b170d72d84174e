// SPDX-License-Identifier: MIT
// The images a glTF save embeds: each texture file the model names beside
// it, read within a size bound and checked to be an image the format takes.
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

// ---- Names: the file's own, through the writer -------------------------

} // namespace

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

} // namespace scenepick::save_steps
