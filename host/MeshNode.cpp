#include <scenepick/MeshNode.h>

#include <algorithm>
#include <utility>

namespace scenepick {

namespace {

// Grey for a node that draws no mesh of its own; it is never seen.
constexpr Colour kNoMesh{0.5f, 0.5f, 0.5f};

} // namespace

MeshNode::MeshNode(std::vector<const Mesh *> meshes)
    : SGGeometry(meshes.empty() ? kNoMesh : meshes.front()->colour), drawn(std::move(meshes)) {}

int MeshNode::traversal(int s) {
    // The walk draws its own outline as a cube of fixed size in the model's
    // units, which may be far smaller or larger than the part; the box
    // shows the part itself.
    if (s == Knot::kInsideOutline) {
        drawOutline();
    }
    return SGGeometry::traversal(s);
}

bool MeshNode::box(std::array<float, 3> &low, std::array<float, 3> &high) const {
    if (drawn.empty()) {
        return false;
    }
    low = drawn.front()->low;
    high = drawn.front()->high;
    for (const Mesh *m : drawn) {
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], m->low[k]);
            high[k] = std::max(high[k], m->high[k]);
        }
    }
    return true;
}

std::optional<Box> MeshNode::bounds() const {
    std::array<float, 3> lo{};
    std::array<float, 3> hi{};
    if (!box(lo, hi)) {
        return Box::nothing();
    }
    if (std::any_of(drawn.begin(), drawn.end(), [](const Mesh *m) { return m->unit != 1.0; })) {
        return std::nullopt;
    }
    return Box{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
}

void MeshNode::drawShape() const {
    if (drawn.empty()) {
        return;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    for (const Mesh *m : drawn) {
        glColor3f(m->colour.r, m->colour.g, m->colour.b);
        glVertexPointer(3, GL_FLOAT, 0, m->positions.data());
        glNormalPointer(GL_FLOAT, 0, m->normals.data());
        // A power of two scales the matrix exactly, so scaling back leaves
        // it as it was, with no stack level taken.
        if (m->unit != 1.0) {
            glScaled(m->unit, m->unit, m->unit);
        }
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m->indices.size()), GL_UNSIGNED_INT,
                       m->indices.data());
        if (m->unit != 1.0) {
            glScaled(1.0 / m->unit, 1.0 / m->unit, 1.0 / m->unit);
        }
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void MeshNode::drawOutline() const {
    std::array<float, 3> lo{};
    std::array<float, 3> hi{};
    if (!box(lo, hi)) {
        return;
    }
    const double unit = drawn.front()->unit; // the framing gives every mesh the same
    if (unit != 1.0) {
        glScaled(unit, unit, unit);
    }
    // Corner k has x from bit 0, y from bit 1, z from bit 2; each edge joins
    // two corners that differ in one bit.
    constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                   {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    const auto corner = [&](int k) {
        glVertex3f((k & 1) != 0 ? hi[0] : lo[0], (k & 2) != 0 ? hi[1] : lo[1],
                   (k & 4) != 0 ? hi[2] : lo[2]);
    };
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_LINES);
    for (const auto &edge : kEdges) {
        corner(edge[0]);
        corner(edge[1]);
    }
    glEnd();
    if (unit != 1.0) {
        glScaled(1.0 / unit, 1.0 / unit, 1.0 / unit);
    }
}

} // namespace scenepick
