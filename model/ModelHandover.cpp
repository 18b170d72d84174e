// SPDX-License-Identifier: MIT
// The scene as the model helper hands it to the host and the host hands a
// save back: a flat dump of what the loader's scene holds, arrays copied
// whole, read back into a scene of the same shape. Both ends are the same
// build against the same loader, so the loader's plain structures (a
// light, a camera, a matrix, a vertex) travel as their bytes. The reader
// trusts no count: each is weighed against the bytes left before anything
// is made, and a form cut short or out of shape is refused whole.
//
// Handed over: the node tree with its names, transforms, mesh numbers and
// metadata; every mesh's channels, faces, bones, morph targets and
// texture-coordinate names; the materials' properties; the embedded
// textures; the lights and cameras; the scene's flags, name and metadata.
// Not handed over: animations and skeletons, which neither a load nor a
// save uses (a save drops the animations).
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ModelInput.h"
#include "ModelRead.h"

namespace scenepick {

namespace model_read {

namespace {

// What the form starts with, so that a stray message is not read as one.
constexpr char kMagic[8] = {'s', 'p', 'S', 'C', 'E', 'N', 'E', '1'};

// Appends plain values and arrays to the form.
class Writer {
public:
    // Holds a reference to the caller's string, which must outlive the writer. Bytes go on at the
    // end, so anything already in the string stays in front of the form.
    explicit Writer(std::string &out) : out(out) {}

    template <typename T> void put(const T &value) {
        if constexpr (std::is_same_v<T, aiColor3D>) { // copyable, not trivially
            // Three ai_real in r, g, b order; Reader::get takes the same three back in the same
            // order, so the two branches have to change together.
            put(std::array<ai_real, 3>{value.r, value.g, value.b});
        } else {
            // Stops the build for a type that can't travel as its bytes, such as std::string. A
            // raw pointer would still pass, so hand over what it points at, not the pointer.
            static_assert(std::is_trivially_copyable_v<T>);
            out.append(reinterpret_cast<const char *>(&value), sizeof value);
        }
    }
    // A count, then the elements when there are any; null writes none.
    template <typename T> void array(const T *values, std::uint64_t count) {
        static_assert(std::is_trivially_copyable_v<T>);
        const bool present = values != nullptr && count > 0;
        // A null array goes out as count 0 whatever count says, so a mesh of 500 vertices without
        // normals costs eight zero bytes here. The reader gets null both for a missing and for an
        // empty array.
        put<std::uint64_t>(present ? count : 0);
        if (present) {
            out.append(reinterpret_cast<const char *>(values), sizeof(T) * count);
        }
    }
    void string(const aiString &s) {
        // Capped at MAXLEN - 1 because Reader::string refuses MAXLEN and above; a longer length
        // written here would make the whole form unreadable.
        const std::uint32_t length = std::min<std::uint32_t>(s.length, MAXLEN - 1);
        put(length);
        out.append(s.data, length);
    }

private:
    std::string &out;
};

// Reads them back; every read fails once the form has run out.
class Reader {
public:
    // Borrows the bytes without copying them, so they must outlive the reader. The read position
    // moves from data towards end and doesn't go back.
    Reader(const char *data, std::size_t size) : at(data), end(data + size) {}

    bool ok() const { return good; }
    // Separate from ok(): a form with bytes left over reads without failure, and only this check
    // shows the surplus.
    bool atEnd() const { return at == end; }

