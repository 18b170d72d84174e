// SPDX-License-Identifier: MIT
// Real model files through the loader, on real OpenGL: the node tree and its
// table, picks whose chain is the model path, climbing, moving a part with
// its sub-parts, meshes shared between nodes, and files that are refused.
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ModelInternals.h"
#include "model_files.h"
#include "model_fixture.h"
#include "temp_folder.h"

using namespace scenepick; // the host layer

using namespace testing_gl;

namespace {

using namespace model_files;

struct RealModel {
    const char *name;
    std::string path;
    std::size_t nodes;
    int depth;
    double shear; // How far the file's matrices are from translation x turn x scale.
};

// The figure's matrices are written to four decimals, so their columns are
// not quite at right angles: dropping that shear changes them by as much.
const RealModel kRealModels[] = {
    {"engine", kEngine, 83, 6, 2e-5},
    {"figure", kFigure, 33, 13, 5e-4},
};

// The identities from the node bearing `id` up to the model's root.
std::vector<int> pathUp(const Model &model, int id) {
    std::map<int, std::size_t> index;
    for (std::size_t i = 0; i < model.nodes().size(); ++i) {
        index[model.nodes()[i].placing->getID()] = i;
    }
    std::vector<int> path;
    auto found = index.find(id);
    if (found == index.end()) {
        return path;
    }
    for (int i = static_cast<int>(found->second); i >= 0; i = model.nodes()[i].parent) {
        path.push_back(model.nodes()[i].placing->getID());
    }
    return path;
}

class LoaderTest : public GLTest {};

TEST_F(LoaderTest, NodeTableHasOneLinePerNodeParentsFirst) {
    for (const RealModel &m : kRealModels) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<Model> model = mustLoad(m.path);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->nodes().size(), m.nodes);
        EXPECT_EQ(model->depth(), m.depth);

        std::ostringstream table;
        model->printNodeTable(table);
        std::istringstream lines(table.str());
        std::string line;
        std::set<int> seen;
        std::size_t count = 0;
        while (std::getline(lines, line)) {
            ASSERT_LT(count, model->nodes().size());
            const ModelNode &node = model->nodes()[count];
            std::istringstream fields(line);
            int id = 0;
            int parent = 0;
            fields >> id >> parent;
            EXPECT_EQ(id, node.placing->getID()) << line;
            EXPECT_EQ(parent, node.parent < 0 ? -1 : model->nodes()[node.parent].placing->getID());
            EXPECT_TRUE(parent == -1 ? count == 0 : seen.count(parent) == 1) << line;
            double matrix[16];
            model->localMatrix(count, matrix);
            for (double expected : matrix) {
                double v = NAN;
                ASSERT_TRUE(fields >> v) << line;
                EXPECT_NEAR(v, expected, 1e-7 * std::max(1.0, std::fabs(expected))) << line;
            }
            std::string name;
            fields.get(); // the space before the name
            std::getline(fields, name);
            EXPECT_EQ(name, node.name);
            seen.insert(id);
            ++count;
        }
        EXPECT_EQ(count, model->nodes().size());
    }
}

// A transform built of a translation, a turn and a scale comes back from the
// decomposition as the file wrote it, up to the shear it may hold.
TEST_F(LoaderTest, LocalTransformIsTheFilesOwn) {
    for (const RealModel &m : kRealModels) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<Model> model = mustLoad(m.path);
        ASSERT_TRUE(model);
        for (std::size_t i = 0; i < model->nodes().size(); ++i) {
            const aiMatrix4x4 &file = ModelInternals::source(*model, i)->mTransformation;
            double local[16];
            model->localMatrix(i, local);
            for (unsigned row = 0; row < 4; ++row) {
                for (unsigned col = 0; col < 4; ++col) {
                    const double expected = file[row][col];
                    EXPECT_NEAR(local[4 * col + row], expected,
                                m.shear * std::max(1.0, std::fabs(expected)))
                        << "node " << i << " element " << row << "," << col;
                }
            }
        }
    }
}

