// SPDX-License-Identifier: MIT
// Model: a 3D model file read through the Open Asset Import Library and
// turned into Knot nodes that mirror the file's own node tree, so that a
// pick on a part reports the path of model nodes from the root down to it.
// The Model owns every node it makes, the meshes they draw and the loaded
// scene; the host hangs top() under its own root and keeps the Model alive
// for as long as that root is drawn.
//
// Each model node N becomes a transform holding N's translation, rotation
// and scale (shear dropped) and, under it, a MeshNode drawing N's meshes;
// the transforms of N's children hang under that MeshNode. The walk names a
// geometry child with its holder's identity, so every model level puts one
// transform's identity on the name stack: the chain of a pick is the model
// path, and each further click climbs one model level.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <scenepick/MeshNode.h>
#include <scenepick/Problem.h>
#include <scenepick/SGTransform.h>

struct aiNode;
struct aiScene;
namespace Assimp {
class Importer;
}

namespace scenepick {
struct ModelInternals;

// One node of the model's tree.
struct ModelNode {
    std::string name;                     // As the file names it; may be empty.
    int parent;                           // Index in Model::nodes(); -1 for the root.
    int depth;                            // Levels below the root; 0 for the root.
    std::unique_ptr<SGTransform> placing; // Its transform, the identity a pick reports.
    std::unique_ptr<MeshNode> geometry;   // Its meshes; holds its children's transforms.
};

class Model {
public:
    // How a file is turned into nodes. A new option is a new field here, so
    // no call changes.
    struct LoadOptions {
        double framedSize = kFramedSize; // Largest extent of the framed model, host units.
    };

    // Reads path. On failure makes nothing and the problem is one line that
    // says what is wrong with the file; nothing of it is kept. The file is
    // read once, in the model helper process under limits (ReadGuard.h), so
    // that a hostile file ends there, and its scene handed over; docs/demo.md
    // states the bounds, docs/guide.md where the helper is found.
    static scenepick::Made<Model> load(const std::string &path);
    static scenepick::Made<Model> load(const std::string &path, const LoadOptions &options);
    // The same with the default options, the reason in error, null on failure.
    static std::unique_ptr<Model> load(const std::string &path, std::string &error);

    ~Model();
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    // The node to hang under the host's root: it centres the model on the
    // origin and holds the model's root transform.
    Knot &top();

    // Depth first, root first; a node's parent comes before it.
    const std::vector<ModelNode> &nodes() const { return tree; }
    // Levels below the root of the deepest node.
    int depth() const { return deepest; }

    // The node's local transform as it stands now, translation x rotation x
    // scale, column-major, in the file's own units and frame.
    void localMatrix(std::size_t index, double out[16]) const;

    // One line per node, depth first, root first: identity, parent's
    // identity (-1 for the root), the 16 values of localMatrix and the name
    // as printable() shows it (escaped, so that a name is one line and
    // sends the terminal nothing).
    void printNodeTable(std::ostream &out) const;

    // What framing did: the model is drawn scaled by framingScale() about
    // framingCentre() (a point of the file's root frame), which lands at the
    // origin, so that its largest extent is the options' framedSize. The scale is held
    // in the meshes' vertices and in every node's translation, so that the
    // model's frames are in the host's units; undo it by dividing both.
    double framingScale() const { return scaleApplied; }
    const double *framingCentre() const { return centreRemoved; }

    // Writes the model as it is posed now to path, in the format its
    // extension names among the loader's exporters: the file's own node
    // tree, names, meshes and materials, each node's transform its
    // localMatrix. Nothing reaches path unless the whole write succeeds, so
    // a failed save leaves an earlier file there as it was; the problem is
    // one line that says what is wrong. What the format forbids is mended on
    // the way (see docs/demo.md, "What a save mends"); repaired, when given,
    // gets one line for each such mend. The writer runs in the model helper
    // process, so that a writer that crashes fails the save and nothing else.
    // Defined in ModelSave.cpp.
    scenepick::Problem save(const std::string &path,
                            std::vector<std::string> *repaired = nullptr) const;
    // The same, false with the reason in error on failure.
    bool save(const std::string &path, std::string &error) const;
    bool save(const std::string &path, std::string &error,
              std::vector<std::string> &repaired) const;

    // The file the model was read from, as load() was given it; a save
    // finds the images the model names beside it.
    const std::string &sourceFile() const { return source; }

    // Largest extent of the framed model, in the host's units.
    static constexpr double kFramedSize = 3.0;

private:
    friend struct ModelInternals; // The loader's scene, for the save (ModelInternals.h).
    struct Visit;                 // A node of the file as the load's check lists it.

    Model();
    static scenepick::Made<Model> loadWith(const std::string &path, const LoadOptions &options,
                                           bool guarded);
    void buildTree(const std::vector<Visit> &order);
    void bounds(double low[3], double high[3]) const;
    scenepick::Problem frame(double framedSize);

    std::unique_ptr<Assimp::Importer> importer; // Owns the scene a read in process loaded.
    std::unique_ptr<aiScene> handed;            // Or the scene the helper handed over.
    std::string source;                         // Path the model was read from.
    std::vector<std::unique_ptr<Mesh>> meshes;  // By the scene's mesh number; null if undrawable.
    SGTransform framing;                        // Moves the model's centre to the origin.
    std::vector<ModelNode> tree;                // The model's nodes, depth first.
    std::vector<const aiNode *> sources;        // Each node's node of the loaded scene.
    int deepest;                                // Depth of the deepest node.
    double scaleApplied;                        // Framing scale.
    double centreRemoved[3];                    // Model centre framing moved to the origin.
};

} // namespace scenepick