    template <typename T> T get() {
        if constexpr (std::is_same_v<T, aiColor3D>) { // copyable, not trivially
            const auto c = get<std::array<ai_real, 3>>();
            return aiColor3D(c[0], c[1], c[2]);
        } else {
            static_assert(std::is_trivially_copyable_v<T>);
            // Zeroed first, so a read that fails yields zeros instead of indeterminate bytes. That
            // lets callers read several fields in a row and ask ok() once afterwards.
            T value{};
            if (take(sizeof value)) {
                // take() has already moved past the value, so its bytes lie just behind the read
                // position. The copy by memcpy also serves values that aren't aligned in the form.
                std::memcpy(&value, at - sizeof value, sizeof value);
            }
            return value;
        }
    }
    // An array as Writer::array wrote it, in new[] storage; null for none.
    template <typename T> T *array(std::uint64_t &count) {
        // Sets count to the number of elements really returned, and the caller owns the storage.
        // Null with count 0 means either an empty array or a failed read; ok() tells the two
        // apart.
        count = get<std::uint64_t>();
        // Weighed before the allocation, so a false count can't ask for more memory than the form
        // itself could fill. With 100 bytes left and elements of 12 bytes, a count of 8 passes and
        // 9 fails.
        if (count == 0 || !fits(count, sizeof(T))) {
            count = 0;
            return nullptr;
        }
        T *values = new T[count];
        std::memcpy(static_cast<void *>(values), at, sizeof(T) * count);
        at += sizeof(T) * count;
        return values;
    }
    // The same, of exactly count elements (or none).
    template <typename T> T *arrayOf(std::uint64_t expected) {
        std::uint64_t count = 0;
        T *values = array<T>(count);
        // A channel is indexed by vertex number, so one shorter than the vertex count would be
        // read past its end. Absent is allowed, a different length fails the form: for 4 expected,
        // 0 and 4 pass, 3 doesn't.
        if (count != 0 && count != expected) {
            delete[] values;
            good = false;
            return nullptr;
        }
        return values;
    }
    void string(aiString &s) {
        const auto length = get<std::uint32_t>();
        // The length is tested first, so take() may not run at all; that is why the failure is set
        // by hand below.
        if (length >= MAXLEN || !take(length)) {
            good = false;
            return;
        }
        s.Set(std::string(at - length, length));
    }
    // A count of things of at least perItem bytes each in the form.
    std::uint64_t count(std::size_t perItem) {
        // perItem is a lower bound on what one item occupies, enough to limit the pointer array
        // the caller makes from the result. The items' own reads catch a form that ends later. A
        // refused count comes back as 0.
        const auto n = get<std::uint64_t>();
        if (!fits(n, perItem)) {
            return 0;
        }
        return n;
    }
    // For faults that only the caller can see, such as an unknown type or too deep a tree. Failure
    // sticks: nothing sets good back to true, so later reads give zeros and nulls.
    void fail() { good = false; }

private:
    bool take(std::size_t bytes) {
        // Compares with the bytes left instead of adding to the pointer, which could run beyond
        // the buffer for a large request. On failure the position stays where it was.
        if (!good || static_cast<std::size_t>(end - at) < bytes) {
            good = false;
            return false;
        }
        at += bytes;
        return true;
    }
    bool fits(std::uint64_t n, std::size_t each) {
        // Divides the bytes left instead of multiplying n by each, since the product could wrap
        // round and look small. The max avoids a division by zero, and the UINT32_MAX bound lets
        // callers narrow a count to the scene's unsigned fields without loss.
        if (!good || n > static_cast<std::uint64_t>(end - at) / std::max<std::size_t>(each, 1) ||
            n > UINT32_MAX) {
            good = false;
            return false;
        }
        return true;
    }

