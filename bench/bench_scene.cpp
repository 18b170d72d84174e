/*
 * Builds a synthetic scene of overlapping quads and draws it in several ways that can be compared.
 * The BenchScene constructor hangs bands, tiles, holders and quads under one root. BenchCamera
 * draws its root through the library's own traversal, FlatWalk replays the same nesting from a
 * recorded list, and BenchScene::drawIds paints each holder's identity as a colour. colourPick
 * runs such a painting pass and reads an identity back, so the encoder, the decoder and drawIds
 * must agree on byte order and on black meaning nothing.
 */
#include "bench_scene.h"

#include <cmath>
#include <cstring>

#include "scenepick_gl.h"

namespace bench {

// Adding one keeps black free for the cleared background. The low byte goes to red: offset 299
// becomes 300, or 0x12C, giving red 44, green 1, blue 0. Three bytes hold offsets up to 16777214.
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
    // Undoes the added one, so a pixel left at the clear colour comes out as -1.
    return static_cast<int>(v) - 1;
}

// Returns the offset drawn nearest the middle of a square around the pointer, or -1 if nothing was
// drawn there. Lighting, dithering, shading, scissor test and clear colour end at displayState's
// values, not at those found on entry.
int colourPick(const std::function<void()> &drawIds, int x, int y, int region) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLint left = x - region / 2;
    // Window y counts down from the top, OpenGL's up from the bottom: in a viewport 600 high, y =
    // 100 with region 5 gives bottom 498.
    const GLint bottom = (viewport[3] - y) - region / 2;

    glDisable(GL_LIGHTING);
    glDisable(GL_DITHER);
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    // The scissor bounds glClear as well as drawing, so only the square that is read back gets
    // cleared and filled.
    glScissor(left, bottom, region, region);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    drawIds();

    std::vector<unsigned char> pixels(static_cast<std::size_t>(region) * region * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(left, bottom, region, region, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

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
            // Doubled coordinates keep distances from the centre whole for even regions too:
            // region 4 gives -3, -1, 1, 3 and region 5 gives -4, -2, 0, 2, 4.
            const int dx = 2 * col + 1 - region;
            const int dy = 2 * row + 1 - region;
            const int distance = dx * dx + dy * dy;
            // On a tie the first pixel met stays, and rows run from the bottom up.
            if (best < 0 || distance < bestDistance) {
                best = offset;
                bestDistance = distance;
            }
        }
    }
    return best;
}

BenchScene::BenchScene(int n) {
    // A square grid of columns over the view; quads one and a half cells
    // wide overlap their neighbours at scattered depths, so the nearest of
    // several candidates has to be found under every pixel.
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    // For n = 10, side is 4, a cell is 0.5 wide and a quad 0.75.
    const double cell = 2.0 / side;
    quadSize = 1.5 * cell;
    const int base = root.getID();
    std::uint32_t seed = 0x2545F491u;

    holders.reserve(static_cast<std::size_t>(n));
    quads.reserve(static_cast<std::size_t>(n));
    owned.reserve(static_cast<std::size_t>(2 * n + n / kHoldersPerTile + 16));
    auto make = [this](auto *node) {
        owned.emplace_back(node);
        return node;
    };

    // Top down, as a host reading a scene description would: each node is
    // linked before its own children exist.
    for (int h = 0; h < n; ++h) {
        // A new band always coincides with a new tile, and holder 0 opens both, so back() below
        // never meets an empty list.
        if (h % (kHoldersPerTile * kTilesPerBand) == 0) {
            bands.push_back(make(new SGTransform));
            root.addChild(bands.back());
        }
        if (h % kHoldersPerTile == 0) {
            tiles.push_back(make(new SGTransform));
            bands.back()->addChild(tiles.back());
        }
        SGTransform *holder = make(new SGTransform);
        tiles.back()->addChild(holder);
        seed = seed * 1664525u + 1013904223u;
        double *t = holder->getTranslation();
        // Elements 12 to 14 are the translation of a column-major matrix. With side 4, holder 5
        // falls in column 1, row 1, at x = y = -0.25.
        t[12] = -1.0 + (h % side + 0.5) * cell;
        t[13] = -1.0 + (h / side + 0.5) * cell;
        // The top 24 bits over 16777216 give a fraction below 1, so z runs from -0.9 to just under
        // 0.9; the fixed seed repeats the same depths on each run.
        t[14] = -0.9 + 1.8 * (seed >> 8) / 16777216.0;
        holders.push_back(holder);

        // The quad carries its holder's identity, less the root's, so a colour read back names the
        // holder and not the quad.
        SGQuad *quad = make(new SGQuad(quadSize, encodeIdColour(holder->getID() - base)));
        holder->addChild(quad);
        quads.push_back(quad);
    }
}