// Every click on the model: the chain is the path from the part up to the
// model's root, each further click climbs one level and after the root it
// starts again at the part.
TEST_F(LoaderTest, PickChainIsTheModelPathAndClimbingWraps) {
    for (const RealModel &m : kRealModels) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<Model> model = mustLoad(m.path);
        ASSERT_TRUE(model);
        ModelScene scene(*model);
        CoutCapture quiet;
        std::size_t picked = 0;
        std::size_t longest = 0;
        for (int y = 10; y < kWindowHeight; y += 35) {
            for (int x = 10; x < kWindowWidth; x += 35) {
                Selection selection;
                scene.click(selection, x, y);
                const int part = selection.getSelectedObject();
                if (part == -1) {
                    continue;
                }
                ++picked;
                const std::vector<int> path = pathUp(*model, part);
                ASSERT_FALSE(path.empty()) << "picked " << part << ", not a model node";
                longest = std::max(longest, path.size());
                for (std::size_t step = 1; step <= path.size(); ++step) {
                    scene.click(selection, x, y);
                    EXPECT_EQ(selection.getSelectedObject(), path[step % path.size()])
                        << "at " << x << "," << y << " click " << step;
                }
            }
        }
        EXPECT_GT(picked, 10U) << "the model should cover much of the window";
        EXPECT_GE(longest, 3U);
    }
}

// Window-space vertices of every polygon the scene draws, in walk order.
std::vector<Primitive> drawnPolygons(ModelScene &scene) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(scene.camera.getProjection());
    std::vector<Primitive> out;
    for (const Primitive &p : feedback([&] { scene.camera.redraw(); })) {
        if (p.kind == GL_POLYGON_TOKEN) {
            out.push_back(p);
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    return out;
}

// Triangles that node `index` and everything below it draw.
std::size_t subtreeTriangles(const Model &model, std::size_t index) {
    std::size_t count = 0;
    std::vector<bool> inside(model.nodes().size(), false);
    for (std::size_t i = index; i < model.nodes().size(); ++i) {
        const int parent = model.nodes()[i].parent;
        inside[i] = i == index || (parent >= 0 && inside[parent]);
        if (!inside[i]) {
            continue;
        }
        for (const Mesh *mesh : model.nodes()[i].geometry->meshes()) {
            count += mesh->indices.size() / 3;
        }
    }
    return count;
}

// A part is picked, the selection climbs to the part's parent and the arrow
// key moves it: every triangle of the parent's subtree moves on screen, by
// one and the same amount, and no other triangle moves.
TEST_F(LoaderTest, MovingAPartMovesItsSubParts) {
    std::unique_ptr<Model> model = mustLoad(kFigure);
    ASSERT_TRUE(model);
    ModelScene scene(*model);
    scene.lookOrtho(6.0, -2.5, 2.5, -2.0, 2.0, 1.0, 12.0);

    CoutCapture quiet;
    Selection selection;
    int moved = -1;
    for (int y = 20; y < kWindowHeight && moved == -1; y += 20) {
        for (int x = 20; x < kWindowWidth && moved == -1; x += 20) {
            scene.click(selection, x, y);
            const std::vector<int> path = pathUp(*model, selection.getSelectedObject());
            if (path.size() >= 3) {
                scene.click(selection, x, y); // up to the part's parent
                moved = selection.getSelectedObject();
                ASSERT_EQ(moved, path[1]);
            } else if (!path.empty()) {
                selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, x, y, nullptr);
            }
        }
    }
    ASSERT_NE(moved, -1) << "no part with a parent below the root was picked";
    std::size_t index = 0;
    while (model->nodes()[index].placing->getID() != moved) {
        ++index;
    }

    const std::vector<Primitive> before = drawnPolygons(scene);
    selection.keyPressed('t', 0, 0);
    for (int i = 0; i < 5; ++i) {
        selection.specialPressed(GLUT_KEY_RIGHT, 0, 0);
    }
    const std::vector<Primitive> after = drawnPolygons(scene);
    ASSERT_EQ(before.size(), after.size());

    std::size_t shifted = 0;
    float dx = 0.0f;
    float dy = 0.0f;
    for (std::size_t p = 0; p < before.size(); ++p) {
        const FeedbackVertex &a = before[p].vertices[0];
        const FeedbackVertex &b = after[p].vertices[0];
        if (std::fabs(b.x - a.x) < 1e-2f && std::fabs(b.y - a.y) < 1e-2f) {
            continue;
        }
        if (shifted++ == 0) {
            dx = b.x - a.x;
            dy = b.y - a.y;
        }
        EXPECT_NEAR(b.x - a.x, dx, 0.05f) << "polygon " << p;
        EXPECT_NEAR(b.y - a.y, dy, 0.05f) << "polygon " << p;
    }
    EXPECT_EQ(shifted, subtreeTriangles(*model, index));
    EXPECT_GT(std::hypot(dx, dy), 5.0f) << "five key steps should move the part visibly";
}

