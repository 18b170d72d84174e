// SPDX-License-Identifier: MIT
// Geometry nodes: each draws one lit GLUT solid in its own colour, in the
// frame its parent's walk builds, then walks its own children. They are of
// kind SG_GEOMETRY, so the parent's identity names them for picking. A solid
// turns lighting on for its own faces and restores it; the host sets up the
// lights and GL_COLOR_MATERIAL. Each declares the box that holds what it
// draws, so that a pick skips the shapes and subtrees that cannot reach its
// region (the walk's pick culling, knot.h), and gives the triangles it draws
// to the geometry pick (Knot::pickShapes): the very vertices GLUT computes,
// made the same way (Geometry.cpp).
#pragma once

#include <optional>

#include <scenepick/PickShapes.h>
#include <scenepick/knot.h>

namespace scenepick {

struct Colour {
    float r, g, b;
};

class SGGeometry : public Knot {
public:
    explicit SGGeometry(Colour colour);
    // Draws the shape, unless a culling pick finds its box outside the pick
    // volume, then walks the children in either case.
    int traversal(int s) override;

    // The box, in the frame drawShape draws in, that holds everything
    // drawShape draws; none for a node that cannot tell, which is then never
    // culled.
    std::optional<Box> bounds() const override;

    Colour colour; // Diffuse colour of the solid.

protected:
    virtual void drawShape() const = 0;
};

class SGCube : public SGGeometry {
public:
    SGCube(double size, Colour colour) : SGGeometry(colour), size(size) {}
    std::optional<Box> bounds() const override;
    void pickShapes(PickShapes &out) const override;

private:
    void drawShape() const override;
    double size; // Edge length.
};

class SGSphere : public SGGeometry {
public:
    SGSphere(double radius, Colour colour) : SGGeometry(colour), radius(radius) {}
    std::optional<Box> bounds() const override;
    void pickShapes(PickShapes &out) const override;

private:
    void drawShape() const override;
    double radius;
};

class SGCone : public SGGeometry {
public:
    SGCone(double base, double height, Colour colour)
        : SGGeometry(colour), base(base), height(height) {}
    std::optional<Box> bounds() const override;
    void pickShapes(PickShapes &out) const override;

private:
    void drawShape() const override;
    double base;   // Radius of the base, in the xy plane.
    double height; // Along +z.
};

class SGTorus : public SGGeometry {
public:
    SGTorus(double inner, double outer, Colour colour)
        : SGGeometry(colour), inner(inner), outer(outer) {}
    std::optional<Box> bounds() const override;
    void pickShapes(PickShapes &out) const override;

private:
    void drawShape() const override;
    double inner; // Tube radius.
    double outer; // Ring radius.
};

class SGTeapot : public SGGeometry {
public:
    SGTeapot(double size, Colour colour) : SGGeometry(colour), size(size) {}
    std::optional<Box> bounds() const override;
    void pickShapes(PickShapes &out) const override;

    // The box of glutSolidTeapot(1.0), which scales linearly with its size.
    static const Box kUnitBox;

    // The teapot's triangles are read back from GLUT (in feedback mode) at
    // the first drawing of any teapot: until then the geometry pick picks a
    // teapot by its box.
    static bool shapeKnown();

private:
    void drawShape() const override;
    double size;
};

// A flat square of edge `size` in the xy plane, facing +z: the cheapest
// geometry there is, so a scene of many of them shows what the walk itself
// costs rather than what GLUT's solids cost.
class SGQuad : public SGGeometry {
public:
    SGQuad(double size, Colour colour) : SGGeometry(colour), size(size) {}
    std::optional<Box> bounds() const override;
    void pickShapes(PickShapes &out) const override;

    // The calls drawShape makes, for code that must issue the very same ones
    // without a node.
    static void drawQuad(double size);

private:
    void drawShape() const override;
    double size; // Edge length.
};

} // namespace scenepick