    const char *at;
    const char *end;
    bool good = true;
};

// ---- Writing -----------------------------------------------------------

void putMetadata(Writer &w, const aiMetadata *m) {
    w.put<std::uint32_t>(m != nullptr ? m->mNumProperties : 0);
    for (unsigned i = 0; m != nullptr && i < m->mNumProperties; ++i) {
        const aiMetadataEntry &e = m->mValues[i];
        w.string(m->mKeys[i]);
        // An entry without data keeps its key and is marked AI_META_MAX with no value after it;
        // getMetadata then sets the key alone. The type has to come before the value, as it tells
        // the reader how many bytes follow.
        w.put<std::int32_t>(e.mData != nullptr ? e.mType : AI_META_MAX);
        if (e.mData == nullptr) {
            continue;
        }
        switch (e.mType) {
        case AI_BOOL: w.put(*static_cast<const bool *>(e.mData)); break;
        case AI_INT32: w.put(*static_cast<const std::int32_t *>(e.mData)); break;
        case AI_UINT64: w.put(*static_cast<const std::uint64_t *>(e.mData)); break;
        case AI_FLOAT: w.put(*static_cast<const float *>(e.mData)); break;
        case AI_DOUBLE: w.put(*static_cast<const double *>(e.mData)); break;
        case AI_AISTRING: w.string(*static_cast<const aiString *>(e.mData)); break;
        case AI_AIVECTOR3D: w.put(*static_cast<const aiVector3D *>(e.mData)); break;
        case AI_AIMETADATA: putMetadata(w, static_cast<const aiMetadata *>(e.mData)); break;
        default: break;
        }
    }
}

// Depth first; the tree was checked (no cycle, bounded depth) before.
void putNode(Writer &w, const aiNode &n) {
    // The order of these fields is what getNode reads back. A child carries no parent link in the
    // form, because the reader knows the parent from its own recursion.
    w.string(n.mName);
    w.put(n.mTransformation);
    w.array(n.mMeshes, n.mNumMeshes);
    putMetadata(w, n.mMetaData);
    w.put<std::uint32_t>(n.mChildren != nullptr ? n.mNumChildren : 0);
    for (unsigned k = 0; n.mChildren != nullptr && k < n.mNumChildren; ++k) {
        putNode(w, *n.mChildren[k]);
    }
}

// One template serves aiMesh and aiAnimMesh, which use the same member names for these channels.
// Each slot is written even when empty, so the reader needs no list of which are present;
// getChannels must walk them in the same order.
template <typename Channels> void putChannels(Writer &w, const Channels &m, unsigned vertices) {
    w.array(m.mVertices, vertices);
    w.array(m.mNormals, vertices);
    w.array(m.mTangents, vertices);
    w.array(m.mBitangents, vertices);
    for (unsigned k = 0; k < AI_MAX_NUMBER_OF_COLOR_SETS; ++k) {
        w.array(m.mColors[k], vertices);
    }
    for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
        w.array(m.mTextureCoords[k], vertices);
    }
}

void putMesh(Writer &w, const aiMesh &m) {
    w.string(m.mName);
    w.put(m.mPrimitiveTypes);
    w.put(m.mMaterialIndex);
    w.put(m.mMethod);
    w.put(m.mAABB);
    // Goes ahead of the channels because the reader checks each channel's length against it.
    w.put(m.mNumVertices);
    putChannels(w, m, m.mNumVertices);
    for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
        w.put(m.mNumUVComponents[k]);
        const aiString *name = m.GetTextureCoordsName(k);
        // A flag byte keeps a channel with no name apart from one whose name is empty; the string
        // alone would look the same for both.
        w.put<std::uint8_t>(name != nullptr ? 1 : 0);
        if (name != nullptr) {
            w.string(*name);
        }
    }
    // Faces as their sizes, then every index in one run.
    const unsigned faces = m.mFaces != nullptr ? m.mNumFaces : 0;
    // A triangle and a quad go out as sizes 3, 4 and one run of 7 indices. That spares a separate
    // eight-byte count for each face.
    std::vector<std::uint32_t> sizes(faces);
    std::uint64_t indices = 0;
    for (unsigned f = 0; f < faces; ++f) {
        // A face with no index array counts as size 0, whatever its own number says, so the copy
        // below takes an empty range from it.
        sizes[f] = m.mFaces[f].mIndices != nullptr ? m.mFaces[f].mNumIndices : 0;
        indices += sizes[f];
    }
    w.array(sizes.data(), faces);
    std::vector<std::uint32_t> all;
    all.reserve(indices);
    for (unsigned f = 0; f < faces; ++f) {
        all.insert(all.end(), m.mFaces[f].mIndices, m.mFaces[f].mIndices + sizes[f]);
    }
    w.array(all.data(), all.size());
    w.put<std::uint64_t>(m.mBones != nullptr ? m.mNumBones : 0);
    for (unsigned b = 0; m.mBones != nullptr && b < m.mNumBones; ++b) {
        const aiBone &bone = *m.mBones[b];
        w.string(bone.mName);
        w.put(bone.mOffsetMatrix);
        w.array(bone.mWeights, bone.mNumWeights);
    }
    w.put<std::uint64_t>(m.mAnimMeshes != nullptr ? m.mNumAnimMeshes : 0);
    for (unsigned a = 0; m.mAnimMeshes != nullptr && a < m.mNumAnimMeshes; ++a) {
        const aiAnimMesh &morph = *m.mAnimMeshes[a];
        w.string(morph.mName);
        w.put(morph.mWeight);
        w.put(morph.mNumVertices);
        // A morph target has its own vertex count, written just before, and its channels are
        // measured by that and not by the mesh's.
        putChannels(w, morph, morph.mNumVertices);
    }
}

void putMaterial(Writer &w, const aiMaterial &m) {
    w.put<std::uint32_t>(m.mProperties != nullptr ? m.mNumProperties : 0);
    for (unsigned p = 0; m.mProperties != nullptr && p < m.mNumProperties; ++p) {
        const aiMaterialProperty &property = *m.mProperties[p];
        w.string(property.mKey);
        w.put(property.mSemantic);
        w.put(property.mIndex);
        // Sent as a fixed 32-bit number, so that getMaterial can check its range before it is
        // turned back into the enumeration.
        w.put<std::int32_t>(property.mType);
        w.array(property.mData, property.mDataLength);
    }
}

void putTexture(Writer &w, const aiTexture &t) {
    w.put(t.mWidth);
    w.put(t.mHeight);
    w.put(t.achFormatHint);
    w.string(t.mFilename);
    // A compressed texture (height 0) holds mWidth bytes.
    const std::uint64_t bytes = t.mHeight == 0 ? t.mWidth : std::uint64_t{t.mWidth} * t.mHeight * 4;
    // An uncompressed texture of 64 by 32 gives 64 * 32 * 4 = 8192 bytes, worked out in 64 bits so
    // that large sides don't wrap. Without texels the count is 0 while width and height still go
    // out.
    w.array(reinterpret_cast<const char *>(t.pcData), t.pcData != nullptr ? bytes : 0);
}

// A light's and a camera's fields, in one list for both directions.
template <typename Light, typename Each> void lightFields(Light &l, Each each) {
    // Passes the fields as one pack; the callers' comma folds visit them left to right, so this
    // order is the order in the form. The name is left out since strings need their own read and
    // write. Light is deduced const when writing and plain when reading.
    each(l.mType, l.mPosition, l.mDirection, l.mUp, l.mAttenuationConstant, l.mAttenuationLinear,
         l.mAttenuationQuadratic, l.mColorDiffuse, l.mColorSpecular, l.mColorAmbient,
         l.mAngleInnerCone, l.mAngleOuterCone, l.mSize);
}

template <typename Camera, typename Each> void cameraFields(Camera &c, Each each) {
    each(c.mPosition, c.mUp, c.mLookAt, c.mHorizontalFOV, c.mClipPlaneNear, c.mClipPlaneFar,
         c.mAspect, c.mOrthographicWidth);
}

void putLight(Writer &w, const aiLight &l) {
    w.string(l.mName);
    lightFields(l, [&](const auto &...f) { (w.put(f), ...); });
}

void putCamera(Writer &w, const aiCamera &c) {
    w.string(c.mName);
    cameraFields(c, [&](const auto &...f) { (w.put(f), ...); });
}

// ---- Reading -----------------------------------------------------------

aiMetadata *getMetadata(Reader &r, int depth) {
    // depth counts metadata nested inside metadata and starts at 0 for each node and for the
    // scene. No entries come back as null.
    const auto n = r.get<std::uint32_t>();
    if (n == 0 || !r.ok()) {
        return nullptr;
    }
    // Both limits come before Alloc, so the count can't make it set aside more than 1,048,576
    // entries, and the recursion can't go deeper than kMaxDepth.
    if (n > (1U << 20) || depth > model_input::kMaxDepth) {
        r.fail();
        return nullptr;
    }
    std::unique_ptr<aiMetadata> m(aiMetadata::Alloc(n));
    for (unsigned i = 0; i < n && r.ok(); ++i) {
        aiString key;
        r.string(key);
        const auto type = r.get<std::int32_t>();
        const std::string k(key.C_Str());
        switch (type) {
        case AI_BOOL: m->Set(i, k, r.get<bool>()); break;
        case AI_INT32: m->Set(i, k, r.get<std::int32_t>()); break;
        case AI_UINT64: m->Set(i, k, r.get<std::uint64_t>()); break;
        case AI_FLOAT: m->Set(i, k, r.get<float>()); break;
        case AI_DOUBLE: m->Set(i, k, r.get<double>()); break;
        case AI_AISTRING: {
            aiString value;
            r.string(value);
            m->Set(i, k, value);
            break;
        }
        case AI_AIVECTOR3D: m->Set(i, k, r.get<aiVector3D>()); break;
        case AI_AIMETADATA: {
            std::unique_ptr<aiMetadata> inner(getMetadata(r, depth + 1));
            // Set stores its own copy, so inner is freed here. An empty nested table reads back as
            // null, and an empty aiMetadata takes its place.
            m->Set(i, k, inner ? *inner : aiMetadata());
            break;
        }
        case AI_META_MAX: m->mKeys[i] = key; break;
        default: r.fail(); break;
        }
    }
    // After a failure this hands back a partly filled table. Its owner in the scene frees it when
    // takeOver drops the scene.
    return m.release();
}

aiNode *getNode(Reader &r, aiNode *parent, int depth) {
    // Checked before anything is made, so a form of endlessly nested nodes ends here instead of
    // exhausting the stack.
    if (depth > model_input::kMaxDepth) {
        r.fail();
        return nullptr;
    }
    auto n = std::make_unique<aiNode>();
    n->mParent = parent;
    r.string(n->mName);
    n->mTransformation = r.get<aiMatrix4x4>();
    std::uint64_t meshes = 0;
    n->mMeshes = r.array<unsigned>(meshes);
    n->mNumMeshes = static_cast<unsigned>(meshes);
    n->mMetaData = getMetadata(r, 0);
    const auto children = r.get<std::uint32_t>();
    // The limit is per node and precedes the pointer array, whose size comes straight from the
    // form.
    if (!r.ok() || children > model_input::kMaxNodes) {
        r.fail();
        return nullptr;
    }
    if (children > 0) {
        // The parentheses zero the pointers, so a slot not yet filled is null and harmless to
        // delete.
        n->mChildren = new aiNode *[children]();
        for (unsigned k = 0; k < children && r.ok(); ++k) {
            n->mChildren[k] = getNode(r, n.get(), depth + 1);
            n->mNumChildren = k + 1; // what the node's destructor takes down
        }
    }
    return n.release();
}

template <typename Channels> void getChannels(Reader &r, Channels &m, unsigned vertices) {
    m.mVertices = r.arrayOf<aiVector3D>(vertices);
    m.mNormals = r.arrayOf<aiVector3D>(vertices);
    m.mTangents = r.arrayOf<aiVector3D>(vertices);
    m.mBitangents = r.arrayOf<aiVector3D>(vertices);
    for (unsigned k = 0; k < AI_MAX_NUMBER_OF_COLOR_SETS; ++k) {
        m.mColors[k] = r.arrayOf<aiColor4D>(vertices);
    }
    for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
        m.mTextureCoords[k] = r.arrayOf<aiVector3D>(vertices);
    }
}

