// SPDX-License-Identifier: MIT
#include "bench_scene.h"

#include <cmath>
#include <cstring>

#include <scenepick/scenepick_gl.h>

using namespace scenepick; // the host layer

namespace bench {

// The low byte goes to red, the next to green, the third to blue. Offset 0 gives v = 1, so red is
// 1/255; offset 255 gives v = 256, so only green is set, to 1/255.
Colour encodeIdColour(int offset) {
    const auto v = static_cast<std::uint32_t>(offset) + 1u;
    // Exact bytes survive: with lighting and dithering off, c / 255 is
    // written back as c.
    return Colour{static_cast<float>(v & 0xFFu) / 255.0f,
                  static_cast<float>((v >> 8) & 0xFFu) / 255.0f,
                  static_cast<float>((v >> 16) & 0xFFu) / 255.0f};
}

int decodeIdColour(const unsigned char *rgb) {
    const std::uint32_t v = rgb[0] | (static_cast<std::uint32_t>(rgb[1]) << 8) |
                            (static_cast<std::uint32_t>(rgb[2]) << 16);
    // Undoes the + 1 of encodeIdColour: bytes 0, 1, 0 make 256 and so offset 255, while a black
    // pixel makes 0 and so -1.
    return static_cast<int>(v) - 1;
}

int colourPick(const std::function<void()> &drawIds, int x, int y, int region) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLint left = x - region / 2;
    // OpenGL counts rows from the bottom, the mouse from the top. In a viewport 512 high, y = 100
    // with a region of 5 gives 412 - 2 = 410.
    const GLint bottom = (viewport[3] - y) - region / 2;

    glDisable(GL_LIGHTING);
    glDisable(GL_DITHER);
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    // The scissor bounds glClear as well as the drawing, so the buffers outside the region keep
    // their contents.
    glScissor(left, bottom, region, region);
    // Pixels that no part covers must read back as black, which decodes to -1; any other clear
    // colour would decode as some offset.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    drawIds();

    std::vector<unsigned char> pixels(static_cast<std::size_t>(region) * region * 4);
    // Rows are packed without padding, which the index (row * region + col) * 4 below relies on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(left, bottom, region, region, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    // These are fixed values, not ones saved on entry. The depth test stays enabled and the
    // model-view matrix is left as drawIds leaves it.
    glDisable(GL_SCISSOR_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DITHER);
    glEnable(GL_LIGHTING);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);

    int best = -1;
    int bestDistance = 0;
    for (int row = 0; row < region; ++row) {
        for (int col = 0; col < region; ++col) {
            const int offset = decodeIdColour(&pixels[(row * region + col) * 4]);
            if (offset < 0) {
                continue;
            }
            // Distances are doubled so that the centre of an even region, which lies between
            // pixels, stays an integer: for region 4, columns 1 and 2 give -1 and 1; for region 5,
            // column 2 gives 0.
            const int dx = 2 * col + 1 - region;
            const int dy = 2 * row + 1 - region;
            const int distance = dx * dx + dy * dy;
            // The strict comparison keeps the first of equally near pixels, in order of rows from
            // the bottom and then columns from the left.
            if (best < 0 || distance < bestDistance) {
                best = offset;
                bestDistance = distance;
            }
        }
    }
    return best;
}

BenchScene::BenchScene(int n, Layout layout) : count(n) {
    // A square grid of columns over the view; quads one and a half cells
    // wide overlap their neighbours at scattered depths, so the nearest of
    // several candidates has to be found under every pixel.
    side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    // For n = 10, side is 4, a cell is 0.5 wide and a quad 0.75; the grid's last cells stay empty.
    cell = 2.0 / side;
    quadSize = 1.5 * cell;
    holders.reserve(static_cast<std::size_t>(n));
    quads.reserve(static_cast<std::size_t>(n));

    // Top down, as a host reading a scene description would: each node is
    // linked before its own children exist.
    if (layout == Layout::Quadtree) {
        // Rounded up to a power of two so that halving always ends at single cells: a side of 5
        // gives 8.
        int size = 1;
        while (size < side) {
            size *= 2;
        }
        quarter(root, 0, 0, size);
        return;
    }
    SGTransform *band = nullptr;
    SGTransform *tile = nullptr;
    for (int h = 0; h < n; ++h) {
        // A multiple of 100 is also a multiple of 10, so a new band always starts with a new tile
        // and no tile is shared by two bands.
        if (h % (kHoldersPerTile * kTilesPerBand) == 0) {
            band = owned.make<SGTransform>();
            groups.push_back(band);
            link(root, *band);
        }
        if (h % kHoldersPerTile == 0) {
            tile = owned.make<SGTransform>();
            groups.push_back(tile);
            link(*band, *tile);
        }
        hold(*tile, h);
    }
}

