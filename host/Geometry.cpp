// SPDX-License-Identifier: MIT
#include <scenepick/Geometry.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <scenepick/scenepick_gl.h>

namespace scenepick {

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

// The meshes the solids give the geometry pick, one for each shape and size,
// shared by every node that draws it.
using ShapeKey = std::tuple<int, double, double>;
std::map<ShapeKey, std::shared_ptr<const PickMesh>> &shapeCache() {
    static auto *const cache = new std::map<ShapeKey, std::shared_ptr<const PickMesh>>();
    return *cache;
}

template <typename Make>
std::shared_ptr<const PickMesh> cachedShape(const ShapeKey &key, Make make) {
    auto &cache = shapeCache();
    auto found = cache.find(key);
    if (found == cache.end()) {
        found = cache.emplace(key, make()).first;
    }
    return found->second;
}

// freeglut's fghCircleTable: the sines and cosines of n steps round a
// circle (half of one when half is set), a negative n turning the other
// way, each step's angle formed in single precision as freeglut forms it;
// one more entry closes the circle.
void circleTable(int n, bool half, std::vector<float> &sint, std::vector<float> &cost) {
    const int size = std::abs(n);
    const float angle =
        (half ? 1.0f : 2.0f) * static_cast<float>(M_PI) / static_cast<float>(n == 0 ? 1 : n);
    sint.assign(static_cast<std::size_t>(size) + 1, 0.0f);
    cost.assign(static_cast<std::size_t>(size) + 1, 0.0f);
    sint[0] = 0.0f;
    cost[0] = 1.0f;
    for (int i = 1; i < size; ++i) {
        const float a = angle * static_cast<float>(i);
        sint[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(static_cast<double>(a)));
        cost[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(static_cast<double>(a)));
    }
    if (half) {
        sint[static_cast<std::size_t>(size)] = 0.0f;
        cost[static_cast<std::size_t>(size)] = -1.0f;
    } else {
        sint[static_cast<std::size_t>(size)] = sint[0];
        cost[static_cast<std::size_t>(size)] = cost[0];
    }
}

struct MeshBuilder {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;

    std::uint32_t vertex(float x, float y, float z) {
        positions.insert(positions.end(), {x, y, z});
        return static_cast<std::uint32_t>(positions.size() / 3 - 1);
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        indices.insert(indices.end(), {a, b, c});
    }
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }
    // Rings of `count` vertices each from `first`, ring k joined to ring k + 1.
    void bands(std::uint32_t first, int count, int rings) {
        const auto n = static_cast<std::uint32_t>(count);
        for (std::uint32_t k = 0; k + 1 < static_cast<std::uint32_t>(rings); ++k) {
            for (std::uint32_t j = 0; j < n; ++j) {
                const std::uint32_t a = first + k * n + j;
                const std::uint32_t b = first + k * n + (j + 1) % n;
                quad(a, b, b + n, a + n);
            }
        }
    }
    std::shared_ptr<const PickMesh> done(double unit = 1.0) {
        return std::make_shared<const PickMesh>(std::move(positions), std::move(indices), unit);
    }
};

// glutSolidCube: the corners at half an edge, scaled in single precision.
std::shared_ptr<const PickMesh> cubeMesh(double size) {
    MeshBuilder b;
    const float h = 0.5f * static_cast<float>(size);
    for (int k = 0; k < 8; ++k) {
        b.vertex((k & 1) != 0 ? h : -h, (k & 2) != 0 ? h : -h, (k & 4) != 0 ? h : -h);
    }
    constexpr std::uint32_t kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                            {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto &f : kFaces) {
        b.quad(f[0], f[1], f[2], f[3]);
    }
    return b.done();
}

// glutSolidSphere (freeglut's fghGenerateSphere): a top and a bottom
// vertex and stacks - 1 rings of slices vertices between.
std::shared_ptr<const PickMesh> sphereMesh(double radius, int slices, int stacks) {
    std::vector<float> sint1, cost1, sint2, cost2;
    circleTable(-slices, false, sint1, cost1);
    circleTable(stacks, true, sint2, cost2);
    const auto r = static_cast<float>(radius);
    MeshBuilder b;
    const std::uint32_t top = b.vertex(0.0f, 0.0f, r);
    for (int i = 1; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            const float x = cost1[static_cast<std::size_t>(j)] * sint2[static_cast<std::size_t>(i)];
            const float y = sint1[static_cast<std::size_t>(j)] * sint2[static_cast<std::size_t>(i)];
            const float z = cost2[static_cast<std::size_t>(i)];
            b.vertex(x * r, y * r, z * r);
        }
    }
    const std::uint32_t bottom = b.vertex(0.0f, 0.0f, -r);
    const auto n = static_cast<std::uint32_t>(slices);
    const std::uint32_t last = 1 + static_cast<std::uint32_t>(stacks - 2) * n;
    for (std::uint32_t j = 0; j < n; ++j) {
        b.triangle(top, 1 + j, 1 + (j + 1) % n);
        b.triangle(bottom, last + (j + 1) % n, last + j);
    }
    b.bands(1, slices, stacks - 1);
    return b.done();
}