aiMesh *getMesh(Reader &r) {
    auto m = std::make_unique<aiMesh>();
    r.string(m->mName);
    m->mPrimitiveTypes = r.get<unsigned>();
    m->mMaterialIndex = r.get<unsigned>();
    m->mMethod = r.get<unsigned>();
    m->mAABB = r.get<aiAABB>();
    // Has to be read before getChannels, which refuses a channel of another length.
    m->mNumVertices = r.get<unsigned>();
    getChannels(r, *m, m->mNumVertices);
    for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
        m->mNumUVComponents[k] = r.get<unsigned>();
        if (r.get<std::uint8_t>() != 0) {
            aiString name;
            r.string(name);
            m->SetTextureCoordsName(k, name);
        }
    }
    std::uint64_t faces = 0;
    // Both runs are held by unique_ptr, as they are only needed to build the faces and must be
    // freed on a failed read too.
    std::unique_ptr<std::uint32_t[]> sizes(r.array<std::uint32_t>(faces));
    std::uint64_t indices = 0;
    std::unique_ptr<std::uint32_t[]> all(r.array<std::uint32_t>(indices));
    if (faces > 0 && r.ok()) {
        m->mFaces = new aiFace[faces];
        m->mNumFaces = static_cast<unsigned>(faces);
        std::uint64_t at = 0;
        for (std::uint64_t f = 0; f < faces && r.ok(); ++f) {
            const std::uint32_t size = sizes[f];
            // Written as a subtraction because at never exceeds indices, so it can't wrap. With
            // sizes 3, 4 and 7 indices, at goes 0, 3, 7; a third face of size 1 would exceed the 0
            // left and fail the form.
            if (size > indices - at) {
                r.fail();
                break;
            }
            aiFace &face = m->mFaces[f];
            face.mNumIndices = size;
            face.mIndices = size > 0 ? new unsigned[size] : nullptr;
            std::copy(all.get() + at, all.get() + at + size, face.mIndices);
            at += size;
        }
    }
    const std::uint64_t bones = r.count(sizeof(std::uint32_t) + sizeof(aiMatrix4x4));
    if (bones > 0) {
        m->mBones = new aiBone *[bones]();
        for (std::uint64_t b = 0; b < bones && r.ok(); ++b) {
            auto *bone = new aiBone();
            // Stored and counted before its fields are read, so if a read fails halfway the mesh's
            // destructor still frees this bone. The morph targets below follow the same order.
            m->mBones[b] = bone;
            m->mNumBones = static_cast<unsigned>(b + 1);
            r.string(bone->mName);
            bone->mOffsetMatrix = r.get<aiMatrix4x4>();
            std::uint64_t weights = 0;
            bone->mWeights = r.array<aiVertexWeight>(weights);
            bone->mNumWeights = static_cast<unsigned>(weights);
        }
    }
    const std::uint64_t morphs = r.count(sizeof(std::uint32_t));
    if (morphs > 0) {
        m->mAnimMeshes = new aiAnimMesh *[morphs]();
        for (std::uint64_t a = 0; a < morphs && r.ok(); ++a) {
            auto *morph = new aiAnimMesh();
            m->mAnimMeshes[a] = morph;
            m->mNumAnimMeshes = static_cast<unsigned>(a + 1);
            r.string(morph->mName);
            morph->mWeight = r.get<float>();
            morph->mNumVertices = r.get<unsigned>();
            getChannels(r, *morph, morph->mNumVertices);
        }
    }
    return m.release();
}

