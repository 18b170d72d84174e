#include "Geometry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "scenepick_gl.h"

namespace {

// A box centred on the origin with these half extents, whatever their signs:
// GLUT draws a negative size mirrored.
Box centred(double x, double y, double z) {
    x = std::fabs(x);
    y = std::fabs(y);
    z = std::fabs(z);
    return Box{{-x, -y, -z}, {x, y, z}};
}

// The box with corners a and b, in whichever order they come.
Box spanning(const double *a, const double *b) {
    Box box{};
    for (int i = 0; i < 3; ++i) {
        box.lo[i] = std::fmin(a[i], b[i]);
        box.hi[i] = std::fmax(a[i], b[i]);
    }
    return box;
}

} // namespace

SGGeometry::SGGeometry(Colour colour) : colour(colour) {
    setNodeType(SG_GEOMETRY);
}

std::optional<Box> SGGeometry::bounds() const {
    return std::nullopt;
}

int SGGeometry::traversal(int s) {
    if (outsidePick()) {
        return Knot::traversal(s);
    }
    // With GL_COLOR_MATERIAL on, the colour is also the lit material.
    // Lighting is on for the solid's faces alone: the outline the walk draws
    // around a selection must come out in its own pure white, unshaded.
    // A query and two switches rather than an attribute push: Mesa copies
    // its whole enable state on every glPushAttrib, which costs more than a
    // small solid.
    glColor3f(colour.r, colour.g, colour.b);
    const bool wasLit = glIsEnabled(GL_LIGHTING) == GL_TRUE;
    if (!wasLit) {
        glEnable(GL_LIGHTING);
    }
    drawShape();
    if (!wasLit) {
        glDisable(GL_LIGHTING);
    }
    return Knot::traversal(s);
}

std::optional<Box> SGCube::bounds() const {
    return centred(size / 2.0, size / 2.0, size / 2.0);
}

void SGCube::drawShape() const {
    glutSolidCube(size);
}

std::optional<Box> SGSphere::bounds() const {
    return centred(radius, radius, radius);
}

void SGSphere::drawShape() const {
    glutSolidSphere(radius, 24, 16);
}

std::optional<Box> SGCone::bounds() const {
    const double base0[3] = {-base, -base, 0.0};
    const double apex[3] = {base, base, height};
    return spanning(base0, apex);
}

void SGCone::drawShape() const {
    glutSolidCone(base, height, 24, 8);
}

std::optional<Box> SGTorus::bounds() const {
    const double ring = std::fabs(inner) + std::fabs(outer);
    return centred(ring, ring, inner);
}

void SGTorus::drawShape() const {
    glutSolidTorus(inner, outer, 16, 32);
}

// Measured once, in GL_3D feedback mode, on freeglut 3.4: the extremes of
// every vertex glutSolidTeapot(1.0) produces (spout tip at +x, handle at
// -x, lid up +y), each rounded outward in the fourth decimal.
const Box SGTeapot::kUnitBox = {{-1.5, -0.7875, -1.0}, {1.7170, 0.7875, 1.0}};

std::optional<Box> SGTeapot::bounds() const {
    double lo[3];
    double hi[3];
    for (int i = 0; i < 3; ++i) {
        lo[i] = size * kUnitBox.lo[i];
        hi[i] = size * kUnitBox.hi[i];
    }
    return spanning(lo, hi);
}

void SGTeapot::drawShape() const {
    // GLUT's teapot winds its faces the other way round.
    glFrontFace(GL_CW);
    glutSolidTeapot(size);
    glFrontFace(GL_CCW);
}

std::optional<Box> SGQuad::bounds() const {
    return centred(size / 2.0, size / 2.0, 0.0);
}

void SGQuad::drawQuad(double size) {
    const auto h = static_cast<GLfloat>(size / 2.0);
    glBegin(GL_QUADS);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glVertex3f(-h, -h, 0.0f);
    glVertex3f(h, -h, 0.0f);
    glVertex3f(h, h, 0.0f);
    glVertex3f(-h, h, 0.0f);
    glEnd();
}

void SGQuad::drawShape() const {
    drawQuad(size);
}