// Selecting a node outlines its subtree in pure white: the walk's cubes
// (one per child walked inside the outline) and a box of twelve edges round
// each node that draws meshes; nothing is white while nothing is selected.
TEST_F(LoaderTest, SelectedSubtreeIsOutlinedInPureWhite) {
    std::unique_ptr<Model> model = mustLoad(kFigure);
    ASSERT_TRUE(model);
    ModelScene scene(*model);
    scene.lookOrtho(20.0, -10.0, 10.0, -10.0, 10.0, 1.0, 40.0);

    const auto whiteSegments = [&](int selected) {
        scene.camera.selected = selected;
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(scene.camera.getProjection());
        const std::size_t n = whiteLines(feedback([&] { scene.camera.redraw(); })).size();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        return n;
    };
    EXPECT_EQ(whiteSegments(-1), 0U);
    for (const std::size_t index : {std::size_t{0}, model->nodes().size() / 2}) {
        std::vector<bool> inside(model->nodes().size(), false);
        std::size_t members = 0;
        std::size_t boxes = 0;
        for (std::size_t i = index; i < model->nodes().size(); ++i) {
            const int parent = model->nodes()[i].parent;
            inside[i] = i == index || (parent >= 0 && inside[parent]);
            if (inside[i]) {
                ++members;
                boxes += model->nodes()[i].geometry->meshes().empty() ? 0 : 1;
            }
        }
        const std::size_t cubes = 2 * members - 1; // each member's mesh node, each child edge
        EXPECT_EQ(whiteSegments(model->nodes()[index].placing->getID()), 24 * cubes + 12 * boxes)
            << "node " << index;
    }
}

// A mesh that several nodes use is converted once and drawn by each.
TEST_F(LoaderTest, SharedMeshIsStoredOnce) {
    std::unique_ptr<Model> model = mustLoad(kEngine);
    ASSERT_TRUE(model);
    std::map<unsigned, std::set<const Mesh *>> byIndex;
    std::map<unsigned, int> users;
    for (std::size_t i = 0; i < model->nodes().size(); ++i) {
        const std::vector<const Mesh *> &drawn = model->nodes()[i].geometry->meshes();
        const aiNode &source = *ModelInternals::source(*model, i);
        ASSERT_EQ(drawn.size(), source.mNumMeshes);
        for (unsigned k = 0; k < source.mNumMeshes; ++k) {
            byIndex[source.mMeshes[k]].insert(drawn[k]);
            ++users[source.mMeshes[k]];
        }
    }
    int shared = 0;
    for (const auto &entry : byIndex) {
        EXPECT_EQ(entry.second.size(), 1U) << "mesh " << entry.first;
        shared += users[entry.first] > 1 ? 1 : 0;
    }
    EXPECT_GT(shared, 0) << "the engine uses some meshes in several places";
}

