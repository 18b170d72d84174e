// SPDX-License-Identifier: MIT
// The model helper as a load and a save meet it: where it is found, that
// each starts it once, and that a load reads its file once, in the helper,
// and not a second time in the host.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include "ModelHelper.h"
#include "ModelInternals.h"
#include "model_files.h"
#include "temp_folder.h"
#include <scenepick/Model.h>

using namespace scenepick; // the host layer

namespace {

namespace fs = std::filesystem;

// Sets SCENEPICK_MODELIO (or unsets it, for nullopt) while it lives, then
// puts back what the test found.
class HelperVariable {
public:
    // Keeps the value found before putting its own in place, so that the destructor can undo it.
    // The variable belongs to the whole process, so objects that overlap must end in the reverse
    // order of their making.
    explicit HelperVariable(const std::optional<std::string> &value) {
        const char *was = std::getenv(model_helper::kVariable);
        // Copied into a string at once, because the pointer from getenv may no longer hold once
        // setenv or unsetenv has changed the variable. A variable that was not set stays nullopt,
        // apart from one set to an empty text.
        before = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
        set(value);
    }
    ~HelperVariable() { set(before); }
    // Not copyable: a copy would put the old value back a second time, at the end of its own life.
    HelperVariable(const HelperVariable &) = delete;
    HelperVariable &operator=(const HelperVariable &) = delete;

private:
    static void set(const std::optional<std::string> &value) {
        if (value) {
            // The 1 lets setenv replace a value that is already there; with 0 the old one would
            // stay.
            setenv(model_helper::kVariable, value->c_str(), 1);
        } else {
            unsetenv(model_helper::kVariable);
        }
    }
    // What the variable held before, nullopt when it was not set.
    std::optional<std::string> before;
};

// A file that cannot be opened gives no lines rather than an error, so a log that was never
// written fails the comparison in the test instead of stopping it.
std::vector<std::string> linesOf(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(ModelHelper, FromTheBuildTreeTheBuiltHelperIsFound) {
    // Cleared first, since a value inherited from the shell that runs the tests could name another
    // helper.
    const HelperVariable unset(std::nullopt);
    std::string why;
    EXPECT_EQ(model_helper::location(why), SCENEPICK_MODELIO_BUILT_HERE);
    EXPECT_EQ(why, "");
    std::string error;
    EXPECT_TRUE(Model::load(model_files::kEngine, error)) << error;
}

TEST(ModelHelper, AMissingHelperFailsTheLoadAndTheSaveInOneLineNamingTheVariable) {
    testing_gl::TempFolder folder("scenepick-modelio-");
    std::string error;
    // Loaded while the helper can still be found: the save further down needs a model, and no load
    // succeeds once the variable names the missing file.
    const std::unique_ptr<Model> model = Model::load(model_files::kEngine, error);
    ASSERT_TRUE(model) << error;
    const std::string missing = folder / "no-helper";
    const HelperVariable named(missing);
    // The part both messages share. The load and the save each put their own words before it, and
    // the exact comparison also shows that the second error replaces the first instead of being
    // added to it.
    const std::string said = "no model helper at " + missing +
                             " (No such file or directory); that is where SCENEPICK_MODELIO says "
                             "it is";
    EXPECT_FALSE(Model::load(model_files::kEngine, error));
    EXPECT_EQ(error, "cannot be read: " + said);
    EXPECT_FALSE(model->save(folder / "out.glb", error));
    EXPECT_EQ(error, "cannot start the writer: " + said);
    // A save whose writer did not start leaves nothing under the name asked for.
    EXPECT_FALSE(fs::exists(folder / "out.glb"));
}

// A helper that notes each start in a log, then is the helper.
class CountedHelper : public testing::Test {
protected:
    // The order matters: the script is written, closed and made executable before the variable
    // sends the loader to it.
    void SetUp() override {
        std::ofstream script(wrapper);
        // The script appends its second argument, which the tests expect to be read or write, so
        // two starts would leave two lines. Then exec puts the real helper in the shell's place,
        // in the same process and with the same arguments, so the caller talks to it directly.
        script << "#!/bin/sh\necho \"$2\" >>'" << log << "'\nexec '" << SCENEPICK_MODELIO_BUILT_HERE
               << "' \"$@\"\n";
        // Closing flushes the text, and Linux can refuse to run a file that is still open for
        // writing.
        script.close();
        // A file made by ofstream has no execute permission, and without it the script could not
        // be started.
        fs::permissions(wrapper, fs::perms::owner_all);
        variable.emplace(wrapper);
    }
    // Puts the variable back while the folder with the script still exists.
    void TearDown() override { variable.reset(); }

    // Declared first because the two paths below are built from it; members are destroyed in
    // reverse, so it also outlives them and the variable.
    testing_gl::TempFolder folder{"scenepick-modelio-"};
    const std::string wrapper = folder / "helper.sh";
    const std::string log = folder / "started";
    // Empty until SetUp has the script ready, hence an optional rather than a plain member.
    std::optional<HelperVariable> variable;
};

TEST_F(CountedHelper, ALoadAndASaveEachStartOneHelper) {
    std::string error;
    const std::unique_ptr<Model> model = Model::load(model_files::kEngine, error);
    ASSERT_TRUE(model) << error;
    EXPECT_EQ(linesOf(log), std::vector<std::string>{"read"});
    // Starts the log afresh; otherwise the save's check would find the load's line before its own.
    fs::remove(log);
    EXPECT_TRUE(model->save(folder / "out.glb", error)) << error;
    EXPECT_EQ(linesOf(log), std::vector<std::string>{"write"});
    EXPECT_TRUE(fs::is_regular_file(folder / "out.glb"));
}

// What happened to a file of a folder, in order, while it was watched: the
// kernel's open, read and close events for that name (inotify; a run of
// identical events it reports as one, which is the same for any two reads
// that do the same).
class FileWatch {
public:
    // Non-blocking, so that events() comes back when the queue is empty instead of waiting for the
    // next event.
    FileWatch(const std::string &folder, std::string name)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name(std::move(name)) {
        if (fd >= 0) {
            // The folder is watched rather than the file, because the kernel then gives the file's
            // name with each event, which is what events() filters by.
            inotify_add_watch(fd, folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE);
        }
    }
    ~FileWatch() {
        if (fd >= 0) {
            close(fd);
        }
    }
    // Not copyable: two objects with one descriptor would both close it.
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;

    bool watching() const { return fd >= 0; }

    // The events since the last call.
    std::vector<std::uint32_t> events() {
        // Reading takes events off the kernel's queue, so each call empties it and the next one
        // starts from there.
        std::vector<std::uint32_t> seen;
        // Aligned for inotify_event because the records are read in place through a cast. One read
        // can return many of them.
        alignas(inotify_event) char buffer[65536];
        // With the queue drained, read returns -1 and the loop ends.
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(at);
                // An event about the folder itself has no name and a len of 0. The name is padded
                // with zero bytes, so it is compared as a C string and not by len.
                if (e->len > 0 && name == e->name) {
                    seen.push_back(e->mask);
                }
                // Records vary in length: a header of 16 bytes, then len bytes of name. For
                // engine.glb, 10 characters and a zero byte are padded to 16, so the next record
                // starts 32 bytes on.
                at += sizeof(inotify_event) + e->len;
            }
        }
        return seen;
    }

private:
    int fd;
    std::string name;
};

