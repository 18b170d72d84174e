// SPDX-License-Identifier: MIT
#include <scenepick/MeshNode.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace scenepick {

namespace {

// Grey for a node that draws no mesh of its own; it is never seen.
constexpr Colour kNoMesh{0.5f, 0.5f, 0.5f};

// The ten bits of v spread to every third bit, for a Morton code.
std::uint32_t spread(std::uint32_t v) {
    v &= 0x3FFU;
    v = (v | (v << 16U)) & 0x030000FFU;
    v = (v | (v << 8U)) & 0x0300F00FU;
    v = (v | (v << 4U)) & 0x030C30C3U;
    v = (v | (v << 2U)) & 0x09249249U;
    return v;
}

} // namespace

void Mesh::splitIntoPieces() {
    pieces.clear();
    const std::size_t triangles = indices.size() / 3;
    if (triangles <= kPieceTriangles || unit != 1.0) {
        return;
    }
    // Triangles in the order of their centres along a Morton curve through
    // the mesh's box, so that each run of them lies close together.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order(triangles);
    for (std::size_t t = 0; t < triangles; ++t) {
        std::uint32_t code = 0;
        for (int k = 0; k < 3; ++k) {
            float centre = 0.0f;
            for (int c = 0; c < 3; ++c) {
                centre += positions[3 * indices[3 * t + c] + k];
            }
            const float extent = high[k] - low[k];
            const float at = extent > 0.0f ? (centre / 3.0f - low[k]) / extent : 0.0f;
            const auto cell = static_cast<std::uint32_t>(std::clamp(at, 0.0f, 1.0f) * 1023.0f);
            code |= spread(cell) << k;
        }
        order[t] = {code, static_cast<std::uint32_t>(t)};
    }
    std::sort(order.begin(), order.end());
    // The piece's number for each of the mesh's vertices, kUnused where the
    // piece being made has none; set back after each piece.
    constexpr GLuint kUnused = ~GLuint{0};
    std::vector<GLuint> local(positions.size() / 3, kUnused);
    std::vector<GLuint> taken; // The mesh's vertices the piece has numbered.
    for (std::size_t first = 0; first < triangles; first += kPieceTriangles) {
        MeshPiece piece{Box::nothing(), {}, {}};
        const std::size_t last = std::min(triangles, first + kPieceTriangles);
        for (std::size_t i = first; i < last; ++i) {
            for (int c = 0; c < 3; ++c) {
                const GLuint v = indices[3 * std::size_t{order[i].second} + c];
                if (local[v] == kUnused) {
                    local[v] = static_cast<GLuint>(taken.size());
                    taken.push_back(v);
                    for (int k = 0; k < 3; ++k) {
                        const GLfloat x = positions[3 * std::size_t{v} + k];
                        piece.positions.push_back(x);
                        piece.box.lo[k] = std::min(piece.box.lo[k], double{x});
                        piece.box.hi[k] = std::max(piece.box.hi[k], double{x});
                    }
                }
                piece.indices.push_back(local[v]);
            }
        }
        for (const GLuint v : taken) {
            local[v] = kUnused;
        }
        taken.clear();
        pieces.push_back(std::move(piece));
    }
}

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

void MeshNode::pickShapes(PickShapes &out) const {
    for (const Mesh *m : drawn) {
        if (m->pick == nullptr) {
            m->pick = std::make_shared<const PickMesh>(
                m->positions, std::vector<std::uint32_t>(m->indices.begin(), m->indices.end()),
                m->unit);
        }
        out.meshes.push_back(m->pick);
    }
}

void MeshNode::drawShape() const {
    if (drawn.empty()) {
        return;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    for (const Mesh *m : drawn) {
        glColor3f(m->colour.r, m->colour.g, m->colour.b);
        if (drawnInPieces(*m)) {
            continue;
        }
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

// In a culling pick, a mesh some of whose pieces lie outside the pick volume
// is drawn as the other pieces: what lies outside gives no hit, so the hit
// record is the whole mesh's, and Mesa, which runs selection mode on the
// processor, is handed only the triangles near the region. Anywhere else
// no piece is outside, and the mesh is drawn whole.
bool MeshNode::drawnInPieces(const Mesh &m) const {
    const auto outside = [this](const MeshPiece &p) { return outsidePick(p.box); };
    const auto firstOutside = std::find_if(m.pieces.begin(), m.pieces.end(), outside);
    if (firstOutside == m.pieces.end()) {
        return false;
    }
    glDisableClientState(GL_NORMAL_ARRAY); // a piece has no normals; a pick needs none
    for (auto p = m.pieces.begin(); p != m.pieces.end(); ++p) {
        if (p == firstOutside || (p > firstOutside && outside(*p))) {
            continue;
        }
        glVertexPointer(3, GL_FLOAT, 0, p->positions.data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(p->indices.size()), GL_UNSIGNED_INT,
                       p->indices.data());
    }
    glEnableClientState(GL_NORMAL_ARRAY);
    return true;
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