// kids mirrors the links in the order made, for drawIds and FlatWalk to follow. Quads are added
// without it, so a holder has no entry there.
void BenchScene::link(Knot &parent, Knot &child) {
    parent.addChild(&child);
    kids[&parent].push_back(&child);
}

void BenchScene::hold(Knot &parent, int h) {
    auto *holder = owned.make<SGTransform>();
    link(parent, *holder);
    // One step per holder from a fixed seed, so the same count and layout give the same depths.
    // They follow the order of creation, so a cell's depth can differ between layouts.
    seed = seed * 1664525u + 1013904223u;
    double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // With side 4, h = 5 is column 1 of row 1: x is -1 + 1.5 * 0.5 = -0.25.
    t[12] = -1.0 + (h % side + 0.5) * cell;
    t[13] = -1.0 + (h / side + 0.5) * cell;
    // The top 24 bits over 2^24 lie in [0, 1), so the depth lies in [-0.9, 0.9).
    t[14] = -0.9 + 1.8 * (seed >> 8) / 16777216.0;
    holder->setTranslation(t);
    holderIndex[holder] = holders.size();
    holders.push_back(holder);

    auto *quad = owned.make<SGQuad>(quadSize, encodeIdColour(holder->getID() - root.getID()));
    holder->addChild(quad);
    quads.push_back(quad);
}

void BenchScene::quarter(Knot &parent, int x, int y, int size) {
    // The corner has the lowest number in its square, so if it is past the last holder the whole
    // square is empty. With side 4 and count 10, corner (2, 2) is number 10 and is dropped.
    if (x >= side || y >= side || y * side + x >= count) {
        return; // past the grid, or past the last holder in its last row
    }
    if (size == 1) {
        hold(parent, y * side + x);
        return;
    }
    auto *group = owned.make<SGTransform>();
    groups.push_back(group);
    link(parent, *group);
    const int half = size / 2;
    // This quarter shares the group's corner, which has passed the check above, so no group is
    // left without a child or an entry in kids.
    quarter(*group, x, y, half);
    quarter(*group, x + half, y, half);
    quarter(*group, x, y + half, half);
    quarter(*group, x + half, y + half, half);
}

FlatWalk::FlatWalk(BenchScene &scene) {
    const std::size_t holders = scene.holders.size();
    // Exact counts for the whole scene: a holder takes five operations of its own plus its
    // parent's Frame and Pop; a group takes only its parent's Frame and Pop.
    ops.reserve(7 * holders + 2 * scene.groups.size());
    frames.reserve(2 * holders + scene.groups.size());
    shapes.reserve(holders);
    flatten(scene, scene.root);
}

FlatWalk::FlatWalk(const BenchScene &scene, const std::vector<int> &ids) {
    for (const int id : ids) {
        // Each id must be the identity of a live holder of this scene.
        const Knot *holder = Knot::getNode(id);
        std::vector<const Knot *> above;
        for (const Knot *k = holder->getParent(); k != nullptr; k = k->getParent()) {
            above.push_back(k);
        }
        // The ancestors were gathered from the holder upwards, but matrices multiply from the root
        // down.
        for (auto k = above.rbegin(); k != above.rend(); ++k) {
            frame(**k);
        }
        ops.push_back({Kind::Name, id});
        frame(*holder);
        ops.push_back({Kind::Geometry, static_cast<int>(shapes.size())});
        const SGQuad *quad = scene.quads[scene.holderIndex.at(holder)];
        shapes.push_back({quad->colour, scene.quadSize});
        ops.push_back({Kind::Pop, 0});
        ops.push_back({Kind::PopName, 0});
        // One Pop per ancestor balances the frames above. Under a band and a tile that is three,
        // with the root.
        for (std::size_t k = 0; k < above.size(); ++k) {
            ops.push_back({Kind::Pop, 0});
        }
    }
}

