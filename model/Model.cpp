// SPDX-License-Identifier: MIT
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
#include "ModelRead.h"
#include <scenepick/Matrix.h>
#include <scenepick/Printable.h>

namespace scenepick {

namespace {

// Largest framed coordinate a mesh holds in its arrays, far inside float
// range so that the walk's matrices cannot take it out.
constexpr double kFloatRoom = 0x1p100;

std::string nameOf(const aiString &s) {
    const std::size_t length = std::min<std::size_t>(s.length, MAXLEN - 1);
    return std::string(s.data, length);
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
    return loadWith(path, options, true);
}

Made<Model> ModelInternals::loadInProcess(const std::string &path,
                                          const Model::LoadOptions &options) {
    return Model::loadWith(path, options, false);
}

// Guarded, the helper reads the file under limits and hands its scene over,
// which the host checks again as it converts it; else the host reads the
// file itself. Either read runs on a stack of the helper's size.
Made<Model> Model::loadWith(const std::string &path, const LoadOptions &options, bool guarded) {
    if (Problem p = model_input::fileProblem(path)) {
        return {nullptr, std::move(p)};
    }
    const read_guard::Limits limits = read_guard::defaults();
    read_guard::HandedOver handedOver;
    if (guarded) {
        if (Problem problem = read_guard::trial(limits, path, handedOver)) {
            return {nullptr, std::move(problem)};
        }
    }
    std::unique_ptr<Model> model(new Model());
    model->source = path;
    std::vector<Visit> order;
    Problem problem = read_guard::onOwnStack(limits, [&](read_guard::Allowance &allowance) {
        if (!guarded) {
            return model_read::readChecked(*model->importer, path, allowance, model->meshes, order);
        }
        std::string why;
        model->handed = model_read::takeOver(handedOver.data(), handedOver.size(), why);
        handedOver.reset();
        return !model->handed ? Problem(why)
                              : model_read::checkScene(*model->handed, model->meshes, order);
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
    return model.handed ? model.handed.get() : model.importer->GetScene();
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