// Regression: a load read its file twice, in a trial child and then in the
// host.
TEST(ModelHelper, ALoadReadsItsFileOnceAsAReadInProcessDoes) {
    testing_gl::TempFolder folder("scenepick-modelio-");
    const std::string copy = folder / "engine.glb";
    // A copy of its own, made before the watch begins: neither the copying nor another program's
    // use of the shared model adds events.
    fs::copy_file(model_files::kEngine, copy);
    FileWatch watch(folder.path(), "engine.glb");
    ASSERT_TRUE(watch.watching()) << std::strerror(errno);
    // The yardstick: one load without the helper shows which events a single read of this file
    // causes.
    const Made<Model> bare = ModelInternals::loadInProcess(copy, Model::LoadOptions());
    ASSERT_TRUE(bare.value) << bare.problem.reason();
    // Also empties the queue, so the later call sees what the guarded load did and nothing from
    // this one.
    const std::vector<std::uint32_t> once = watch.events();
    // Without this, a watch that reported nothing would make the last check compare two empty
    // lists and pass.
    ASSERT_FALSE(once.empty());
    const Made<Model> guarded = Model::load(copy);
    ASSERT_TRUE(guarded.value) << guarded.problem.reason();
    // A second read of the file would add another open, its reads and a close after the first
    // close, making this list longer than the other.
    EXPECT_EQ(watch.events(), once);
}