// glutSolidCone (freeglut's fghGenerateCone): the base's centre and ring,
// then stacks + 1 rings up the side, height and radius stepped in single
// precision.
std::shared_ptr<const PickMesh> coneMesh(double base, double height, int slices, int stacks) {
    std::vector<float> sint, cost;
    circleTable(-slices, false, sint, cost);
    const float zStep = static_cast<float>(height) / static_cast<float>(stacks > 0 ? stacks : 1);
    const float rStep = static_cast<float>(base) / static_cast<float>(stacks > 0 ? stacks : 1);
    float z = 0.0f;
    float r = static_cast<float>(base);
    MeshBuilder b;
    const std::uint32_t centre = b.vertex(0.0f, 0.0f, z);
    for (int j = 0; j < slices; ++j) {
        b.vertex(cost[static_cast<std::size_t>(j)] * r, sint[static_cast<std::size_t>(j)] * r, z);
    }
    for (int i = 0; i < stacks + 1; ++i) {
        for (int j = 0; j < slices; ++j) {
            b.vertex(cost[static_cast<std::size_t>(j)] * r, sint[static_cast<std::size_t>(j)] * r,
                     z);
        }
        z += zStep;
        r -= rStep;
    }
    const auto n = static_cast<std::uint32_t>(slices);
    for (std::uint32_t j = 0; j < n; ++j) {
        b.triangle(centre, 1 + (j + 1) % n, 1 + j);
    }
    b.bands(1 + n, slices, stacks + 1);
    return b.done();
}

// glutSolidTorus (freeglut's fghGenerateTorus): rings of sides vertices.
std::shared_ptr<const PickMesh> torusMesh(double inner, double outer, int sides, int rings) {
    std::vector<float> spsi, cpsi, sphi, cphi;
    circleTable(rings, false, spsi, cpsi);
    circleTable(-sides, false, sphi, cphi);
    const auto iRadius = static_cast<float>(inner);
    const auto oRadius = static_cast<float>(outer);
    MeshBuilder b;
    for (int j = 0; j < rings; ++j) {
        for (int i = 0; i < sides; ++i) {
            const float cp = cphi[static_cast<std::size_t>(i)];
            b.vertex(cpsi[static_cast<std::size_t>(j)] * (oRadius + cp * iRadius),
                     spsi[static_cast<std::size_t>(j)] * (oRadius + cp * iRadius),
                     sphi[static_cast<std::size_t>(i)] * iRadius);
        }
    }
    const auto n = static_cast<std::uint32_t>(sides);
    const auto m = static_cast<std::uint32_t>(rings);
    for (std::uint32_t j = 0; j < m; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t a = j * n + i;
            const std::uint32_t b1 = j * n + (i + 1) % n;
            const std::uint32_t c = ((j + 1) % m) * n + (i + 1) % n;
            const std::uint32_t d = ((j + 1) % m) * n + i;
            b.quad(a, b1, c, d);
        }
    }
    return b.done();
}

// The unit teapot as GLUT draws it, read back in feedback mode; null until
// a teapot has been drawn.
std::shared_ptr<const PickMesh> &unitTeapot() {
    static auto *const teapot = new std::shared_ptr<const PickMesh>();
    return *teapot;
}

