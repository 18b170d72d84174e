#include "Model.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <unordered_set>
#include <utility>

#include "ModelInput.h"
#include "ReadGuard.h"

// A node of the file's tree as the check found it.
struct Model::Visit {
    const aiNode *node;
    int parent; // Index in the order of the check; -1 for the root.
    int depth;  // 0 for the root.
};

namespace {

// Triangles only, with normals, checked by the loader itself first; points
// and lines are dropped, since a pick on a part must hit its faces.
constexpr unsigned kPostProcess = aiProcess_Triangulate | aiProcess_SortByPType |
                                  aiProcess_GenSmoothNormals | aiProcess_ValidateDataStructure;

// Limits on what a file may ask of us. The walk recurses twice per model
// level, so depth is bounded well inside the call stack; counts are bounded
// so a forged header cannot make us allocate without end.
constexpr int kMaxDepth = model_input::kMaxDepth;
constexpr std::size_t kMaxNodes = model_input::kMaxNodes;
constexpr unsigned kMaxVertices = 1U << 26;
constexpr unsigned kMaxFaces = 1U << 26;

// Channels are kept at or below this, so that lit parts never reach the
// pure white of the selection outline.
constexpr float kBrightest = 0.8f;
constexpr Colour kNoMaterial{0.56f, 0.56f, 0.56f};

// Largest framed coordinate a mesh holds in its arrays, far inside float
// range so that the walk's matrices cannot take it out.
constexpr double kFloatRoom = 0x1p100;

using Matrix = std::array<double, 16>; // Column-major.

std::string oneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string nameOf(const aiString &s) {
    const std::size_t length = std::min<std::size_t>(s.length, MAXLEN - 1);
    return std::string(s.data, length);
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

// A node's matrix as translation, rotation and scale: the columns of its
// linear part made orthonormal in order (Gram-Schmidt), their lengths as
// the scale. What remains is shear, which is dropped; a matrix made of a
// translation, a rotation and a scale comes back exactly.
//
// A column whose part left after the earlier ones is shorter than a
// millionth of a millionth of the longest column (a node flattened by a zero
// scale, or one that repeats another column) gives no direction: the turn is
// completed from the usable columns (a cross product, or an axis made square
// to the one usable column), and that column's scale is what it measures
// along the completed direction. So a flattened node keeps its turn.
struct Placement {
    double t[3];
    double r[3][3]; // r[j] is column j.
    double s[3];
};

constexpr double kUsableColumn = 1e-12; // Of the longest column's length.

double dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

Placement decompose(const aiMatrix4x4 &m) {
    Placement p{};
    p.t[0] = m.a4;
    p.t[1] = m.b4;
    p.t[2] = m.c4;
    double col[3][3];
    double longest = 0.0;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            col[j][i] = m[static_cast<unsigned>(i)][j];
        }
        longest = std::max(longest, std::sqrt(dot(col[j], col[j])));
    }
    bool usable[3] = {false, false, false};
    int count = 0;
    for (int j = 0; j < 3; ++j) {
        double v[3] = {col[j][0], col[j][1], col[j][2]};
        for (int k = 0; k < j; ++k) {
            if (usable[k]) {
                const double d = dot(p.r[k], v);
                for (int i = 0; i < 3; ++i) {
                    v[i] -= d * p.r[k][i];
                }
            }
        }
        const double length = std::sqrt(dot(v, v));
        usable[j] = std::isfinite(length) && length > 0.0 && length > kUsableColumn * longest;
        if (usable[j]) {
            ++count;
            for (int i = 0; i < 3; ++i) {
                p.r[j][i] = v[i] / length;
            }
        }
    }
    if (count == 0) { // nothing to turn by
        for (int j = 0; j < 3; ++j) {
            p.r[j][j] = 1.0;
        }
    } else if (count == 1) {
        const int i = usable[0] ? 0 : usable[1] ? 1 : 2;
        const int next = (i + 1) % 3;
        // The axis least along the usable column, made square to it.
        int axis = 0;
        for (int k = 1; k < 3; ++k) {
            if (std::fabs(p.r[i][k]) < std::fabs(p.r[i][axis])) {
                axis = k;
            }
        }
        double e[3] = {0.0, 0.0, 0.0};
        e[axis] = 1.0;
        const double d = dot(e, p.r[i]);
        for (int k = 0; k < 3; ++k) {
            e[k] -= d * p.r[i][k];
        }
        const double length = std::sqrt(dot(e, e));
        for (int k = 0; k < 3; ++k) {
            p.r[next][k] = e[k] / length;
        }
        cross(p.r[i], p.r[next], p.r[(i + 2) % 3]);
    } else if (count == 2) {
        const int k = !usable[0] ? 0 : !usable[1] ? 1 : 2;
        cross(p.r[(k + 1) % 3], p.r[(k + 2) % 3], p.r[k]);
    }
    // Along its direction: Gram-Schmidt's length for a usable column.
    for (int j = 0; j < 3; ++j) {
        p.s[j] = dot(p.r[j], col[j]);
    }
    double r12[3];
    cross(p.r[1], p.r[2], r12);
    if (dot(p.r[0], r12) < 0.0) { // a mirror: the rotation stays proper, the scale flips
        for (int i = 0; i < 3; ++i) {
            p.r[2][i] = -p.r[2][i];
        }
        p.s[2] = -p.s[2];
    }
    return p;
}

