// SPDX-License-Identifier: MIT
// MeshNode: the geometry of one model node. It draws the triangle meshes the
// node uses, each in its material's colour, with OpenGL 1.x vertex arrays,
// then walks its children. The meshes belong to the Model that read them; a
// mesh that several nodes use is stored once and drawn by each.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <scenepick/Geometry.h>
#include <scenepick/scenepick_gl.h>

namespace scenepick {

// A piece of a mesh for picks: triangles that lie near each other, with
// their own copy of the vertices they use and the box of those, so that a
// culling pick draws only the pieces that meet the pick volume. What lies
// wholly outside the volume gives no hit, so the hit is the whole mesh's.
struct MeshPiece {
    Box box;                        // Holds the piece's vertices, in the mesh's units.
    std::vector<GLfloat> positions; // x, y, z of the piece's vertices.
    std::vector<GLuint> indices;    // Three numbers into positions per triangle, winding kept.
};

// One triangle mesh, checked and ready to draw: every index names a vertex
// of the arrays, every value is finite.
struct Mesh {
    std::vector<GLfloat> positions; // x, y, z of each vertex.
    std::vector<GLfloat> normals;   // Unit normal of each vertex, same order.
    std::vector<GLuint> indices;    // Three vertex numbers per triangle.
    Colour colour;                  // Diffuse colour of the material, lit.
    std::array<float, 3> low;       // Smallest x, y, z of the positions.
    std::array<float, 3> high;      // Largest x, y, z of the positions.
    // The length the positions, low and high count in, drawn as a scale:
    // 1, or the power of two that keeps them within float range when the
    // framing scale would take them past it.
    double unit = 1.0;
    // The mesh cut into pieces of nearby triangles, for picks; empty for a
    // mesh of few triangles or one whose unit is not 1. Made by
    // splitIntoPieces() once the positions are final.
    std::vector<MeshPiece> pieces;
    // The mesh for the geometry pick: the same positions and triangles,
    // with its hierarchy of boxes; made at the first pick that meets a node
    // drawing it and shared by all of them.
    mutable std::shared_ptr<const PickMesh> pick;

    // Cuts the mesh into pieces of at most kPieceTriangles triangles, in the
    // order of their centres along a space-filling curve.
    void splitIntoPieces();
    static constexpr std::size_t kPieceTriangles = 256;
};

class MeshNode : public SGGeometry {
public:
    // meshes: what this node draws, in order; owned by the caller, who
    // keeps them alive as long as the node. May be empty.
    explicit MeshNode(std::vector<const Mesh *> meshes);

    // Draws the meshes, then, inside an outlined subtree, a pure white box
    // around them, then the children.
    int traversal(int s) override;

    // The box that holds every vertex it draws, in its meshes' units (the
    // node's drawing frame when their unit is 1); false when it draws
    // nothing.
    bool box(std::array<float, 3> &low, std::array<float, 3> &high) const;

    // The same box, for pick culling; Box::nothing() when the node draws no
    // mesh; none when the box is too large for floats in this frame (a mesh
    // whose unit is not 1), so that the node is never culled.
    std::optional<Box> bounds() const override;

    // Its meshes, as drawn (each under its unit).
    void pickShapes(PickShapes &out) const override;

    const std::vector<const Mesh *> &meshes() const { return drawn; }

private:
    void drawShape() const override;
    bool drawnInPieces(const Mesh &m) const;
    void drawOutline() const;

    std::vector<const Mesh *> drawn; // Meshes to draw; owned by the Model.
};

} // namespace scenepick
