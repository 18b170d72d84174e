#include <scenepick/Model.h>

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
#include "ModelInternals.h"
#include "ReadGuard.h"
#include <scenepick/Matrix.h>
#include <scenepick/Printable.h>

namespace scenepick {

namespace {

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

// Largest framed coordinate a mesh holds in its arrays, far inside float
// range so that the walk's matrices cannot take it out.
constexpr double kFloatRoom = 0x1p100;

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

// A file's node matrix (assimp's, row-major) in the library's column-major form.
Matrix columnMajor(const aiMatrix4x4 &m) {
    Matrix out;
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned col = 0; col < 4; ++col) {
            out[4 * col + row] = m[row][col];
        }
    }
    return out;
}

// Through the setters: a loaded model's nodes are not watched (knot.h).
void place(Knot &node, const Decomposition &p) {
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
    if (const Problem p = ModelInternals::sceneProblem(*scene)) {
        error = p.reason();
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
Problem readChecked(Assimp::Importer &importer, const std::string &path,
                    read_guard::Allowance &allowance, std::vector<std::unique_ptr<Mesh>> &meshes,
                    std::vector<ModelInternals::Visit> &order) {
    std::string error;
    const aiScene *scene = readScene(importer, path, allowance, error);
    if (scene == nullptr) {
        return Problem(error);
    }
    if (Problem p{convertMeshes(*scene, meshes)}) {
        return p;
    }
    return ModelInternals::listNodes(*scene, order);
}

} // namespace

Model::Model()
    : importer(std::make_unique<Assimp::Importer>()), deepest(0),
      scaleApplied(1.0), centreRemoved{0.0, 0.0, 0.0} {}

Model::~Model() = default;

std::unique_ptr<Model> Model::load(const std::string &path, std::string &error) {
    Made<Model> made = load(path);
    error = made.problem.reason();
    return std::move(made.value);
}

Made<Model> Model::load(const std::string &path) {
    return load(path, LoadOptions());
}

Made<Model> Model::load(const std::string &path, const LoadOptions &options) {
    if (Problem p = model_input::fileProblem(path)) {
        return {nullptr, std::move(p)};
    }
    const read_guard::Limits limits = read_guard::defaults();
    Problem problem = read_guard::trial(limits, [&](read_guard::Allowance &allowance) {
        // The child leaves with _exit: what it read is never taken down,
        // which for a deep tree would be one more recursion per level.
        auto importer = std::make_unique<Assimp::Importer>();
        std::vector<std::unique_ptr<Mesh>> meshes;
        std::vector<Visit> order;
        Problem why = readChecked(*importer, path, allowance, meshes, order);
        static_cast<void>(importer.release());
        return why;
    });
    if (problem) {
        return {nullptr, std::move(problem)};
    }
    std::unique_ptr<Model> model(new Model());
    model->source = path;
    std::vector<Visit> order;
    problem = read_guard::onOwnStack(limits, [&](read_guard::Allowance &allowance) {
        return readChecked(*model->importer, path, allowance, model->meshes, order);
    });
    if (problem) {
        return {nullptr, std::move(problem)};
    }
    model->buildTree(order);
    problem = model->frame(options.framedSize);
    if (problem) {
        return {nullptr, std::move(problem)};
    }
    return {std::move(model), Problem()};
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
        ModelNode node{nameOf(n.mName), v.parent, v.depth, std::make_unique<SGTransform>(),
                       std::make_unique<MeshNode>(std::move(drawn))};
        sources.push_back(&n);
        Knot *holder = &framing;
        if (node.parent >= 0) {
            holder = tree[node.parent].geometry.get();
        }
        holder->addChild(node.placing.get());
        node.placing->addChild(node.geometry.get());
        place(*node.placing, columnMajor(n.mTransformation).decompose());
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
        Matrix local;
        localMatrix(i, local.data());
        world[i] = (tree[i].parent < 0 ? Matrix::identity() : world[tree[i].parent]) * local;
        std::array<float, 3> lo{};
        std::array<float, 3> hi{};
        if (!tree[i].geometry->box(lo, hi)) {
            continue;
        }
        const Matrix &w = world[i];
        for (int k = 0; k < 8; ++k) {
            const double p[3] = {(k & 1) != 0 ? hi[0] : lo[0], (k & 2) != 0 ? hi[1] : lo[1],
                                 (k & 4) != 0 ? hi[2] : lo[2]};
            double q[3];
            w.transformPoint(p, q);
            for (int r = 0; r < 3; ++r) {
                low[r] = std::min(low[r], q[r]);
                high[r] = std::max(high[r], q[r]);
            }
        }
    }
}

// Centred on the origin, largest extent framedSize. The scale goes into
// the vertices and the translations rather than onto a node above the
// root, so that the model's frames are in the host's units and a key step
// moves a part by the same visible amount whatever the file's units. Turns
// and scales are unchanged by a uniform scale.
Problem Model::frame(double framedSize) {
    double low[3];
    double high[3];
    bounds(low, high);
    double extent = 0.0;
    for (int k = 0; k < 3; ++k) {
        centreRemoved[k] = 0.5 * (low[k] + high[k]);
        extent = std::max(extent, high[k] - low[k]);
    }
    const double scale = framedSize / extent;
    if (!(extent > 0.0) || !std::isfinite(scale) || !std::isfinite(extent)) {
        return Problem("has no extent that can be framed");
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
            m->splitIntoPieces();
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

const aiScene *ModelInternals::scene(const Model &model) {
    return model.importer->GetScene();
}

void Model::localMatrix(std::size_t index, double out[16]) const {
    const SGTransform &k = *tree.at(index).placing;
    Matrix m = Matrix::identity() * Matrix::load(k.getTranslation()) *
               Matrix::load(k.getRotation()) * Matrix::load(k.getScale());
    for (std::size_t i = 12; i < 15; ++i) {
        m[i] /= scaleApplied; // back to the file's units
    }
    m.store(out);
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
        out << ' ' << printable(n.name) << '\n';
    }
    out.flush();
    out.precision(precision);
    out.flags(flags);
}

} // namespace scenepick
