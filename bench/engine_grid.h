// SPDX-License-Identifier: MIT
// The real-model bench scene: copies of one model file in a square grid
// that fills the bench's orthographic view of [-1, 1], each copy loaded on
// its own so that every part has an identity of its own. EngineGrid owns
// the models and the cells that place them; the root holds the cells.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <scenepick/Model.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>

namespace bench {

class EngineGrid {
public:
    // Loads path `side` x `side` times; on failure error says why and the
    // grid is empty.
    EngineGrid(const std::string &path, int side, std::string &error);
    EngineGrid(const EngineGrid &) = delete;
    EngineGrid &operator=(const EngineGrid &) = delete;

    // The colour-ID pass of the peer technique: every mesh of every copy in
    // the colour encoding the identity a pick reports for it (its node's
    // placing transform, less the root's identity), under the matrices the
    // walk applies; vertex arrays, one colour per mesh, as encodeIdColour
    // encodes it.
    void drawIds();

    scenepick::SGRoot root; // Built first: its identity is the base of the id colours.

private:
    void drawIds(std::size_t copy, std::size_t node);

    std::vector<std::unique_ptr<scenepick::Model>> models;      // One per cell.
    std::vector<std::unique_ptr<scenepick::SGTransform>> cells; // Place each copy in its cell.
    std::vector<std::vector<std::vector<int>>> below;           // Per copy, each node's children.
};

} // namespace bench
