// SPDX-License-Identifier: MIT
// The benchmark's scene and its floor. BenchScene builds N flat quads, each
// held by its own transform, spread over the view [-1, 1] x [-1, 1], under
// grouping transforms below one root: two levels of bands and tiles, or a
// quadtree; it owns every node it builds. FlatWalk is the floor a scene's
// walk is measured against: the same OpenGL calls from a flat loop over
// copied arrays, with no scene graph.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <scenepick/Camera.h>
#include <scenepick/Geometry.h>
#include <scenepick/NodeArena.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>

namespace bench {

constexpr int kWindowSize = 512;    // Square window, pixels.
constexpr int kHoldersPerTile = 10; // Transforms under one tile group.
constexpr int kTilesPerBand = 10;   // Tile groups under one band group.

// The colour that stands for a node whose identity lies `offset` past the
// scene's first identity; offset + 1, so that black is the background.
// Offsets stay below 2^24 - 1 for any scene this program builds.
scenepick::Colour encodeIdColour(int offset);
// The offset that a read-back RGB pixel encodes, or -1 for the background.
int decodeIdColour(const unsigned char *rgb);

// Multiplies the current matrix by node's translation, rotation and scale,
// in the order the walk applies them: the colour-ID passes nest as it does.
void multiply(const Knot &node);

// How the holders are grouped: kHoldersPerTile under a tile, kTilesPerBand
// tiles under a band, the bands under the root, in grid order (so a band
// is a strip of a row); or a quadtree over the grid, each group holding the
// up to four quarters of its square.
enum class Layout { Bands, Quadtree };

// The colour-ID pick most programs use instead of selection mode: drawIds
// draws every pickable part in the colour encoding its offset (from the
// identity model-view), unlit, flat and undithered so the bytes survive,
// into the back buffer with the scissor on the region `region` pixels wide
// around the mouse at (x, y); one read of the region, then the offset
// nearest the region's centre wins, -1 for none. Lighting, dithering,
// smooth shading and the bench's clear colour are put back afterwards.
int colourPick(const std::function<void()> &drawIds, int x, int y, int region);

class BenchScene {
public:
    explicit BenchScene(int holders, Layout layout = Layout::Bands);
    BenchScene(const BenchScene &) = delete;
    BenchScene &operator=(const BenchScene &) = delete;

    // The colour-ID pass of the peer technique: every holder's quad in the
    // colour that encodes its identity, under the same matrices the walk
    // applies, with no names and no state of its own.
    void drawIds();

    scenepick::SGRoot root; // Built first: its identity is the base of the id colours.
    double quadSize;        // Edge of every quad, scene units.

    // Non-owning views of what `owned` holds, in traversal order.
    std::vector<scenepick::SGTransform *> groups;  // Bands and tiles, or quadtree groups.
    std::vector<scenepick::SGTransform *> holders; // Each holds one quad.
    std::vector<scenepick::SGQuad *> quads;        // quads[k] under holders[k].
    // The children of the root and of each group, as linked; not owned.
    std::unordered_map<const Knot *, std::vector<Knot *>> kids;
    // The index in holders of each holder.
    std::unordered_map<const Knot *, std::size_t> holderIndex;

private:
    void link(Knot &parent, Knot &child);
    // A holder for grid cell h, with its quad, under parent.
    void hold(Knot &parent, int h);
    // The quadtree group of the square of `size` cells from (x, y), or a
    // holder where size is 1, under parent; nothing if no holder lies there.
    void quarter(Knot &parent, int x, int y, int size);
    // Every node but the root, made in traversal order, so that the walk
    // reads them one after another.
    scenepick::NodeArena owned;
    int count = 0;                    // Holders asked for.
    int side = 0;                     // Grid cells along each axis.
    double cell = 0.0;                // Edge of a grid cell.
    std::uint32_t seed = 0x2545F491u; // Depths of the quads.
};

class FlatWalk {
public:
    explicit FlatWalk(BenchScene &scene);
    // Only the holders whose identities are listed, each under its full
    // chain of frames and names: what a pick that met only them must make.
    FlatWalk(const BenchScene &scene, const std::vector<int> &holders);
    // Issues what scene.root.traversal(-1) issues, in the same order; without
    // shapes, the names and matrices alone, as a pick that culls every quad;
    // outlined, what traversal(root's identity) draws.
    void draw(bool shapes = true, bool outlined = false) const;

private:
    enum class Kind : std::uint8_t { Frame, Geometry, Pop, Name, PopName };
    struct Op {
        Kind kind;
        int arg; // Frame: index into frames; Geometry: into shapes; Name: the name.
    };
    struct FrameMatrices {
        double translation[16], rotation[16], scale[16];
    };
    struct Shape {
        scenepick::Colour colour;
        double size;
    };

    void frame(const Knot &node);
    void flatten(const BenchScene &scene, const Knot &node);

    std::vector<Op> ops;               // The whole walk, flattened.
    std::vector<FrameMatrices> frames; // Copies of each walked node's matrices.
    std::vector<Shape> shapes;         // What each quad draws.
};

// Draws one scene through the walk, from the identity viewing transform,
// culling what a pick cannot meet unless told not to.
class BenchCamera : public Camera {
public:
    void redraw() override;

    Knot *root = nullptr; // Scene to draw; not owned.
    bool cull = true;     // Whether a pick's draw culls (Knot::setPickCulling).
};

} // namespace bench
