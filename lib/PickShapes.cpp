// SPDX-License-Identifier: MIT
#include <scenepick/PickShapes.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "Hierarchy.h"

namespace scenepick {

namespace {

// Groups numbered boxes into a tree so that a search can skip many at once, and prepares the
// triangle data such searches use. The tree builder knows nothing of meshes: it takes boxes and
// gives back nodes and a reordered list of box numbers. A mesh trims its indices and measures its
// bounds on construction, but makes one box per triangle only in build, so there a box number is a
// triangle number. Turning a box into loose triangles is independent of the tree.
constexpr std::uint32_t kLeafSize = 4; // Boxes a leaf holds at most.

} // namespace

void buildHierarchy(const std::vector<std::array<float, 6>> &boxes,
                    std::vector<PickMesh::Node> &nodes, std::vector<std::uint32_t> &order) {
    nodes.clear();
    order.resize(boxes.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    if (boxes.empty()) {
        return;
    }
    // A first guess, not a bound: 20 boxes reserve 12 nodes but end as 15, so a later push_back
    // may move the array.
    nodes.reserve(2 * boxes.size() / kLeafSize + 2);
    // Each box's centre, doubled, side by side for the splits to compare.
    std::vector<std::array<float, 3>> centres(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            centres[i][k] = boxes[i][k] + boxes[i][k + 3];
        }
    }
    struct Pending {
        std::uint32_t node, begin, end;
    };
    // Each entry pairs a slot already present in nodes with the range [begin, end) of order it
    // covers.
    std::vector<Pending> pending{{0, 0, static_cast<std::uint32_t>(boxes.size())}};
    nodes.push_back({});
    constexpr float inf = std::numeric_limits<float>::infinity();
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        PickMesh::Node node{{inf, inf, inf}, {-inf, -inf, -inf}, p.begin, p.end - p.begin};
        float cLo[3] = {inf, inf, inf};
        float cHi[3] = {-inf, -inf, -inf};
        for (std::uint32_t i = p.begin; i < p.end; ++i) {
            const auto &b = boxes[order[i]];
            for (int k = 0; k < 3; ++k) {
                node.lo[k] = std::min(node.lo[k], b[static_cast<std::size_t>(k)]);
                node.hi[k] = std::max(node.hi[k], b[static_cast<std::size_t>(k) + 3]);
                const float c = centres[order[i]][static_cast<std::size_t>(k)];
                cLo[k] = std::min(cLo[k], c);
                cHi[k] = std::max(cHi[k], c);
            }
        }
        if (p.end - p.begin > kLeafSize) {
            int axis = 0;
            for (int k = 1; k < 3; ++k) {
                if (cHi[k] - cLo[k] > cHi[axis] - cLo[axis]) {
                    axis = k;
                }
            }
            // Halving by count shrinks the range even when all centres coincide, so the loop ends:
            // 10 boxes split into 5 and 5, then into leaves of 2 and 3.
            const std::uint32_t mid = p.begin + (p.end - p.begin) / 2;
            const auto along = static_cast<std::size_t>(axis);
            // Only this node's range is rearranged, so the ranges of other pending nodes stay
            // valid.
            std::nth_element(order.begin() + p.begin, order.begin() + mid, order.begin() + p.end,
                             [&](std::uint32_t a, std::uint32_t b) {
                                 return centres[a][along] < centres[b][along];
                             });
            const auto left = static_cast<std::uint32_t>(nodes.size());
            nodes.push_back({});
            nodes.push_back({});
            node.first = left;
            // A count of zero marks an inner node, since a leaf holds at least one box; its right
            // child is first + 1.
            node.count = 0;
            pending.push_back({left + 1, mid, p.end});
            pending.push_back({left, p.begin, mid});
        }
        // Stored by index at the end, because a reference taken before the push_backs could
        // dangle.
        nodes[p.node] = node;
    }
}

PickMesh::PickMesh(std::vector<float> positions, std::vector<std::uint32_t> indices, double unit)
    : vertexPositions(std::move(positions)), triangleIndices(std::move(indices)),
      lengthUnit(unit), bounds{} {
    // Drops an incomplete last triangle, 8 indices becoming 6, before the bounds are taken, so
    // leftover indices cannot stretch them.
    triangleIndices.resize(triangleIndices.size() / 3 * 3);
    constexpr float inf = std::numeric_limits<float>::infinity();
    // With no triangles the bounds stay inverted, lo above hi.
    bounds = {inf, inf, inf, -inf, -inf, -inf};
    for (const std::uint32_t v : triangleIndices) {
        for (std::size_t k = 0; k < 3; ++k) {
            const float x = vertexPositions[3 * std::size_t{v} + k];
            bounds[k] = std::min(bounds[k], x);
            bounds[k + 3] = std::max(bounds[k + 3], x);
        }
    }
}

void PickMesh::build() const {
    if (built()) {
        return;
    }
    std::vector<std::array<float, 6>> boxes(triangleCount());
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (std::size_t t = 0; t < boxes.size(); ++t) {
        auto &b = boxes[t];
        b = {inf, inf, inf, -inf, -inf, -inf};
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t v = triangleIndices[3 * t + c];
            for (std::size_t k = 0; k < 3; ++k) {
                const float x = vertexPositions[3 * v + k];
                b[k] = std::min(b[k], x);
                b[k + 3] = std::max(b[k + 3], x);
            }
        }
    }
    buildHierarchy(boxes, nodes, order);
}

void addBoxTriangles(const double lo[3], const double hi[3], PickShapes &out) {
    // Corner k has x from bit 0, y from bit 1, z from bit 2; two triangles a
    // face, each face the corners that share one bit.
    constexpr int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    const auto corner = [&](int k) {
        out.triangles.push_back((k & 1) != 0 ? hi[0] : lo[0]);
        out.triangles.push_back((k & 2) != 0 ? hi[1] : lo[1]);
        out.triangles.push_back((k & 4) != 0 ? hi[2] : lo[2]);
    };
    for (const auto &f : kFaces) {
        // Splits the face along its f[0] to f[2] diagonal; six faces append 36 corners, or 108
        // numbers.
        for (const int k : {f[0], f[1], f[2], f[0], f[2], f[3]}) {
            corner(k);
        }
    }
}

} // namespace scenepick