// Draws glutSolidTeapot(1.0) in feedback mode under a projection that keeps
// it inside the view, and reads its triangles back out of the window
// coordinates. Leaves matrices, render mode and culling as it found them.
void readTeapot() {
    GLint mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    if (mode != GL_RENDER) {
        return;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLdouble range[2];
    glGetDoublev(GL_DEPTH_RANGE, range);
    if (viewport[2] <= 0 || viewport[3] <= 0 || range[1] == range[0]) {
        return;
    }
    constexpr double kShrink = 0.25; // a power of two: exact
    std::vector<GLfloat> buffer(std::size_t{1} << 18);
    const bool culled = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glScaled(kShrink, kShrink, kShrink);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glFrontFace(GL_CW);
    glutSolidTeapot(1.0);
    glFrontFace(GL_CCW);
    const GLint values = glRenderMode(GL_RENDER);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    if (culled) {
        glEnable(GL_CULL_FACE);
    }
    if (values <= 0) {
        return;
    }
    MeshBuilder b;
    const auto back = [&](const GLfloat *w) {
        const double x =
            (2.0 * (w[0] - static_cast<GLfloat>(viewport[0])) / viewport[2] - 1.0) / kShrink;
        const double y =
            (2.0 * (w[1] - static_cast<GLfloat>(viewport[1])) / viewport[3] - 1.0) / kShrink;
        const double z = (2.0 * (w[2] - range[0]) / (range[1] - range[0]) - 1.0) / kShrink;
        return b.vertex(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    };
    for (GLint at = 0; at < values;) {
        const auto token = static_cast<GLint>(buffer[static_cast<std::size_t>(at)]);
        if (token == GL_POLYGON_TOKEN) {
            const auto n = static_cast<GLint>(buffer[static_cast<std::size_t>(at) + 1]);
            std::vector<std::uint32_t> corner;
            corner.reserve(static_cast<std::size_t>(std::max(n, 0)));
            for (GLint k = 0; k < n; ++k) {
                const std::size_t first = static_cast<std::size_t>(at) + 2 + 3 * std::size_t(k);
                corner.push_back(back(&buffer[first]));
            }
            for (GLint k = 1; k + 1 < n; ++k) {
                b.triangle(corner[0], corner[static_cast<std::size_t>(k)],
                           corner[static_cast<std::size_t>(k) + 1]);
            }
            at += 2 + 3 * n;
        } else if (token == GL_PASS_THROUGH_TOKEN || token == GL_POINT_TOKEN ||
                   token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                   token == GL_COPY_PIXEL_TOKEN) {
            at += token == GL_PASS_THROUGH_TOKEN ? 2 : 4;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            at += 7;
        } else {
            return; // not what this draw gives: keep the box
        }
    }
    unitTeapot() = b.done();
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

void SGCube::pickShapes(PickShapes &out) const {
    out.meshes.push_back(cachedShape({0, size, 0.0}, [this] { return cubeMesh(size); }));
}

void SGCube::drawShape() const {
    glutSolidCube(size);
}

std::optional<Box> SGSphere::bounds() const {
    return centred(radius, radius, radius);
}

void SGSphere::pickShapes(PickShapes &out) const {
    out.meshes.push_back(
        cachedShape({1, radius, 0.0}, [this] { return sphereMesh(radius, 24, 16); }));
}

void SGSphere::drawShape() const {
    glutSolidSphere(radius, 24, 16);
}

std::optional<Box> SGCone::bounds() const {
    const double base0[3] = {-base, -base, 0.0};
    const double apex[3] = {base, base, height};
    return spanning(base0, apex);
}

void SGCone::pickShapes(PickShapes &out) const {
    out.meshes.push_back(
        cachedShape({2, base, height}, [this] { return coneMesh(base, height, 24, 8); }));
}

void SGCone::drawShape() const {
    glutSolidCone(base, height, 24, 8);
}

std::optional<Box> SGTorus::bounds() const {
    const double ring = std::fabs(inner) + std::fabs(outer);
    return centred(ring, ring, inner);
}

void SGTorus::pickShapes(PickShapes &out) const {
    out.meshes.push_back(
        cachedShape({3, inner, outer}, [this] { return torusMesh(inner, outer, 16, 32); }));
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

bool SGTeapot::shapeKnown() {
    return unitTeapot() != nullptr;
}

void SGTeapot::pickShapes(PickShapes &out) const {
    const std::shared_ptr<const PickMesh> &unit = unitTeapot();
    if (unit == nullptr) {
        return; // picked by its box
    }
    out.meshes.push_back(cachedShape({4, size, 0.0}, [this, &unit] {
        return std::make_shared<const PickMesh>(unit->positions(), unit->indices(), size);
    }));
}

void SGTeapot::drawShape() const {
    // GLUT's teapot winds its faces the other way round.
    glFrontFace(GL_CW);
    glutSolidTeapot(size);
    glFrontFace(GL_CCW);
    if (unitTeapot() == nullptr) {
        readTeapot();
        // What the geometry pick sees of every teapot has changed; telling
        // one is enough, since any change makes the pick copy the tree anew.
        const_cast<SGTeapot *>(this)->boundsChanged();
    }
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

void SGQuad::pickShapes(PickShapes &out) const {
    out.meshes.push_back(cachedShape({5, size, 0.0}, [this] {
        MeshBuilder b;
        const auto h = static_cast<GLfloat>(size / 2.0);
        b.quad(b.vertex(-h, -h, 0.0f), b.vertex(h, -h, 0.0f), b.vertex(h, h, 0.0f),
               b.vertex(-h, h, 0.0f));
        return b.done();
    }));
}

void SGQuad::drawShape() const {
    drawQuad(size);
}

} // namespace scenepick