// ---- The scene handed over is the scene read --------------------------

// Where two scenes first differ, as a path of what was compared; "" when
// they do not.
class SceneDiff {
public:
    // Set once and never overwritten. While it is empty the scenes agree so far; once it is set,
    // the comparisons change nothing more and the guarded loops stop.
    std::string first;

    // Written as not equal-to, so a type needs operator== alone. Floating-point values must match
    // exactly, with no tolerance.
    template <typename T> void same(const std::string &what, const T &a, const T &b) {
        if (first.empty() && !(a == b)) {
            first = what;
        }
    }
    // Here n counts elements, not bytes, and must hold for both arrays. Callers therefore compare
    // the two counts first: if they differ, first is already set and memcmp, which could run past
    // the shorter array, is not reached. Two null pointers count as equal.
    template <typename T>
    void bytes(const std::string &what, const T *a, const T *b, std::size_t n) {
        same(what + " present", a != nullptr, b != nullptr);
        if (first.empty() && a != nullptr && b != nullptr && n > 0 &&
            std::memcmp(a, b, sizeof(T) * n) != 0) {
            first = what;
        }
    }
    void string(const std::string &what, const aiString &a, const aiString &b) {
        same(what, std::string(a.C_Str()), std::string(b.C_Str()));
    }

    void metadata(const std::string &what, const aiMetadata *a, const aiMetadata *b) {
        same(what + " present", a != nullptr, b != nullptr);
        if (a == nullptr || b == nullptr || !first.empty()) {
            return;
        }
        same(what + " count", a->mNumProperties, b->mNumProperties);
        // The test of first also keeps the index in range: with differing counts it is already
        // set, and b may have fewer entries.
        for (unsigned i = 0; first.empty() && i < a->mNumProperties; ++i) {
            const std::string at = what + "[" + a->mKeys[i].C_Str() + "]";
            // Entries are paired by position, so the same keys in another order count as a
            // difference.
            string(at + " key", a->mKeys[i], b->mKeys[i]);
            same(at + " type", a->mValues[i].mType, b->mValues[i].mType);
            const void *x = a->mValues[i].mData;
            const void *y = b->mValues[i].mData;
            same(at + " present", x != nullptr, y != nullptr);
            if (x == nullptr || y == nullptr || !first.empty()) {
                continue;
            }
            // Both sides hold this type here, since a difference in type was recorded above and
            // skipped by the continue. The casts of y rely on that.
            switch (a->mValues[i].mType) {
            case AI_AISTRING:
                string(at, *static_cast<const aiString *>(x), *static_cast<const aiString *>(y));
                break;
            case AI_AIMETADATA:
                // Nested metadata goes through the same method, and the path grows with it, as in
                // metadata[outer][inner].
                metadata(at, static_cast<const aiMetadata *>(x),
                         static_cast<const aiMetadata *>(y));
                break;
            case AI_BOOL:
                bytes(at, static_cast<const bool *>(x), static_cast<const bool *>(y), 1);
                break;
            case AI_INT32:
            case AI_FLOAT:
                bytes(at, static_cast<const char *>(x), static_cast<const char *>(y), 4);
                break;
            case AI_UINT64:
            case AI_DOUBLE:
                bytes(at, static_cast<const char *>(x), static_cast<const char *>(y), 8);
                break;
            case AI_AIVECTOR3D:
                bytes(at, static_cast<const aiVector3D *>(x), static_cast<const aiVector3D *>(y),
                      1);
                break;
            // A type without a case above is compared by key, type and presence, not by value.
            default: break;
            }
        }
    }

