// SPDX-License-Identifier: MIT
#include "engine_grid.h"

#include <cstdint>

#include "bench_scene.h"
#include <scenepick/MeshNode.h>
#include <scenepick/scenepick_gl.h>

using namespace scenepick; // the host layer

namespace bench {

EngineGrid::EngineGrid(const std::string &path, int side, std::string &error) {
    // The loader frames each copy to Model::kFramedSize about the origin; a
    // cell of the view is 2 / side wide, and a small margin keeps the copies
    // apart so that the gaps between them stay gaps.
    const double cell = 2.0 / side;
    const double scale = 0.95 * cell / Model::kFramedSize;
    // Every copy is read before any is hung under the root, so that a file
    // that fails leaves nothing half built to be drawn.
    std::vector<std::unique_ptr<Model>> loaded;
    for (int k = 0; k < side * side; ++k) {
        loaded.push_back(Model::load(path, error));
        if (!loaded.back()) {
            return;
        }
    }
    for (int k = 0; k < side * side; ++k) {
        Model &model = *loaded[static_cast<std::size_t>(k)];
        auto holder = std::make_unique<SGTransform>();
        double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        t[12] = -1.0 + (k % side + 0.5) * cell;
        t[13] = -1.0 + (k / side + 0.5) * cell;
        holder->setTranslation(t);
        double s[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        s[0] = s[5] = s[10] = scale;
        holder->setScale(s);
        holder->addChild(&model.top());
        root.addChild(holder.get());

        std::vector<std::vector<int>> children(model.nodes().size());
        for (std::size_t i = 0; i < model.nodes().size(); ++i) {
            const int parent = model.nodes()[i].parent;
            if (parent >= 0) {
                children[static_cast<std::size_t>(parent)].push_back(static_cast<int>(i));
            }
        }
        below.push_back(std::move(children));
        cells.push_back(std::move(holder));
    }
    models = std::move(loaded);
}

void EngineGrid::drawIds() {
    glMatrixMode(GL_MODELVIEW);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (std::size_t k = 0; k < models.size(); ++k) {
        // The walk's nesting: each parent's matrices around its children.
        glPushMatrix();
        multiply(root);
        multiply(*cells[k]);
        multiply(models[k]->top());
        if (!models[k]->nodes().empty()) {
            drawIds(k, 0);
        }
        glPopMatrix();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

void EngineGrid::drawIds(std::size_t copy, std::size_t node) {
    const ModelNode &n = models[copy]->nodes()[node];
    glPushMatrix();
    multiply(*n.placing);
    const auto v = static_cast<std::uint32_t>(n.placing->getID() - root.getID()) + 1u;
    for (const Mesh *mesh : n.geometry->meshes()) {
        glColor3ub(static_cast<GLubyte>(v & 0xFFu), static_cast<GLubyte>((v >> 8) & 0xFFu),
                   static_cast<GLubyte>((v >> 16) & 0xFFu));
        glVertexPointer(3, GL_FLOAT, 0, mesh->positions.data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh->indices.size()), GL_UNSIGNED_INT,
                       mesh->indices.data());
    }
    multiply(*n.geometry);
    for (int child : below[copy][node]) {
        drawIds(copy, static_cast<std::size_t>(child));
    }
    glPopMatrix();
}

} // namespace bench