aiMaterial *getMaterial(Reader &r) {
    auto m = std::make_unique<aiMaterial>();
    const auto properties = r.get<std::uint32_t>();
    // This count needs no limit of its own: nothing is allocated from it, and the loop stops at
    // the first read that fails.
    for (unsigned p = 0; p < properties && r.ok(); ++p) {
        aiString key;
        r.string(key);
        const auto semantic = r.get<unsigned>();
        const auto index = r.get<unsigned>();
        const auto type = r.get<std::int32_t>();
        std::uint64_t length = 0;
        std::unique_ptr<char[]> data(r.array<char>(length));
        // Tested before the cast, so no number outside the enumeration reaches the material.
        // AddBinaryProperty copies the data, which is why data can free it afterwards; a repeated
        // key, semantic and index replaces the earlier property.
        if (r.ok() && type >= aiPTI_Float && type <= aiPTI_Buffer) {
            m->AddBinaryProperty(data.get(), static_cast<unsigned>(length), key.C_Str(), semantic,
                                 index, static_cast<aiPropertyTypeInfo>(type));
        } else {
            r.fail();
        }
    }
    return m.release();
}

aiTexture *getTexture(Reader &r) {
    auto t = std::make_unique<aiTexture>();
    t->mWidth = r.get<unsigned>();
    t->mHeight = r.get<unsigned>();
    // Read as a std::array because a plain array can't be returned from get; it has the same size
    // as the field the writer put.
    const auto hint = r.get<std::array<char, sizeof t->achFormatHint>>();
    std::memcpy(t->achFormatHint, hint.data(), sizeof t->achFormatHint);
    r.string(t->mFilename);
    std::uint64_t bytes = 0;
    char *data = r.array<char>(bytes);
    const std::uint64_t expected =
        t->mHeight == 0 ? t->mWidth : std::uint64_t{t->mWidth} * t->mHeight * 4;
    // The size rule is the one in putTexture and must change with it. A texture without texels
    // passes whatever its sides say.
    if (data != nullptr && bytes != expected) {
        delete[] data;
        r.fail();
        data = nullptr;
    }
    // The loader frees a texture's texels with delete[] on aiTexel, and
    // makes the texels of an embedded file as bytes so.
    t->pcData = reinterpret_cast<aiTexel *>(data);
    return t.release();
}