    // Walks both trees together, depth first. The path names children by number: root/0/2 is the
    // third child of the root's first child.
    void node(const std::string &what, const aiNode &a, const aiNode &b) {
        string(what + " name", a.mName, b.mName);
        same(what + " transform", a.mTransformation, b.mTransformation);
        same(what + " meshes", a.mNumMeshes, b.mNumMeshes);
        // These are indices into the scene's mesh array, so equal numbers also show that a mesh
        // shared by several nodes is still shared.
        bytes(what + " mesh numbers", a.mMeshes, b.mMeshes, a.mNumMeshes);
        metadata(what + " metadata", a.mMetaData, b.mMetaData);
        same(what + " children", a.mNumChildren, b.mNumChildren);
        // Child counts were compared just above, so while first is empty b has a child k as well.
        for (unsigned k = 0; first.empty() && k < a.mNumChildren; ++k) {
            node(what + "/" + std::to_string(k), *a.mChildren[k], *b.mChildren[k]);
        }
    }

    // A template because aiMesh and aiAnimMesh are unrelated types that name these arrays alike;
    // mesh() calls it for both.
    template <typename M> void channels(const std::string &what, const M &a, const M &b) {
        const unsigned n = a.mNumVertices;
        // Has to come before the arrays: n is a's count, and a smaller b must be recorded before
        // bytes() would read that far.
        same(what + " vertices", a.mNumVertices, b.mNumVertices);
        bytes(what + " positions", a.mVertices, b.mVertices, n);
        bytes(what + " normals", a.mNormals, b.mNormals, n);
        bytes(what + " tangents", a.mTangents, b.mTangents, n);
        bytes(what + " bitangents", a.mBitangents, b.mBitangents, n);
        // Goes through the unused slots too. They are null on both sides and pass, while a set
        // that was lost or gained shows up as a difference in presence.
        for (unsigned k = 0; k < AI_MAX_NUMBER_OF_COLOR_SETS; ++k) {
            bytes(what + " colours " + std::to_string(k), a.mColors[k], b.mColors[k], n);
        }
        for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
            bytes(what + " uv " + std::to_string(k), a.mTextureCoords[k], b.mTextureCoords[k], n);
        }
    }

    void mesh(const std::string &what, const aiMesh &a, const aiMesh &b) {
        string(what + " name", a.mName, b.mName);
        same(what + " types", a.mPrimitiveTypes, b.mPrimitiveTypes);
        same(what + " material", a.mMaterialIndex, b.mMaterialIndex);
        channels(what, a, b);
        for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
            same(what + " uv components", a.mNumUVComponents[k], b.mNumUVComponents[k]);
            const aiString *x = a.GetTextureCoordsName(k);
            const aiString *y = b.GetTextureCoordsName(k);
            // A set may have no name, in which case the pointer is null, so presence is compared
            // before the text.
            same(what + " uv name present", x != nullptr, y != nullptr);
            if (x != nullptr && y != nullptr) {
                string(what + " uv name", *x, *y);
            }
        }
        same(what + " faces", a.mNumFaces, b.mNumFaces);
        for (unsigned f = 0; first.empty() && f < a.mNumFaces; ++f) {
            same(what + " face size", a.mFaces[f].mNumIndices, b.mFaces[f].mNumIndices);
            // Compares the vertex indices in their order, so a face that starts at another corner
            // or winds the other way differs.
            bytes(what + " face", a.mFaces[f].mIndices, b.mFaces[f].mIndices,
                  a.mFaces[f].mNumIndices);
        }
        same(what + " bones", a.mNumBones, b.mNumBones);
        for (unsigned k = 0; first.empty() && k < a.mNumBones; ++k) {
            const aiBone &x = *a.mBones[k];
            const aiBone &y = *b.mBones[k];
            string(what + " bone name", x.mName, y.mName);
            same(what + " bone offset", x.mOffsetMatrix, y.mOffsetMatrix);
            same(what + " bone weights", x.mNumWeights, y.mNumWeights);
            bytes(what + " bone weight", x.mWeights, y.mWeights, x.mNumWeights);
        }
        same(what + " morph targets", a.mNumAnimMeshes, b.mNumAnimMeshes);
        // Each morph target carries vertex arrays of its own, which go through channels() as the
        // mesh's did.
        for (unsigned k = 0; first.empty() && k < a.mNumAnimMeshes; ++k) {
            string(what + " morph name", a.mAnimMeshes[k]->mName, b.mAnimMeshes[k]->mName);
            same(what + " morph weight", a.mAnimMeshes[k]->mWeight, b.mAnimMeshes[k]->mWeight);
            channels(what + " morph", *a.mAnimMeshes[k], *b.mAnimMeshes[k]);
        }
    }

    void material(const std::string &what, const aiMaterial &a, const aiMaterial &b) {
        same(what + " properties", a.mNumProperties, b.mNumProperties);
        for (unsigned p = 0; first.empty() && p < a.mNumProperties; ++p) {
            const aiMaterialProperty &x = *a.mProperties[p];
            const aiMaterialProperty &y = *b.mProperties[p];
            // The key is part of the path, so a failure names the property, as in material 0
            // $clr.diffuse data.
            const std::string at = what + " " + x.mKey.C_Str();
            string(at + " key", x.mKey, y.mKey);
            same(at + " semantic", x.mSemantic, y.mSemantic);
            same(at + " index", x.mIndex, y.mIndex);
            same(at + " type", x.mType, y.mType);
            same(at + " length", x.mDataLength, y.mDataLength);
            // The value is compared as raw bytes whatever its type; the type and the length have
            // been matched by now.
            bytes(at + " data", x.mData, y.mData, x.mDataLength);
        }
    }

    void texture(const std::string &what, const aiTexture &a, const aiTexture &b) {
        same(what + " size", std::pair(a.mWidth, a.mHeight), std::pair(b.mWidth, b.mHeight));
        same(what + " hint", std::string(a.achFormatHint), std::string(b.achFormatHint));
        string(what + " file", a.mFilename, b.mFilename);
        // In assimp a height of 0 marks an image kept in its file format, with mWidth as its size
        // in bytes. Otherwise there are 4 bytes a texel: 256 by 128 gives 131072. The size_t keeps
        // the product from being worked out in unsigned int.
        const std::size_t bytesOf =
            a.mHeight == 0 ? a.mWidth : 4 * std::size_t{a.mWidth} * a.mHeight;
        bytes(what + " texels", reinterpret_cast<const char *>(a.pcData),
              reinterpret_cast<const char *>(b.pcData), bytesOf);
    }

    // Goes from the scene's own fields through the tree to the lists. Each list's length is
    // compared before its loop, which keeps b's index in range. Both scenes must have a root node,
    // as it is dereferenced unchecked.
    void scene(const aiScene &a, const aiScene &b) {
        same("flags", a.mFlags, b.mFlags);
        string("name", a.mName, b.mName);
        metadata("metadata", a.mMetaData, b.mMetaData);
        node("root", *a.mRootNode, *b.mRootNode);
        same("meshes", a.mNumMeshes, b.mNumMeshes);
        for (unsigned i = 0; first.empty() && i < a.mNumMeshes; ++i) {
            mesh("mesh " + std::to_string(i), *a.mMeshes[i], *b.mMeshes[i]);
        }
        same("materials", a.mNumMaterials, b.mNumMaterials);
        for (unsigned i = 0; first.empty() && i < a.mNumMaterials; ++i) {
            material("material " + std::to_string(i), *a.mMaterials[i], *b.mMaterials[i]);
        }
        same("textures", a.mNumTextures, b.mNumTextures);
        for (unsigned i = 0; first.empty() && i < a.mNumTextures; ++i) {
            texture("texture " + std::to_string(i), *a.mTextures[i], *b.mTextures[i]);
        }
        same("lights", a.mNumLights, b.mNumLights);
        for (unsigned i = 0; first.empty() && i < a.mNumLights; ++i) {
            const aiLight &x = *a.mLights[i];
            const aiLight &y = *b.mLights[i];
            string("light name", x.mName, y.mName);
            // One comparison for the group of fields, so a failure says light without telling
            // which field differed.
            same("light",
                 std::tuple(x.mType, x.mPosition, x.mDirection, x.mColorDiffuse,
                            x.mAttenuationLinear, x.mAngleOuterCone),
                 std::tuple(y.mType, y.mPosition, y.mDirection, y.mColorDiffuse,
                            y.mAttenuationLinear, y.mAngleOuterCone));
        }
        same("cameras", a.mNumCameras, b.mNumCameras);
        for (unsigned i = 0; first.empty() && i < a.mNumCameras; ++i) {
            const aiCamera &x = *a.mCameras[i];
            const aiCamera &y = *b.mCameras[i];
            string("camera name", x.mName, y.mName);
            same("camera", std::tuple(x.mPosition, x.mLookAt, x.mHorizontalFOV, x.mAspect),
                 std::tuple(y.mPosition, y.mLookAt, y.mHorizontalFOV, y.mAspect));
        }
    }
};

