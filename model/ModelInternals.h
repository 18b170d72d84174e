// SPDX-License-Identifier: MIT
// ModelInternals: what the model loader and the model save share and a host
// never sees: the scene the loader returned, which node of it each model node
// mirrors, and the checks of what the loader returns (defined in
// ModelInput.cpp, beside the checks of the files it reads). Not installed.
#pragma once

#include <cstddef>
#include <vector>

#include <scenepick/Model.h>

struct aiNode;
struct aiScene;

namespace scenepick {

// A node of the file's tree as the check found it.
struct Model::Visit {
    const aiNode *node; // Owned by the loaded scene.
    int parent;         // Index in the order of the check; -1 for the root.
    int depth;          // 0 for the root.
};

struct ModelInternals {
    using Visit = Model::Visit;

    // The scene as the loader returned it, after triangulation; owned by the
    // model. Its meshes and node transforms are the file's own, unscaled:
    // what is drawn are copies. A writer puts localMatrix() into each node's
    // source transform and writes this scene.
    static const aiScene *scene(const Model &model);

    // The node of scene() that model.nodes()[index] mirrors.
    static const aiNode *source(const Model &model, std::size_t index) {
        return model.sources.at(index);
    }

    // Model::load with the file read in this process, unguarded: what the
    // benches weigh the helper's read against.
    static scenepick::Made<Model> loadInProcess(const std::string &path,
                                                const Model::LoadOptions &options);

    // What is wrong with a scene the loader returned, before its meshes or
    // nodes are read: only parts such as cameras, or no mesh array.
    static scenepick::Problem sceneProblem(const aiScene &scene);

    // The file's nodes depth first, root first, each checked, into order;
    // else the reason. The structure is foreign, so nothing is taken on
    // trust: a cycle or a node reached twice, an absent array, a mesh number
    // out of range, a transform that is not finite, a tree past the limits.
    static scenepick::Problem listNodes(const aiScene &scene, std::vector<Visit> &order);
};

} // namespace scenepick