// items and count are references to the scene's own fields, so the scene owns each object as soon
// as it is stored. After a failure, count covers just the slots reached, and the scene's
// destructor frees those. With no items both fields stay as they were.
template <typename T, typename Get>
void getAll(Reader &r, T **&items, unsigned &count, std::size_t perItem, Get get) {
    const std::uint64_t n = r.count(perItem);
    if (n == 0) {
        return;
    }
    items = new T *[n]();
    for (std::uint64_t i = 0; i < n && r.ok(); ++i) {
        items[i] = get(r);
        count = static_cast<unsigned>(i + 1);
    }
}

aiLight *getLight(Reader &r) {
    auto *l = new aiLight();
    r.string(l->mName);
    // Each field's own type picks the read, so the byte count matches what putLight wrote, and the
    // colours take the aiColor3D branch of get.
    lightFields(*l, [&](auto &...f) { ((f = r.get<std::decay_t<decltype(f)>>()), ...); });
    return l;
}

aiCamera *getCamera(Reader &r) {
    auto *c = new aiCamera();
    r.string(c->mName);
    cameraFields(*c, [&](auto &...f) { ((f = r.get<std::decay_t<decltype(f)>>()), ...); });
    return c;
}

// About what the form of scene takes, so that it is written without the
// buffer growing under it: the meshes' arrays and a little for the rest.
std::size_t roughSize(const aiScene &scene) {
    // 64 KiB for names, nodes, materials and the like. The result is only an estimate: if it falls
    // short the string grows as usual.
    std::size_t bytes = std::size_t{1} << 16;
    for (unsigned i = 0; scene.mMeshes != nullptr && i < scene.mNumMeshes; ++i) {
        const aiMesh &m = *scene.mMeshes[i];
        // Starts at 1 for the positions; each channel present adds one. With 12-byte vectors, 1000
        // vertices with normals and one UV channel give 3 * 12 * 1000 = 36,000 bytes.
        std::size_t channels = 1 + (m.mNormals != nullptr) + (m.mTangents != nullptr) +
                               (m.mBitangents != nullptr) + m.GetNumUVChannels();
        bytes += std::size_t{m.mNumVertices} *
                 (sizeof(aiVector3D) * channels + sizeof(aiColor4D) * m.GetNumColorChannels());
        // Four 32-bit words a face: its size and three indices, which fits triangles.
        bytes += std::size_t{m.mNumFaces} * 4 * sizeof(std::uint32_t);
    }
    return bytes;
}

} // namespace

