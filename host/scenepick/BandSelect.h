// SPDX-License-Identifier: MIT
// BandSelect: the parts a rubber band or a lasso drawn in the window takes,
// a part being what a click would select: the node whose identity names a
// geometry child's drawing (the innermost name of a pick record).
//
// Visible only: the parts with at least one pixel inside the band or the
// lasso that no other part hides. The parts a through pass over the band's
// bounding rectangle finds (nothing else can show there, nor hide anything
// there) are drawn once more into the back buffer, scissored to the
// rectangle, each in a flat colour of its own with the depth test (an
// identity render through a one-colour shader, so what the nodes set for
// their own colours and lights does not matter), and the pixels inside are
// read back.
//
// Through: every part whose drawing meets the volume the band sweeps from
// the eye: one selection-mode pass with a pick matrix over the rectangle. A
// lasso's volume is the union of its triangles' (the outline cut into
// triangles by ear clipping), each one pass over the triangle's bounding
// rectangle with the triangle's three sides as clip planes; a lasso that
// crosses itself is taken row of pixels by row of pixels, even-odd, one
// pass a row's inside run.
//
// Both draw from a given root under given viewing and projection matrices,
// the pick culling of the library applying to the through passes. The back
// buffer is left holding the identity render: the caller's next display
// draws it anew. It owns its shader program (made on first use in the
// context current then, deleted with it) and its hit buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include <scenepick/scenepick_gl.h>

class Knot;

namespace scenepick {

class BandSelect {
public:
    // What to draw and how: the root the host's display walks from, the
    // viewing transform loaded before it, and the projection (16
    // column-major values each; not owned, read during the call only).
    struct View {
        Knot *root;
        const double *viewing;
        const double *projection;
    };
    // A window pixel, GLUT's: origin top left.
    struct Point {
        int x, y;
    };

    BandSelect() = default;
    ~BandSelect();
    BandSelect(const BandSelect &) = delete;
    BandSelect &operator=(const BandSelect &) = delete;

    // The rectangle's pixels run from the smaller to the larger of each pair
    // of coordinates, both included, cut to the viewport. Parts in the order
    // the walk first draws them, each once.
    std::vector<int> visibleInRect(const View &view, Point a, Point b);
    std::vector<int> throughRect(const View &view, Point a, Point b);
    // A polygon of at least three points; the pixels whose centres lie
    // inside it by the even-odd rule.
    std::vector<int> visibleInPolygon(const View &view, const std::vector<Point> &polygon);
    std::vector<int> throughPolygon(const View &view, const std::vector<Point> &polygon);

private:
    struct Rect {
        int x0, y0, x1, y1; // GL window pixels, bottom left origin, both ends included.
        bool empty() const { return x1 < x0 || y1 < y0; }
    };
    Rect cutToViewport(Point a, Point b) const;
    // The identity render into the rectangle: each pixel's index in parts,
    // from 1, 0 for none; rows bottom up.
    std::vector<std::uint32_t> identities(const View &view, const Rect &r);
    // The parts of the pixels keep(i) takes, each once.
    template <typename Keep>
    std::vector<int> partsOf(const std::vector<std::uint32_t> &pixels, Keep keep) const;
    // The innermost names of one selection pass over r, through the clip
    // planes in eye space (a, b, c, d each) when any are given.
    void pass(const View &view, const Rect &r, const std::vector<std::vector<double>> &planes,
              std::vector<int> &found);
    void walkIdentities(Knot &root, const std::unordered_set<int> &candidates,
                        const std::unordered_set<int> &marked);
    GLuint program();

    GLuint shader = 0;           // The one-colour program; 0 until made.
    std::vector<int> parts;      // Identity render: the part of each colour, less one.
    std::vector<GLuint> records; // Selection-mode hit buffer.
};

} // namespace scenepick