// Framing: the whole model lies in a box of kFramedSize centred on the origin,
// touching it on its longest side.
// The box of what root draws, in a view of +-10, from feedback mode.
struct DrawnBox {
    float low[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    float high[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};

    float extent() const {
        float e = 0.0f;
        for (int k = 0; k < 3; ++k) {
            e = std::max(e, high[k] - low[k]);
        }
        return e;
    }
};

DrawnBox drawnBox(Knot &root) {
    DrawnBox box;
    glMatrixMode(GL_PROJECTION);
    glOrtho(-10.0, 10.0, -10.0, 10.0, -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    for (const Primitive &p : feedback([&] { root.traversal(Knot::kNoSelection); })) {
        for (const FeedbackVertex &v : p.vertices) {
            const float world[3] = {(v.x / kWindowWidth * 2.0f - 1.0f) * 10.0f,
                                    (v.y / kWindowHeight * 2.0f - 1.0f) * 10.0f,
                                    (1.0f - 2.0f * v.z) * 10.0f};
            for (int k = 0; k < 3; ++k) {
                box.low[k] = std::min(box.low[k], world[k]);
                box.high[k] = std::max(box.high[k], world[k]);
            }
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    return box;
}

TEST_F(LoaderTest, FramedModelFillsTheFramingBox) {
    for (const RealModel &m : kRealModels) {
        SCOPED_TRACE(m.name);
        std::unique_ptr<Model> model = mustLoad(m.path);
        ASSERT_TRUE(model);
        SGRoot root;
        root.addChild(&model->top());
        const DrawnBox box = drawnBox(root);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(box.low[k] + box.high[k], 0.0f, 0.1f) << "axis " << k;
        }
        EXPECT_NEAR(box.extent(), Model::kFramedSize, 0.1);
    }
}

// A node table without its first two columns, the identities, which differ
// from one load to the next.
std::string matricesOf(const Model &model) {
    std::ostringstream table;
    model.printNodeTable(table);
    std::istringstream lines(table.str());
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        out += line.substr(line.find(' ', line.find(' ') + 1)) + '\n';
    }
    return out;
}

// The framed size is a load option: the model is drawn that large, and its
// node table, in the file's own units, does not change with it.
TEST_F(LoaderTest, TheFramedSizeIsALoadOption) {
    std::unique_ptr<Model> usual = mustLoad(kEngine);
    ASSERT_TRUE(usual);
    const std::string usualMatrices = matricesOf(*usual);
    const struct {
        const char *name;
        double size;
    } cases[] = {{"smaller", 1.5}, {"the usual", Model::kFramedSize}, {"larger", 7.0}};
    for (const auto &c : cases) {
        Model::LoadOptions options;
        options.framedSize = c.size;
        scenepick::Made<Model> made = Model::load(kEngine, options);
        ASSERT_TRUE(made.value) << c.name << ": " << made.problem.reason();
        EXPECT_FALSE(made.problem) << c.name;
        EXPECT_NEAR(made.value->framingScale() / usual->framingScale(), c.size / Model::kFramedSize,
                    1e-12)
            << c.name;
        SGRoot root;
        root.addChild(&made.value->top());
        EXPECT_NEAR(drawnBox(root).extent(), c.size, 0.05 * c.size) << c.name;
        EXPECT_EQ(matricesOf(*made.value), usualMatrices) << c.name;
    }
}

// A file that cannot be read makes nothing and says why, whichever form is called.
TEST_F(LoaderTest, BothLoadFormsGiveTheSameReason) {
    const std::string missing = ::testing::TempDir() + "no-such-model.glb";
    std::string error;
    EXPECT_FALSE(Model::load(missing, error));
    const scenepick::Made<Model> made = Model::load(missing);
    EXPECT_FALSE(made.value);
    ASSERT_TRUE(made.problem);
    EXPECT_EQ(made.problem.reason(), error);
    EXPECT_EQ(error, "no such file");
}

// name, written with bytes in a folder that goes when the program ends.
std::string writeFile(const std::string &name, const std::string &bytes) {
    static const testing_gl::TempFolder folder("scenepick-loader-");
    const std::string path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string prefixOf(const std::string &path, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string noise(std::size_t n) {
    std::mt19937 rng(12);
    std::string bytes(n, '\0');
    for (char &c : bytes) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return bytes;
}

// A Collada file of one triangle at the end of a chain of `depth` nested
// nodes below the root, each a little above its parent.
std::string nestedCollada(int depth) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
        "<library_geometries><geometry id=\"tri\"><mesh>\n"
        "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>\n"
        "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\">"
        "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
        "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n"
        "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<p>0 1 2</p></triangles>\n"
        "</mesh></geometry></library_geometries>\n"
        "<library_visual_scenes><visual_scene id=\"s\">\n";
    for (int i = 0; i < depth; ++i) {
        text += "<node id=\"n" + std::to_string(i) + "\"><translate>0 0.001 0</translate>";
    }
    text += "<instance_geometry url=\"#tri\"/>";
    for (int i = 0; i < depth; ++i) {
        text += "</node>";
    }
    return text + "\n</visual_scene></library_visual_scenes>\n"
                  "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n";
}

// The deepest tree taken is drawn and picked within OpenGL's stacks; one
// level more is refused.
TEST_F(LoaderTest, DeepestTreeTakenIsDrawnAndPickedAndDeeperIsRefused) {
    std::string error;
    std::unique_ptr<Model> deep = Model::load(writeFile("deep.dae", nestedCollada(1000)), error);
    ASSERT_TRUE(deep) << error;
    EXPECT_EQ(deep->depth(), 1000);
    SGRoot root;
    root.addChild(&deep->top());
    glMatrixMode(GL_PROJECTION);
    glOrtho(-3.0, 3.0, -3.0, 3.0, -3.0, 3.0);
    glMatrixMode(GL_MODELVIEW);
    const std::vector<Hit> hits = selectHits([&] { root.traversal(Knot::kNoSelection); });
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    ASSERT_EQ(hits.size(), 1U);
    ASSERT_FALSE(hits[0].names.empty());
    EXPECT_EQ(hits[0].names.front(), static_cast<GLuint>(deep->nodes().front().placing->getID()));
    EXPECT_EQ(hits[0].names.back(), static_cast<GLuint>(deep->nodes().back().placing->getID()))
        << "the innermost name is the part's own node";

    EXPECT_FALSE(Model::load(writeFile("deeper.dae", nestedCollada(1001)), error));
    EXPECT_EQ(error, "has a node tree deeper than 1000 levels");
}

// The chain of a click on the part at the bottom of the deepest tree taken
// was its first 61 levels and the part: the 939 levels between were lost.
TEST_F(LoaderTest, ClickOnTheDeepestPartTakenClimbsEveryLevelOfItsPath) {
    std::string error;
    std::unique_ptr<Model> deep = Model::load(writeFile("deep.dae", nestedCollada(1000)), error);
    ASSERT_TRUE(deep) << error;
    ModelScene scene(*deep);
    const std::vector<Primitive> drawn = drawnPolygons(scene);
    ASSERT_EQ(drawn.size(), 1U);
    double cx = 0.0, cy = 0.0;
    for (const FeedbackVertex &v : drawn[0].vertices) {
        cx += v.x / 3.0;
        cy += v.y / 3.0;
    }
    const int x = static_cast<int>(std::lround(cx));
    const int y = kWindowHeight - static_cast<int>(std::lround(cy));
    const std::vector<int> path = pathUp(*deep, deep->nodes().back().placing->getID());
    ASSERT_EQ(path.size(), 1001U);

    Selection selection;
    CoutCapture quiet;
    EXPECT_EQ(selection.pickAt(x, y, scene.camera.getProjection()), path);
    scene.click(selection, x, y);
    ASSERT_EQ(selection.getSelectedObject(), path.front());
    EXPECT_EQ(selection.getChain(), path);
    for (std::size_t step = 1; step <= path.size(); ++step) {
        scene.click(selection, x, y);
        if (selection.getSelectedObject() != path[step % path.size()]) {
            ADD_FAILURE() << "click " << step << " selected " << selection.getSelectedObject()
                          << " instead of " << path[step % path.size()];
            break;
        }
    }
}

TEST_F(LoaderTest, BrokenFilesAreRefusedWithAReason) {
    const struct {
        const char *name;
        std::string path;
        const char *reason;
    } cases[] = {
        {"missing", kModels + "no/such/model.glb", "no such file"},
        {"directory", kModels + "glTF2", "is a directory"},
        {"empty", kModels + "invalid/empty.obj", "is empty"},
        {"truncated", writeFile("truncated.glb", prefixOf(kEngine, 4096)), "cannot be read"},
        {"noise", writeFile("noise.glb", noise(5000)), "cannot be read"},
        {"unsupported", kModels + "invalid/readme.txt", "cannot be read"},
        {"forged counts", kModels + "invalid/OutOfMemory.off", "declares more vertices"},
        {"malformed faces", kModels + "invalid/malformed.obj", "cannot be read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(Model::load(c.path, error));
        EXPECT_EQ(error.rfind(c.reason, 0), 0U) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

} // namespace