Problem handOver(const aiScene &scene, std::string &out) {
    out.reserve(out.size() + roughSize(scene));
    Writer w(out);
    // From here on the order of sections is the contract with takeOver; moving or adding one means
    // doing the same there.
    out.append(kMagic, sizeof kMagic);
    w.put(scene.mFlags);
    w.string(scene.mName);
    putMetadata(w, scene.mMetaData);
    w.put<std::uint8_t>(scene.mRootNode != nullptr ? 1 : 0);
    if (scene.mRootNode != nullptr) {
        putNode(w, *scene.mRootNode);
    }
    // Writes a count and then the items, in the shape getAll reads. A null list counts as none
    // whatever n says; the entries of a list that is there must not be null.
    const auto each = [&](auto **items, unsigned n, auto put) {
        w.put<std::uint64_t>(items != nullptr ? n : 0);
        for (unsigned i = 0; items != nullptr && i < n; ++i) {
            put(*items[i]);
        }
    };
    each(scene.mMeshes, scene.mNumMeshes, [&](const aiMesh &m) { putMesh(w, m); });
    each(scene.mMaterials, scene.mNumMaterials, [&](const aiMaterial &m) { putMaterial(w, m); });
    each(scene.mTextures, scene.mNumTextures, [&](const aiTexture &t) { putTexture(w, t); });
    each(scene.mLights, scene.mNumLights, [&](const aiLight &l) { putLight(w, l); });
    each(scene.mCameras, scene.mNumCameras, [&](const aiCamera &c) { putCamera(w, c); });
    return {};
}