// Through the setters: a loaded model's nodes are not watched (knot.h).
void place(Knot &node, const Placement &p) {
    double t[16];
    double r[16];
    double s[16];
    std::copy(std::as_const(node).getTranslation(), std::as_const(node).getTranslation() + 16, t);
    std::copy(std::as_const(node).getRotation(), std::as_const(node).getRotation() + 16, r);
    std::copy(std::as_const(node).getScale(), std::as_const(node).getScale() + 16, s);
    for (std::size_t i = 0; i < 3; ++i) {
        t[12 + i] = p.t[i];
        s[5 * i] = p.s[i];
        for (std::size_t j = 0; j < 3; ++j) {
            r[4 * j + i] = p.r[j][i];
        }
    }
    node.setTranslation(t);
    node.setRotation(r);
    node.setScale(s);
}

Matrix multiply(const Matrix &a, const double *b) {
    Matrix out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum += a[4 * k + r] * b[4 * c + k];
            }
            out[4 * c + r] = sum;
        }
    }
    return out;
}

Matrix identity() {
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

bool finite(const aiMatrix4x4 &m) {
    for (unsigned i = 0; i < 4; ++i) {
        for (unsigned j = 0; j < 4; ++j) {
            if (!std::isfinite(m[i][j])) {
                return false;
            }
        }
    }
    return true;
}

// The file's nodes depth first, root first, each checked; on failure the
// reason. The structure is foreign, so nothing is taken on trust: a cycle or
// a node reached twice, an absent array, a mesh number out of range.
std::string listNodes(const aiScene &scene, std::vector<Model::Visit> &order) {
    if (scene.mRootNode == nullptr) {
        return "has no node tree";
    }
    std::vector<Model::Visit> pending{{scene.mRootNode, -1, 0}};
    std::unordered_set<const aiNode *> seen;
    while (!pending.empty()) {
        const Model::Visit v = pending.back();
        pending.pop_back();
        const aiNode &n = *v.node;
        if (!seen.insert(v.node).second) {
            return "has a node tree that loops or shares a node";
        }
        if (v.depth > kMaxDepth) {
            return "has a node tree deeper than " + std::to_string(kMaxDepth) + " levels";
        }
        if (order.size() >= kMaxNodes) {
            return "has more than " + std::to_string(kMaxNodes) + " nodes";
        }
        if (!finite(n.mTransformation)) {
            return "has a node transform that is not a finite number";
        }
        if (n.mNumMeshes > 0 && n.mMeshes == nullptr) {
            return "has a node without its mesh list";
        }
        for (unsigned k = 0; k < n.mNumMeshes; ++k) {
            if (n.mMeshes[k] >= scene.mNumMeshes) {
                return "has a node naming mesh " + std::to_string(n.mMeshes[k]) + " of " +
                       std::to_string(scene.mNumMeshes);
            }
        }
        if (n.mNumChildren > 0 && n.mChildren == nullptr) {
            return "has a node without its child list";
        }
        const int self = static_cast<int>(order.size());
        order.push_back(v);
        for (unsigned k = n.mNumChildren; k-- > 0;) {
            if (n.mChildren[k] == nullptr) {
                return "has a null node";
            }
            pending.push_back({n.mChildren[k], self, v.depth + 1});
        }
    }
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
    if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0) {
        error = "holds no complete scene, only parts such as cameras, lights or animation";
        return nullptr;
    }
    if (scene->mNumMeshes > 0 && scene->mMeshes == nullptr) {
        error = "has no mesh array";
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

// Everything of a load that needs no OpenGL: the file read, its meshes
// converted, its nodes listed, each checked. The trial runs it first in a
// child process, the load for real after.
std::string readChecked(Assimp::Importer &importer, const std::string &path,
                        read_guard::Allowance &allowance,
                        std::vector<std::unique_ptr<Mesh>> &meshes,
                        std::vector<Model::Visit> &order) {
    std::string error;
    const aiScene *scene = readScene(importer, path, allowance, error);
    if (scene == nullptr) {
        return error;
    }
    error = convertMeshes(*scene, meshes);
    if (error.empty()) {
        error = listNodes(*scene, order);
    }
    return error;
}

} // namespace

Model::Model()
    : importer(std::make_unique<Assimp::Importer>()), deepest(0),
      scaleApplied(1.0), centreRemoved{0.0, 0.0, 0.0} {}

Model::~Model() = default;

std::unique_ptr<Model> Model::load(const std::string &path, std::string &error) {
    error = model_input::fileProblem(path);
    if (!error.empty()) {
        return nullptr;
    }
    const read_guard::Limits limits = read_guard::defaults();
    error = read_guard::trial(limits, [&](read_guard::Allowance &allowance) {
        // The child leaves with _exit: what it read is never taken down,
        // which for a deep tree would be one more recursion per level.
        auto importer = std::make_unique<Assimp::Importer>();
        std::vector<std::unique_ptr<Mesh>> meshes;
        std::vector<Visit> order;
        std::string why = readChecked(*importer, path, allowance, meshes, order);
        static_cast<void>(importer.release());
        return why;
    });
    if (!error.empty()) {
        return nullptr;
    }
    std::unique_ptr<Model> model(new Model());
    model->source = path;
    std::vector<Visit> order;
    error = read_guard::onOwnStack(limits, [&](read_guard::Allowance &allowance) {
        return readChecked(*model->importer, path, allowance, model->meshes, order);
    });
    if (!error.empty()) {
        return nullptr;
    }
    model->buildTree(order);
    error = model->frame();
    if (!error.empty()) {
        return nullptr;
    }
    return model;
}

void Model::buildTree(const std::vector<Visit> &order) {
    tree.reserve(order.size());
    for (const Visit &v : order) {
        const aiNode &n = *v.node;
        std::vector<const Mesh *> drawn;
        for (unsigned k = 0; k < n.mNumMeshes; ++k) {
            if (const Mesh *m = meshes[n.mMeshes[k]].get()) {
                drawn.push_back(m);
            }
        }
        ModelNode node{nameOf(n.mName),
                       v.parent,
                       v.depth,
                       std::make_unique<SGTransform>(),
                       std::make_unique<MeshNode>(std::move(drawn)),
                       &n};
        Knot *holder = &framing;
        if (node.parent >= 0) {
            holder = tree[node.parent].geometry.get();
        }
        holder->addChild(node.placing.get());
        node.placing->addChild(node.geometry.get());
        place(*node.placing, decompose(n.mTransformation));
        deepest = std::max(deepest, node.depth);
        tree.push_back(std::move(node));
    }
}

// The box of the corners of every drawn mesh's box, as placed by the tree,
// in the frame above the model's root.
void Model::bounds(double low[3], double high[3]) const {
    std::vector<Matrix> world(tree.size());
    for (int k = 0; k < 3; ++k) {
        low[k] = HUGE_VAL;
        high[k] = -HUGE_VAL;
    }
    for (std::size_t i = 0; i < tree.size(); ++i) {
        double local[16];
        localMatrix(i, local);
        world[i] = multiply(tree[i].parent < 0 ? identity() : world[tree[i].parent], local);
        std::array<float, 3> lo{};
        std::array<float, 3> hi{};
        if (!tree[i].geometry->box(lo, hi)) {
            continue;
        }
        const Matrix &w = world[i];
        for (int k = 0; k < 8; ++k) {
            const double p[3] = {(k & 1) != 0 ? hi[0] : lo[0], (k & 2) != 0 ? hi[1] : lo[1],
                                 (k & 4) != 0 ? hi[2] : lo[2]};
            for (int r = 0; r < 3; ++r) {
                const double q = w[r] * p[0] + w[4 + r] * p[1] + w[8 + r] * p[2] + w[12 + r];
                low[r] = std::min(low[r], q);
                high[r] = std::max(high[r], q);
            }
        }
    }
}

// Centred on the origin, largest extent kFramedSize. The scale goes into
// the vertices and the translations rather than onto a node above the
// root, so that the model's frames are in the host's units and a key step
// moves a part by the same visible amount whatever the file's units. Turns
// and scales are unchanged by a uniform scale.
std::string Model::frame() {
    double low[3];
    double high[3];
    bounds(low, high);
    double extent = 0.0;
    for (int k = 0; k < 3; ++k) {
        centreRemoved[k] = 0.5 * (low[k] + high[k]);
        extent = std::max(extent, high[k] - low[k]);
    }
    const double scale = kFramedSize / extent;
    if (!(extent > 0.0) || !std::isfinite(scale) || !std::isfinite(extent)) {
        return "has no extent that can be framed";
    }
    scaleApplied = scale;
    // A node's own scale may shrink what its mesh holds so far that the
    // framing scale takes the vertices past float range: then every mesh
    // counts in one power-of-two unit, which the meshes draw as a scale.
    double largest = 0.0;
    for (const std::unique_ptr<Mesh> &m : meshes) {
        for (int k = 0; m && k < 3; ++k) {
            largest =
                std::max({largest, std::fabs(double{m->low[k]}), std::fabs(double{m->high[k]})});
        }
    }
    const int excess =
        largest * scale > kFloatRoom ? std::ilogb(largest * scale / kFloatRoom) + 1 : 0;
    const double unit = std::ldexp(1.0, excess);
    const double toUnits = scale / unit;
    for (const std::unique_ptr<Mesh> &m : meshes) {
        if (m) {
            m->unit = unit;
            for (GLfloat &v : m->positions) {
                v = static_cast<GLfloat>(v * toUnits);
            }
            for (int k = 0; k < 3; ++k) {
                m->low[k] = static_cast<float>(m->low[k] * toUnits);
                m->high[k] = static_cast<float>(m->high[k] * toUnits);
            }
        }
    }
    for (ModelNode &n : tree) {
        double t[16];
        const double *held = std::as_const(*n.placing).getTranslation();
        std::copy(held, held + 16, t);
        for (int k = 0; k < 3; ++k) {
            t[12 + k] *= scale;
        }
        n.placing->setTranslation(t);
    }
    double t[16];
    const double *held = std::as_const(framing).getTranslation();
    std::copy(held, held + 16, t);
    for (int k = 0; k < 3; ++k) {
        t[12 + k] = -scale * centreRemoved[k];
    }
    framing.setTranslation(t);
    return {};
}

Knot &Model::top() {
    return framing;
}

const aiScene *Model::scene() const {
    return importer->GetScene();
}

void Model::localMatrix(std::size_t index, double out[16]) const {
    const SGTransform &k = *tree.at(index).placing;
    Matrix m = multiply(multiply(identity(), k.getTranslation()), k.getRotation());
    m = multiply(m, k.getScale());
    for (int i = 12; i < 15; ++i) {
        m[i] /= scaleApplied; // back to the file's units
    }
    std::copy(m.begin(), m.end(), out);
}

void Model::printNodeTable(std::ostream &out) const {
    const std::ios_base::fmtflags flags = out.flags();
    const std::streamsize precision = out.precision(9);
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const ModelNode &n = tree[i];
        double m[16];
        localMatrix(i, m);
        out << n.placing->getID() << ' ' << (n.parent < 0 ? -1 : tree[n.parent].placing->getID());
        for (const double v : m) {
            out << ' ' << (v == 0.0 ? 0.0 : v); // no "-0"
        }
        std::string name = n.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        out << ' ' << name << '\n';
    }
    out.flush();
    out.precision(precision);
    out.flags(flags);
}