// Files of the loader's test models with what a handed-over scene must
// carry: shared meshes, a deep tree, embedded and named images, a skin,
// cameras, lights, morph targets, many material keys, metadata.
TEST(ModelHelper, TheSceneHandedOverIsTheSceneReadInProcess) {
    const std::string m = model_files::kModels;
    const std::string files[] = {
        model_files::kEngine,
        model_files::kFigure,
        m + "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
        m + "glTF2/ClearCoat-glTF/ClearCoatTest.gltf",
        m + "glTF2/simple_skin/simple_skin.gltf",
        m + "glTF2/cameras/Cameras.gltf",
        m + "Collada/duck.dae",
        m + "FBX/maxPbrMaterial_metalRough.fbx",
        m + "FBX/spider.fbx",
        m + "glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
    };
    for (const std::string &file : files) {
        // Adds the file's name to a failure inside the loop. A failed ASSERT below ends the whole
        // test, so the files after it are not tried.
        SCOPED_TRACE(file);
        const Made<Model> bare = ModelInternals::loadInProcess(file, Model::LoadOptions());
        const Made<Model> guarded = Model::load(file);
        ASSERT_TRUE(bare.value) << bare.problem.reason();
        ASSERT_TRUE(guarded.value) << guarded.problem.reason();
        SceneDiff diff;
        diff.scene(*ModelInternals::scene(*bare.value), *ModelInternals::scene(*guarded.value));
        // Compared with an empty text rather than tested for emptiness, so that a failure prints
        // the path of the first difference.
        EXPECT_EQ(diff.first, "");
        std::ostringstream a;
        std::ostringstream b;
        // The printed tables check the models built around the scenes, beyond the scenes
        // themselves.
        bare.value->printNodeTable(a);
        guarded.value->printNodeTable(b);
        // The identities differ; the rest of each line does not.
        const auto withoutIds = [](const std::string &table) {
            std::istringstream in(table);
            std::string out;
            for (std::string line; std::getline(in, line);) {
                // Cuts the line up to its second space: 7 3 wheel 2 becomes wheel 2 with the space
                // before it kept. A line with fewer than two spaces would make substr throw.
                out += line.substr(line.find(' ', line.find(' ') + 1)) + '\n';
            }
            return out;
        };
        EXPECT_EQ(withoutIds(a.str()), withoutIds(b.str()));
    }
}

} // namespace
