// SPDX-License-Identifier: MIT
// GeometryPick: the pick of Selection::PickMethod::Geometry. It walks a tree
// on the processor as the drawing walk (Knot::traversal) walks it in
// selection mode: the same order, the same names on a name stack of
// kNameStackDepth levels with the walk's headroom and its fallback past it,
// translation x rotation x scale, the depth limit. Each node's shapes
// (Knot::pickShapes, or its bounds() box where it gives none) are clipped
// against the pick volume, and the hit records come out as selection mode
// writes them: a record at each change of the name stack after a hit, with
// the least and greatest window depth of what of each primitive lies inside
// the volume, scaled as OpenGL scales them. It makes no OpenGL call.
//
// What an override of traversal draws besides its shapes, or in another
// order, or under matrices of its own, the walk cannot see: a node whose
// pickShapes and bounds() give nothing is never hit.
//
// It keeps a flat copy of the tree (each node that gives shapes, in walk
// order, with its matrix from the root, its names and a box) and a hierarchy
// of boxes over it, rebuilt at the first pick after anything in the tree
// changed (Knot::treeSerial); each mesh keeps its own hierarchy (PickMesh).
// A GeometryPick owns its copy; the tree stays the host's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <scenepick/knot.h>

namespace scenepick {

struct GeometryCopy; // GeometryPick.cpp

// A hit record as selection mode writes it into its buffer.
struct PickRecord {
    std::vector<std::uint32_t> names; // Outermost first.
    std::uint32_t zmin;               // Window depth 0..1 scaled to 0..2^32 - 1.
    std::uint32_t zmax;
};

// The pick volume: the region width x height pixels about the window pixel
// (x, y), y growing downward as GLUT counts it, through the projection and
// the viewport, from the view (the root's frame to the eye's).
struct PickRegion {
    int x = 0;
    int y = 0;
    double width = 1.0;
    double height = 1.0;
    const double *projection = nullptr; // 16 column-major values.
    const double *view = nullptr;       // 16 column-major values; null for the identity.
    int viewport[4] = {0, 0, 1, 1};     // x, y, width, height as glViewport takes them.
};

// The record a press would choose, with the nearest point hit in it.
struct PickPoint {
    std::vector<std::uint32_t> names; // Outermost first.
    std::uint32_t zmin = 0;
    double depth = 1.0;                // Window depth of the point, 0 near to 1 far.
    double point[3] = {0, 0, 0};       // In the root's frame.
    double holderPoint[3] = {0, 0, 0}; // In the frame the innermost name's node draws in.
    bool hasNormal = false;            // The point lies on a triangle.
    double normal[3] = {0, 0, 0};      // Its unit normal, root's frame.
};

class GeometryPick {
public:
    // The deepest name stack the walk assumes, as OpenGL's selection mode
    // implementations give it (Mesa's limit).
    static constexpr int kNameStackDepth = 64;

    GeometryPick();
    ~GeometryPick();
    GeometryPick(const GeometryPick &) = delete;
    GeometryPick &operator=(const GeometryPick &) = delete;

    // Every record, in the order selection mode writes them.
    std::vector<PickRecord> records(const Knot &root, const PickRegion &region);

    // The record with names that is nearest (the earlier of equal depths),
    // found front to back: only what may lie nearer than the best found so
    // far is searched. None when nothing named is hit.
    std::optional<PickPoint> nearest(const Knot &root, const PickRegion &region);

    // Builds the flat copy and every mesh's hierarchy now rather than at the
    // next pick.
    void prepare(const Knot &root);

private:
    std::unique_ptr<GeometryCopy> copy; // The flat copy of the last tree picked; owned.
    const GeometryCopy &upToDate(const Knot &root);
};

} // namespace scenepick