// The same nesting as Knot::traversal: a parent's frame around each child,
// a name around each geometry child.
void FlatWalk::flatten(const BenchScene &scene, const Knot &node) {
    const auto holder = scene.holderIndex.find(&node);
    // Holders must be caught first, since kids.at would throw for them.
    if (holder != scene.holderIndex.end()) {
        ops.push_back({Kind::Name, node.getID()});
        frame(node);
        ops.push_back({Kind::Geometry, static_cast<int>(shapes.size())});
        shapes.push_back({scene.quads[holder->second]->colour, scene.quadSize});
        ops.push_back({Kind::Pop, 0});
        ops.push_back({Kind::PopName, 0});
        return;
    }
    for (const Knot *c : scene.kids.at(&node)) {
        // Copied anew for each child, so a tile of ten holders stores its matrices ten times.
        frame(node);
        flatten(scene, *c);
        ops.push_back({Kind::Pop, 0});
    }
}

void FlatWalk::frame(const Knot &node) {
    FrameMatrices m;
    std::memcpy(m.translation, node.getTranslation(), sizeof m.translation);
    std::memcpy(m.rotation, node.getRotation(), sizeof m.rotation);
    std::memcpy(m.scale, node.getScale(), sizeof m.scale);
    ops.push_back({Kind::Frame, static_cast<int>(frames.size())});
    frames.push_back(m);
}

void FlatWalk::draw(bool withShapes, bool outlined) const {
    for (const Op &op : ops) {
        switch (op.kind) {
        case Kind::Frame: {
            const FrameMatrices &m = frames[static_cast<std::size_t>(op.arg)];
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glMultMatrixd(m.translation);
            glMultMatrixd(m.rotation);
            glMultMatrixd(m.scale);
            if (outlined) {
                glColor3f(1.0f, 1.0f, 1.0f);
                glutWireCube(1.1);
            }
            break;
        }
        case Kind::Geometry: {
            if (!withShapes) {
                // Only the drawing is skipped; the names and matrices around it are still issued.
                break;
            }
            const Shape &s = shapes[static_cast<std::size_t>(op.arg)];
            // What SGGeometry::traversal issues around its shape.
            glColor3f(s.colour.r, s.colour.g, s.colour.b);
            const bool wasLit = glIsEnabled(GL_LIGHTING) == GL_TRUE;
            if (!wasLit) {
                glEnable(GL_LIGHTING);
            }
            SGQuad::drawQuad(s.size);
            if (!wasLit) {
                glDisable(GL_LIGHTING);
            }
            break;
        }
        case Kind::Pop: glPopMatrix(); break;
        case Kind::Name: glPushName(static_cast<GLuint>(op.arg)); break;
        case Kind::PopName: glPopName(); break;
        }
    }
}

// OpenGL multiplies on the right, so a vertex is scaled first, then rotated, then translated.
void multiply(const Knot &node) {
    glMultMatrixd(node.getTranslation());
    glMultMatrixd(node.getRotation());
    glMultMatrixd(node.getScale());
}

void BenchScene::drawIds() {
    // The walk's nesting, each parent's matrices around each child, read
    // from the nodes themselves; no names, and the caller's lighting state.
    glMatrixMode(GL_MODELVIEW);
    const int base = root.getID();
    const auto h = static_cast<GLfloat>(quadSize / 2.0);
    // A std::function, because the lambda has to call itself by name.
    const std::function<void(const Knot &)> visit = [&](const Knot &node) {
        if (holderIndex.count(&node) != 0) {
            // The colour inside the primitive is vertex data; outside it, a
            // change of current colour makes Mesa revalidate.
            const auto v = static_cast<std::uint32_t>(node.getID() - base) + 1u;
            glPushMatrix();
            multiply(node);
            glBegin(GL_QUADS);
            glColor3ub(static_cast<GLubyte>(v & 0xFFu), static_cast<GLubyte>((v >> 8) & 0xFFu),
                       static_cast<GLubyte>((v >> 16) & 0xFFu));
            glVertex3f(-h, -h, 0.0f);
            glVertex3f(h, -h, 0.0f);
            glVertex3f(h, h, 0.0f);
            glVertex3f(-h, h, 0.0f);
            glEnd();
            glPopMatrix();
            return;
        }
        for (const Knot *c : kids.at(&node)) {
            glPushMatrix();
            multiply(node);
            visit(*c);
            glPopMatrix();
        }
    };
    visit(root);
}

void BenchCamera::redraw() {
    // The culling switch is shared by all nodes, so the caller's setting is put back after the
    // walk. root must be set before the first redraw.
    const bool outer = Knot::pickCulling();
    Knot::setPickCulling(cull);
    glLoadIdentity();
    root->traversal(Knot::kNoSelection);
    Knot::setPickCulling(outer);
}

} // namespace bench
