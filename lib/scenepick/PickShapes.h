// SPDX-License-Identifier: MIT
// PickShapes: what a node draws, offered to the geometry pick (GeometryPick.h)
// through Knot::pickShapes, in the frame the node's own traversal draws in
// (the frame its parent's walk builds, where bounds() lies). PickMesh: a
// triangle mesh with the bounding volume hierarchy that the geometry pick
// searches it through, built once on first use and shared by every node
// that draws the mesh; it never depends on where a node stands, so moving
// nodes keeps it valid.
//
// PickShapes holds the meshes by shared pointer (the node and the pick both
// keep a mesh alive) and the loose triangles, line segments and points by
// value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace scenepick {

class PickMesh {
public:
    // positions: x, y, z of each vertex, in single precision as OpenGL is
    // handed them; indices: three vertex numbers per triangle, each below
    // the vertex count (the caller checks them). unit: the length the
    // positions count in, drawn as a scale (1 for none).
    PickMesh(std::vector<float> positions, std::vector<std::uint32_t> indices, double unit = 1.0);

    PickMesh(const PickMesh &) = delete;
    PickMesh &operator=(const PickMesh &) = delete;

    // One node of the hierarchy: a box in the mesh's units and either two
    // children (count 0, the first at `first`, the second right after it)
    // or `count` triangles from `first` in triangleOrder().
    struct Node {
        float lo[3];
        float hi[3];
        std::uint32_t first;
        std::uint32_t count;
    };

    // Builds the hierarchy if it is not built yet; every pick calls it.
    void build() const;
    bool built() const { return !nodes.empty() || triangleCount() == 0; }

    const std::vector<float> &positions() const { return vertexPositions; }
    const std::vector<std::uint32_t> &indices() const { return triangleIndices; }
    double unit() const { return lengthUnit; }
    std::size_t triangleCount() const { return triangleIndices.size() / 3; }
    // Valid once built; the root is node 0 (none for a mesh without
    // triangles).
    const std::vector<Node> &hierarchy() const { return nodes; }
    const std::vector<std::uint32_t> &triangleOrder() const { return order; }
    // The box of every vertex a triangle uses, in the mesh's units; lo above
    // hi for a mesh without triangles. Made with the mesh.
    const std::array<float, 6> &box() const { return bounds; }

private:
    std::vector<float> vertexPositions;
    std::vector<std::uint32_t> triangleIndices;
    double lengthUnit;
    std::array<float, 6> bounds; // box()
    // Built on first use, from a const node: the mesh is the same mesh with
    // or without them.
    mutable std::vector<Node> nodes;
    mutable std::vector<std::uint32_t> order; // Triangle numbers, leaf by leaf.
};

struct PickShapes {
    // Meshes drawn in the node's frame, each under its own unit.
    std::vector<std::shared_ptr<const PickMesh>> meshes;
    // Loose shapes in the node's frame: nine values (three corners) a
    // triangle, six a line segment, three a point.
    std::vector<double> triangles;
    std::vector<double> lines;
    std::vector<double> points;

    bool empty() const {
        return meshes.empty() && triangles.empty() && lines.empty() && points.empty();
    }
};

// The twelve triangles of the box lo..hi, added to out's loose triangles:
// how a node that gives no shapes of its own is picked.
void addBoxTriangles(const double lo[3], const double hi[3], PickShapes &out);

} // namespace scenepick