FlatWalk::FlatWalk(BenchScene &scene) {
    // The same nesting as Knot::traversal: a parent's frame around each
    // child, a name around each geometry child.
    const std::size_t holders = scene.holders.size();
    // Each holder adds two frames, a name, a shape and three pops, seven in all; each tile and
    // each band adds a frame and its pop.
    ops.reserve(7 * holders + 2 * scene.tiles.size() + 2 * scene.bands.size());
    frames.reserve(2 * holders + scene.tiles.size() + scene.bands.size());
    shapes.reserve(holders);
    std::size_t tile = 0;
    std::size_t holder = 0;
    for (SGTransform *band : scene.bands) {
        frame(scene.root);
        for (int t = 0; t < kTilesPerBand && tile < scene.tiles.size(); ++t, ++tile) {
            frame(*band);
            SGTransform *tileNode = scene.tiles[tile];
            for (int k = 0; k < kHoldersPerTile && holder < holders; ++k, ++holder) {
                frame(*tileNode);
                SGTransform *h = scene.holders[holder];
                ops.push_back({Kind::Name, h->getID()});
                frame(*h);
                const SGQuad *quad = scene.quads[holder];
                // The index is taken before the push, so it is the place the shape is about to
                // fill.
                ops.push_back({Kind::Geometry, static_cast<int>(shapes.size())});
                shapes.push_back({quad->colour, scene.quadSize});
                ops.push_back({Kind::Pop, 0});
                ops.push_back({Kind::PopName, 0});
                ops.push_back({Kind::Pop, 0});
            }
            ops.push_back({Kind::Pop, 0});
        }
        ops.push_back({Kind::Pop, 0});
    }
}

// Records a copy of the node's matrices, so moving the node later does not change what draw
// issues. The caller adds the matching Pop.
void FlatWalk::frame(Knot &node) {
    FrameMatrices m;
    std::memcpy(m.translation, node.getTranslation(), sizeof m.translation);
    std::memcpy(m.rotation, node.getRotation(), sizeof m.rotation);
    std::memcpy(m.scale, node.getScale(), sizeof m.scale);
    ops.push_back({Kind::Frame, static_cast<int>(frames.size())});
    frames.push_back(m);
}

// Without shapes the matrix and name calls still run, which leaves the cost of the walk without
// its drawing.
void FlatWalk::draw(bool withShapes) const {
    for (const Op &op : ops) {
        switch (op.kind) {
        case Kind::Frame: {
            const FrameMatrices &m = frames[static_cast<std::size_t>(op.arg)];
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            // Each call multiplies on the right, so a vertex is scaled first, then rotated, then
            // moved.
            glMultMatrixd(m.translation);
            glMultMatrixd(m.rotation);
            glMultMatrixd(m.scale);
            break;
        }
        case Kind::Geometry: {
            if (!withShapes) {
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
        // OpenGL ignores name calls outside selection mode, so one list serves both picking and
        // plain drawing.
        case Kind::Name: glPushName(static_cast<GLuint>(op.arg)); break;
        case Kind::PopName: glPopName(); break;
        }
    }
}

// Changes the current matrix without pushing it; callers choose the matrix mode and push first.
void multiply(Knot &node) {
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
    std::size_t tile = 0;
    std::size_t holder = 0;
    for (SGTransform *band : bands) {
        glPushMatrix();
        multiply(root);
        for (int t = 0; t < kTilesPerBand && tile < tiles.size(); ++t, ++tile) {
            glPushMatrix();
            multiply(*band);
            for (int k = 0; k < kHoldersPerTile && holder < holders.size(); ++k, ++holder) {
                glPushMatrix();
                multiply(*tiles[tile]);
                glPushMatrix();
                multiply(*holders[holder]);
                // The colour inside the primitive is vertex data; outside
                // it, a change of current colour makes Mesa revalidate.
                const auto v = static_cast<std::uint32_t>(holders[holder]->getID() - base) + 1u;
                glBegin(GL_QUADS);
                // Same byte order as encodeIdColour, so decodeIdColour gives back the holder's
                // identity less the root's.
                glColor3ub(static_cast<GLubyte>(v & 0xFFu), static_cast<GLubyte>((v >> 8) & 0xFFu),
                           static_cast<GLubyte>((v >> 16) & 0xFFu));
                glVertex3f(-h, -h, 0.0f);
                glVertex3f(h, -h, 0.0f);
                glVertex3f(h, h, 0.0f);
                glVertex3f(-h, h, 0.0f);
                glEnd();
                glPopMatrix();
                glPopMatrix();
            }
            glPopMatrix();
        }
        glPopMatrix();
    }
}

// Pick culling is set on Knot itself, not per camera, so the value found is put back after the
// walk. glLoadIdentity acts on the current matrix mode, which must be GL_MODELVIEW here.
void BenchCamera::redraw() {
    const bool outer = Knot::pickCulling();
    Knot::setPickCulling(cull);
    glLoadIdentity();
    root->traversal(-1);
    Knot::setPickCulling(outer);
}

} // namespace bench