std::unique_ptr<aiScene> takeOver(const char *data, std::size_t size, std::string &why) {
    // Set at the start so that each early return already carries the reason; only a complete read
    // clears it.
    why = "cannot be read: the scene handed over is broken";
    // The size is tested first, so memcmp doesn't read beyond a message shorter than the mark.
    if (size < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0) {
        return nullptr;
    }
    Reader r(data + sizeof kMagic, size - sizeof kMagic);
    auto scene = std::make_unique<aiScene>();
    scene->mFlags = r.get<unsigned>();
    r.string(scene->mName);
    scene->mMetaData = getMetadata(r, 0);
    if (r.get<std::uint8_t>() != 0) {
        scene->mRootNode = getNode(r, nullptr, 0);
    }
    // The numbers are the least bytes one item can take, used to weigh the counts. A material
    // without properties, for one, is just its four-byte property count, so a larger figure there
    // could refuse a good form.
    getAll(r, scene->mMeshes, scene->mNumMeshes, 64, getMesh);
    getAll(r, scene->mMaterials, scene->mNumMaterials, 4, getMaterial);
    getAll(r, scene->mTextures, scene->mNumTextures, 16, getTexture);
    getAll(r, scene->mLights, scene->mNumLights, 4, getLight);
    getAll(r, scene->mCameras, scene->mNumCameras, 4, getCamera);
    // The one place where failure is acted on: the getters return partial objects, and dropping
    // scene here frees them. ok() catches a form cut short or out of shape, atEnd() one with bytes
    // left over.
    if (!r.ok() || !r.atEnd()) {
        return nullptr;
    }
    why.clear();
    return scene;
}

} // namespace model_read

} // namespace scenepick
