// SPDX-License-Identifier: MIT
// Saving a posed model, on real OpenGL and the loader's own test models:
// parts picked and moved, turned and scaled with the user's keys, saved,
// read back; the node table of the file read back is the table printed
// before the save. Saves that cannot be done leave any earlier file alone.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_contents.h"
#include "host_signals.h"
#include "model_files.h"
#include "model_fixture.h"
#include "node_table.h"

using namespace scenepick; // the host layer

using namespace testing_gl;
using namespace node_table;
namespace fs = std::filesystem;

namespace {

using namespace model_files;

std::vector<Row> nodeTable(const Model &model) {
    std::ostringstream text;
    model.printNodeTable(text);
    std::istringstream lines(text.str());
    TableReader table;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(table.read(line)) << line;
    }
    return table.rows();
}

// Written as floats, read back as floats and decomposed again.
constexpr double kFloatPrecision = 1e-5;

// Same shape and names, and each transform within float precision. A node
// the file leaves unnamed may come back with a name the exporter made up.
void expectSameTable(const std::vector<Row> &expected, const std::vector<Row> &actual) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i) + " '" + expected[i].name + "'");
        EXPECT_EQ(actual[i].parent, expected[i].parent);
        if (!expected[i].name.empty()) {
            EXPECT_EQ(actual[i].name, expected[i].name);
        }
        EXPECT_LT(distance(expected[i], actual[i]), kFloatPrecision);
    }
}

// Each node draws as many meshes as before, each with as many triangles
// over the same box, in its material's colour. (Vertex counts may differ: a
// writer may share a vertex between faces that the original repeated.)
void expectSameMeshes(const Model &expected, const Model &actual) {
    ASSERT_EQ(actual.nodes().size(), expected.nodes().size());
    for (std::size_t i = 0; i < expected.nodes().size(); ++i) {
        const std::vector<const Mesh *> &was = expected.nodes()[i].geometry->meshes();
        const std::vector<const Mesh *> &is = actual.nodes()[i].geometry->meshes();
        ASSERT_EQ(is.size(), was.size()) << "node " << i;
        for (std::size_t k = 0; k < was.size(); ++k) {
            SCOPED_TRACE("node " + std::to_string(i) + " mesh " + std::to_string(k));
            EXPECT_EQ(is[k]->indices.size(), was[k]->indices.size());
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(is[k]->low[axis], was[k]->low[axis], 1e-4);
                EXPECT_NEAR(is[k]->high[axis], was[k]->high[axis], 1e-4);
            }
            EXPECT_NEAR(is[k]->colour.r, was[k]->colour.r, 1e-3);
            EXPECT_NEAR(is[k]->colour.g, was[k]->colour.g, 1e-3);
            EXPECT_NEAR(is[k]->colour.b, was[k]->colour.b, 1e-3);
        }
    }
}

// What an earlier save left at the target, to be found there unchanged.
const char kEarlier[] = "an earlier save, to be kept whole\n";

// A folder of its own for each test, removed afterwards.
class SaveTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        std::string name = ::testing::TempDir() + "scenepick_save.XXXXXX";
        ASSERT_NE(mkdtemp(&name[0]), nullptr);
        folder = name;
    }
    void TearDown() override {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
        GLTest::TearDown();
    }
    fs::path folder;
};

// The model in its scene, picked through a Selection with the mouse and
// moved with its keys, as a user does.
class Poser {
public:
    explicit Poser(Model &model) : model(model), scene(model) {}
    Poser(const Poser &) = delete;
    Poser &operator=(const Poser &) = delete;

    // Picks what is under x, y (window pixels, top left origin), climbs
    // `climbs` levels with further clicks, then moves, turns and scales it
    // with the keys and lets it go. Returns the table line of the node
    // moved, or -1 when the click hit nothing.
    long pickAndPose(int x, int y, int climbs) {
        CoutCapture quiet;
        click(x, y);
        for (int i = 0; i < climbs && selection.getSelectedObject() != Knot::kNoSelection; ++i) {
            click(x, y);
        }
        const int id = selection.getSelectedObject();
        if (id == Knot::kNoSelection) {
            return -1;
        }
        const int keys[][2] = {{'t', GLUT_KEY_RIGHT}, {'t', GLUT_KEY_PAGE_UP},
                               {'r', GLUT_KEY_UP},    {'r', GLUT_KEY_LEFT},
                               {'h', GLUT_KEY_DOWN},  {'h', GLUT_KEY_PAGE_DOWN}};
        for (const auto &k : keys) {
            selection.keyPressed(static_cast<unsigned char>(k[0]), x, y);
            for (int step = 0; step < 3; ++step) {
                selection.specialPressed(k[1], x, y);
            }
        }
        selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_DOWN, x, y, scene.camera.getProjection());
        selection.mousePressed(GLUT_RIGHT_BUTTON, GLUT_UP, x, y, scene.camera.getProjection());
        for (std::size_t i = 0; i < model.nodes().size(); ++i) {
            if (model.nodes()[i].placing->getID() == id) {
                return static_cast<long>(i);
            }
        }
        ADD_FAILURE() << "picked " << id << ", not a model node";
        return -1;
    }

private:
    void click(int x, int y) { scene.click(selection, x, y); }

    Model &model;
    ModelScene scene;
    Selection selection;
};

const struct RoundTrip {
    const char *name;
    std::string model;
    const char *saveAs;
} kRoundTrips[] = {
    {"engine as glb", kEngine, "posed.glb"},
    {"engine as gltf", kEngine, "posed.gltf"},
    {"figure as glb", kFigure, "posed.glb"},
};

TEST_F(SaveTest, PosedModelReadsBackAsItWasSaved) {
    for (const RoundTrip &c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Model> model = mustLoad(c.model);
        ASSERT_TRUE(model);
        const std::vector<Row> original = nodeTable(*model);

        // Clicks across the window until three hit: the first part is moved
        // itself, the second one level up, the third two levels up.
        std::set<long> moved;
        {
            Poser poser(*model);
            int hits = 0;
            for (int y = 40; y < kWindowHeight && hits < 3; y += 40) {
                for (int x = 40; x < kWindowWidth && hits < 3; x += 40) {
                    const long line = poser.pickAndPose(x, y, hits);
                    if (line >= 0) {
                        moved.insert(line);
                        ++hits;
                    }
                }
            }
        }
        ASSERT_GE(moved.size(), 2U) << "the clicks should reach parts of the model";
        const std::vector<Row> posed = nodeTable(*model);

        const fs::path out = folder / c.saveAs;
        std::string error;
        ASSERT_TRUE(model->save(out.string(), error)) << error;
        EXPECT_EQ(error, "");
        std::unique_ptr<Model> back = mustLoad(out.string());
        ASSERT_TRUE(back);
        const std::vector<Row> reread = nodeTable(*back);
        expectSameTable(posed, reread);

        ASSERT_EQ(reread.size(), original.size());
        for (std::size_t i = 0; i < original.size(); ++i) {
            const bool changed = distance(original[i], reread[i]) > 1e-3;
            EXPECT_EQ(changed, moved.count(static_cast<long>(i)) == 1)
                << "line " << i << " '" << original[i].name << "'";
        }
    }
}

// Read back, an unchanged model is the original: its table, its meshes and
// their colours, and the framing they get.
TEST_F(SaveTest, UnchangedModelReadsBackAsTheOriginal) {
    for (const RoundTrip &c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Model> model = mustLoad(c.model);
        ASSERT_TRUE(model);
        const fs::path out = folder / c.saveAs;
        std::string error;
        ASSERT_TRUE(model->save(out.string(), error)) << error;
        std::unique_ptr<Model> back = mustLoad(out.string());
        ASSERT_TRUE(back);
        expectSameTable(nodeTable(*model), nodeTable(*back));
        expectSameMeshes(*model, *back);
        // The meshes are in the file's units again: the same framing
        // brings them to the host's.
        EXPECT_NEAR(back->framingScale() / model->framingScale(), 1.0, kFloatPrecision);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(back->framingCentre()[k], model->framingCentre()[k],
                        kFloatPrecision * 3.0 / model->framingScale());
        }
    }
}

// A .gltf keeps its buffers in a .bin that it names; both land beside each
// other under their final names, a second save replaces both, and nothing
// else is left in the folder.
TEST_F(SaveTest, GltfBringsItsBufferFileAndLeavesNothingElse) {
    std::unique_ptr<Model> model = mustLoad(kEngine);
    ASSERT_TRUE(model);
    const fs::path out = folder / "engine.gltf";
    std::string error;
    ASSERT_TRUE(model->save(out.string(), error)) << error;
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"engine.gltf", "engine.bin"}));
    EXPECT_NE(contents(out).find("\"engine.bin\""), std::string::npos);

    std::ofstream(folder / "engine.bin", std::ios::binary) << kEarlier;
    ASSERT_TRUE(model->save(out.string(), error)) << error;
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"engine.gltf", "engine.bin"}));
    std::unique_ptr<Model> back = mustLoad(out.string());
    ASSERT_TRUE(back);
    expectSameTable(nodeTable(*model), nodeTable(*back));
}

// sysfs refuses a new entry to root as an operation, to others by permission.
const std::string kSysRefusal = std::strerror(geteuid() == 0 ? EPERM : EACCES);

TEST_F(SaveTest, FailedSaveSaysWhyAndKeepsTheEarlierFile) {
    std::unique_ptr<Model> model = mustLoad(kFigure);
    ASSERT_TRUE(model);
    std::ofstream(folder / "earlier.glb", std::ios::binary) << kEarlier;
    std::ofstream(folder / "earlier.xyz", std::ios::binary) << kEarlier;
    std::ofstream(folder / "plain-file", std::ios::binary) << kEarlier;
    fs::create_directory(folder / "a-folder.glb");

    const struct {
        const char *name;
        fs::path out;
        std::string reason;
    } cases[] = {
        {"folder that does not exist", folder / "no" / "such" / "out.glb",
         "cannot write in its folder: No such file or directory"},
        {"a file as its folder", folder / "plain-file" / "out.glb",
         "cannot write in its folder: Not a directory"},
        {"folder no one may write", "/sys/scenepick-save.glb",
         "cannot write in its folder: " + kSysRefusal},
        {"extension no exporter writes", folder / "earlier.xyz", "no exporter writes .xyz files"},
        {"no extension", folder / "plain-file", "has no extension to choose a format by"},
        {"a folder at the target", folder / "a-folder.glb", "is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> before = filesIn(folder);
        std::string error;
        EXPECT_FALSE(model->save(c.out.string(), error));
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(filesIn(folder), before);
    }
    EXPECT_FALSE(fs::exists("/sys/scenepick-save.glb"));
    for (const char *kept : {"earlier.glb", "earlier.xyz", "plain-file"}) {
        EXPECT_EQ(contents(folder / kept), kEarlier) << kept;
    }
}

// A write that fails part way, as on a full disk: here the file size limit
// stops it, for root too. SIGXFSZ keeps its default action, as a host that
// sets nothing has it: the save itself keeps it from ending the process.
TEST_F(SaveTest, WriteThatFailsPartWayKeepsTheEarlierFile) {
    std::unique_ptr<Model> model = mustLoad(kEngine);
    ASSERT_TRUE(model);
    const fs::path out = folder / "engine.glb";
    std::ofstream(out, std::ios::binary) << kEarlier;

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024; // the engine takes some 2 MB
    const auto oldHandler = std::signal(SIGXFSZ, SIG_DFL);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool wrote = model->save(out.string(), error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(wrote);
    EXPECT_EQ(error, "cannot be written: File too large");
    EXPECT_EQ(contents(out), kEarlier);
    EXPECT_EQ(filesIn(folder), std::set<std::string>{"engine.glb"});
}

// A host that ignored SIGCHLD, or reaped its children in a handler, read
// the writer's lost status as a clean exit and moved its partial file in.
TEST_F(SaveTest, SaveInAHostThatReapsItsOwnChildrenFailsOrSucceedsAsTheWriterSaid) {
    using host_signals::Children;
    std::unique_ptr<Model> model = mustLoad(kEngine);
    ASSERT_TRUE(model);
    const struct {
        Children children;
        rlim_t limit; // RLIM_INFINITY: none.
        std::string expected;
    } cases[] = {
        {Children::IGNORED, 64 * 1024, "cannot be written: File too large"},
        {Children::REAPED, 64 * 1024, "cannot be written: File too large"},
        {Children::IGNORED, RLIM_INFINITY, ""},
        {Children::REAPED, RLIM_INFINITY, ""},
    };
    for (const auto &c : cases) {
        const std::string name = std::string(host_signals::nameOf(c.children)) +
                                 (c.limit == RLIM_INFINITY ? "" : ", file size limit");
        SCOPED_TRACE(name);
        const fs::path here = folder / (c.limit == RLIM_INFINITY ? "free" : "limited");
        fs::create_directories(here);
        const fs::path out = here / "engine.glb";
        std::ofstream(out, std::ios::binary) << kEarlier;
        const std::string said = host_signals::inHost(c.children, [&] {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit small{};
            getrlimit(RLIMIT_FSIZE, &small);
            const rlimit saved = small;
            small.rlim_cur = std::min(c.limit, small.rlim_max);
            setrlimit(RLIMIT_FSIZE, &small);
            std::string error;
            model->save(out.string(), error);
            setrlimit(RLIMIT_FSIZE, &saved);
            return error;
        });
        EXPECT_EQ(said, c.expected);
        if (c.expected.empty()) {
            EXPECT_EQ(contents(out).rfind("glTF", 0), 0U);
        } else {
            const std::string kept = contents(out);
            EXPECT_TRUE(kept == kEarlier) << "found " << kept.size() << " bytes";
        }
        EXPECT_EQ(filesIn(here), std::set<std::string>{"engine.glb"});
        fs::remove_all(here);
    }
}

// A host killed mid-save left its writer writing, or stopped, for good,
// and the private folder with a copy of the model beside the target.
TEST_F(SaveTest, AHostKilledMidSaveTakesItsWriterAndTheNextSaveClearsWhatItLeft) {
    std::unique_ptr<Model> model = mustLoad(kEngine);
    ASSERT_TRUE(model);
    const fs::path out = folder / "engine.glb";
    // Named like a private folder, but not of the pattern saves make.
    const std::string notes = ".scenepick-notes";
    fs::create_directory(folder / notes);
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        for (std::string error;;) {
            model->save(out.string(), error);
        }
    }
    // A writer caught while it writes a file in its private folder, and
    // stopped there.
    const std::string privatePart = (folder / ".scenepick-").string();
    pid_t writer = -1;
    for (int tries = 0; tries < 20000 && writer < 0; ++tries) {
        for (const pid_t p : host_signals::childrenOf(host)) {
            if (kill(p, SIGSTOP) != 0) {
                continue;
            }
            if (host_signals::hasOpen(p, privatePart, "/engine.glb") && !host_signals::ended(p)) {
                writer = p;
            } else {
                kill(p, SIGCONT);
            }
        }
        usleep(500);
    }
    const auto isPrivate = [](const std::string &n) {
        return n.rfind(".scenepick-", 0) == 0 && n != ".scenepick-notes";
    };
    const auto leftovers = [&] {
        std::set<std::string> found;
        for (const std::string &n : filesIn(folder)) {
            if (isPrivate(n)) {
                found.insert(n);
            }
        }
        return found;
    };
    EXPECT_GT(writer, 0) << "no writer was seen";
    // A save beside a live one leaves the live one's folder alone.
    const std::set<std::string> live = leftovers();
    EXPECT_EQ(live.size(), 1U);
    std::string error;
    EXPECT_TRUE(model->save(out.string(), error)) << error;
    EXPECT_EQ(leftovers(), live);

    kill(host, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    bool writerEnded = writer < 0;
    for (int tries = 0; tries < 500 && !writerEnded; ++tries) {
        writerEnded = host_signals::ended(writer);
        usleep(10000);
    }
    EXPECT_TRUE(writerEnded) << "the writer outlived its host";
    if (!writerEnded) {
        kill(writer, SIGKILL); // the test's own grandchild
    }

    EXPECT_EQ(leftovers(), live);
    EXPECT_TRUE(model->save(out.string(), error)) << error;
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"engine.glb", notes}));
    EXPECT_EQ(contents(out).rfind("glTF", 0), 0U);
}

// Permissions stop everyone but root, for whom the /sys case above stands.
TEST_F(SaveTest, ReadOnlyFolderKeepsTheEarlierFile) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes in a read-only folder";
    }
    std::unique_ptr<Model> model = mustLoad(kFigure);
    ASSERT_TRUE(model);
    const fs::path out = folder / "figure.glb";
    std::ofstream(out, std::ios::binary) << kEarlier;
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    std::string error;
    EXPECT_FALSE(model->save(out.string(), error));
    EXPECT_EQ(error, "cannot write in its folder: Permission denied");
    EXPECT_EQ(contents(out), kEarlier);
}

// A file its owner made read-only stays, though its folder may be written.
TEST_F(SaveTest, ReadOnlyFileIsNotReplaced) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes a read-only file";
    }
    std::unique_ptr<Model> model = mustLoad(kFigure);
    ASSERT_TRUE(model);
    const fs::path out = folder / "figure.glb";
    std::ofstream(out, std::ios::binary) << kEarlier;
    fs::permissions(out, fs::perms::owner_read);
    std::string error;
    EXPECT_FALSE(model->save(out.string(), error));
    EXPECT_EQ(error, "cannot be replaced: Permission denied");
    EXPECT_EQ(contents(out), kEarlier);
    EXPECT_EQ(filesIn(folder), std::set<std::string>{"figure.glb"});
}

// ---- What any glTF tool opens ------------------------------------------

// The Khronos glTF validator's report on file, and whether it found no error.
// A test that cannot run it fails, saying how to install it.
struct Validation {
    bool clean = false;
    std::string report;
};

Validation validate(const fs::path &file) {
    const fs::path script = SCENEPICK_GLTF_VALIDATOR;
    if (std::string(SCENEPICK_NODE).empty() ||
        !fs::exists(script.parent_path() / "node_modules" / "gltf-validator")) {
        ADD_FAILURE() << "the Khronos glTF validator is not installed: run bash scripts/setup "
                         "(it needs Node.js and npm, and runs npm ci in tools/gltf-validator)";
        return {};
    }
    // Run from the file's folder, so that the folder's name may hold any
    // byte (Node.js reads its arguments as UTF-8).
    const fs::path report = file.string() + ".report";
    const std::string cmd = "cd '" + file.parent_path().string() + "' && '" + SCENEPICK_NODE +
                            "' '" + script.string() + "' '" + file.filename().string() + "' >'" +
                            report.string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    Validation v;
    v.report = contents(report);
    fs::remove(report);
    v.clean = status == 0 && v.report.find(": 0 errors") != std::string::npos;
    return v;
}

// One file of each format of the loader's test models whose saves the
// validator rejected: images left behind (duck, BoxTextured, test1,
// spider), normals of no length (spider), weights that do not sum to one
// (animation_with_skeleton), and a bone that names no node, on which the
// writer crashed (anim_test).
const struct Format {
    const char *name;
    std::string model;
} kFormats[] = {
    {"glb", kEngine},
    {"gltf", kModels + "glTF2/BoxTextured-glTF/BoxTextured.gltf"},
    {"ASE", kFigure},
    {"OBJ", kModels + "OBJ/spider.obj"},
    {"Collada", kModels + "Collada/duck.dae"},
    {"3DS", kModels + "3DS/test1.3ds"},
    {"FBX", kModels + "FBX/animation_with_skeleton.fbx"},
    {"X", kModels + "X/anim_test.x"},
};

// Saved as .glb and .gltf, each file passes the validator with no error and
// reads back with the table printed before the save, names and all.
TEST_F(SaveTest, SavesOfEveryFormatPassTheValidatorAndReadBack) {
    for (const Format &f : kFormats) {
        for (const char *as : {"saved.glb", "saved.gltf"}) {
            SCOPED_TRACE(std::string(f.name) + " as " + as);
            std::unique_ptr<Model> model = mustLoad(f.model);
            ASSERT_TRUE(model);
            const fs::path out = folder / f.name / as;
            fs::create_directories(out.parent_path());
            std::string error;
            ASSERT_TRUE(model->save(out.string(), error)) << error;
            const Validation v = validate(out);
            EXPECT_TRUE(v.clean) << v.report;
            std::unique_ptr<Model> back = mustLoad(out.string());
            ASSERT_TRUE(back);
            const std::vector<Row> before = nodeTable(*model);
            const std::vector<Row> after = nodeTable(*back);
            expectSameTable(before, after);
            // The file holds an empty name as it is; the loader's glTF
            // reader names such a node by its place.
            for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
                const std::string expected =
                    before[i].name.empty() ? "nodes[" + std::to_string(i) + "]" : before[i].name;
                EXPECT_EQ(after[i].name, expected) << "line " << i;
            }
        }
    }
}

// A one-triangle glTF whose nodes hang under one root, each with the JSON
// members given (a name, a matrix).
// With materials, the mesh holds one primitive of that triangle for each
// material's name (a JSON string).
std::string gltfOf(const std::vector<std::string> &nodes,
                   const std::vector<std::string> &materials = {}) {
    std::string children, list;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        children += (i ? "," : "") + std::to_string(i + 1);
        list += ",{\"mesh\":0" + std::string(nodes[i].empty() ? "" : ",") + nodes[i] + "}";
    }
    std::string primitives = R"({"attributes":{"POSITION":0},"indices":1})";
    std::string materialList;
    for (std::size_t m = 0; m < materials.size(); ++m) {
        primitives = (m ? primitives + "," : "") +
                     R"({"attributes":{"POSITION":0},"indices":1,"material":)" + std::to_string(m) +
                     "}";
        materialList += (m ? ",{\"name\":" : "{\"name\":") + materials[m] + "}";
    }
    if (!materials.empty()) {
        materialList = R"("materials":[)" + materialList + "],";
    }
    // Three vertices (0 0 0, 1 0 0, 0 1 0) and indices 0 1 2, as base64.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"root","children":[)" +
           children + "]}" + list + R"(],"meshes":[{"primitives":[)" + primitives + "]}]," +
           materialList +
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
           R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
           R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],)"
           R"("buffers":[{"byteLength":44,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA="}]})";
}

// The writer made shared names unique ("a_node") and named an empty one
// "node"; the saved file now holds the names as the file has them.
TEST_F(SaveTest, NamesAreKeptAsTheFileHasThem) {
    const struct {
        const char *name;
        std::string json;  // As a JSON string.
        std::string table; // As the node table prints it.
    } cases[] = {
        {"shared", R"("a")", "a"},
        {"shared again", R"("a")", "a"},
        {"the writer's own word", R"("node")", "node"},
        {"quote and backslash", R"("say \"hi\" \\ there")", "say \"hi\" \\ there"},
        {"accented", "\"caf\xC3\xA9\"", "caf\xC3\xA9"},
        {"a stand-in's look", R"("scenepick~1~")", "scenepick~1~"},
    };
    std::vector<std::string> nodes;
    for (const auto &c : cases) {
        nodes.push_back("\"name\":" + c.json);
    }
    const fs::path in = folder / "names.gltf";
    std::ofstream(in, std::ios::binary) << gltfOf(nodes);
    std::unique_ptr<Model> model = mustLoad(in.string());
    ASSERT_TRUE(model);
    for (const char *as : {"names.glb", "out.gltf"}) {
        SCOPED_TRACE(as);
        const fs::path out = folder / as;
        std::string error;
        ASSERT_TRUE(model->save(out.string(), error)) << error;
        EXPECT_TRUE(validate(out).clean);
        std::unique_ptr<Model> back = mustLoad(out.string());
        ASSERT_TRUE(back);
        ASSERT_EQ(back->nodes().size(), std::size(cases) + 1);
        EXPECT_EQ(back->nodes()[0].name, "root");
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(back->nodes()[i + 1].name, cases[i].table) << cases[i].name;
        }
    }
    EXPECT_NE(contents(folder / "out.gltf").find("\"name\": \"a\""), std::string::npos);
    EXPECT_EQ(contents(folder / "out.gltf").find("a_node"), std::string::npos);
}

// A node name holding an escape sequence reached the terminal raw through
// the node table, and retitled and recoloured it.
TEST_F(SaveTest, NodeTableShowsNamesEscaped) {
    const struct {
        const char *name;
        std::string json;  // As a JSON string.
        std::string shown; // As the node table prints it.
    } cases[] = {
        {"a title and a colour", R"("a\u001b]0;owned\u0007\u001b[31mb")",
         "a\\x1b]0;owned\\x07\\x1b[31mb"},
        {"line feed", R"("one\ntwo")", "one\\ntwo"},
        {"tab", R"("a\tb")", "a\\tb"},
        {"delete", R"("x\u007fy")", "x\\x7fy"},
        {"backslash", R"("C:\\dir")", "C:\\\\dir"},
        {"accented", R"("caf\u00e9")", "caf\xC3\xA9"},
    };
    std::vector<std::string> nodes;
    for (const auto &c : cases) {
        nodes.push_back("\"name\":" + c.json);
    }
    const fs::path in = folder / "hostile-names.gltf";
    std::ofstream(in, std::ios::binary) << gltfOf(nodes);
    std::unique_ptr<Model> model = mustLoad(in.string());
    ASSERT_TRUE(model);
    std::ostringstream table;
    model->printNodeTable(table);
    EXPECT_EQ(table.str().find_first_of("\x1b\x07\x7f\t\r"), std::string::npos);
    const std::vector<Row> rows = nodeTable(*model);
    ASSERT_EQ(rows.size(), std::size(cases) + 1) << "one line a node";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rows[i + 1].name, cases[i].shown) << cases[i].name;
    }
}

// A material named like the save's stand-ins for the node names was written
// with a node's name instead of its own.
TEST_F(SaveTest, StringsThatLookLikeStandInsAreKeptAsTheyAre) {
    const char *const materials[] = {"scenepick~1~", "scenepick~0~", "scenepick~~2~", "scenepick~",
                                     "x scenepick~3~ y"};
    std::vector<std::string> quoted;
    for (const char *m : materials) {
        quoted.push_back(std::string("\"") + m + "\"");
    }
    const std::vector<std::string> nodeNames = {"left", "scenepick~2~", "right"};
    std::vector<std::string> nodes;
    for (const std::string &n : nodeNames) {
        nodes.push_back("\"name\":\"" + n + "\"");
    }
    const fs::path in = folder / "look-alikes.gltf";
    std::ofstream(in, std::ios::binary) << gltfOf(nodes, quoted);
    std::unique_ptr<Model> model = mustLoad(in.string());
    ASSERT_TRUE(model);
    for (const char *as : {"look-alikes.glb", "out.gltf"}) {
        SCOPED_TRACE(as);
        const fs::path out = folder / as;
        std::string error;
        ASSERT_TRUE(model->save(out.string(), error)) << error;
        const Validation v = validate(out);
        EXPECT_TRUE(v.clean) << v.report;
        const std::string json = contents(out);
        for (const char *m : materials) {
            EXPECT_NE(json.find(std::string("\"") + m + "\""), std::string::npos)
                << "material " << m;
        }
        std::unique_ptr<Model> back = mustLoad(out.string());
        ASSERT_TRUE(back);
        ASSERT_EQ(back->nodes().size(), nodeNames.size() + 1);
        EXPECT_EQ(back->nodes()[0].name, "root");
        for (std::size_t i = 0; i < nodeNames.size(); ++i) {
            EXPECT_EQ(back->nodes()[i + 1].name, nodeNames[i]);
        }
        expectSameTable(nodeTable(*model), nodeTable(*back));
    }
}

// Whether text is valid UTF-8: no stray byte, overlong form, surrogate or
// value past U+10FFFF.
bool validUtf8(const std::string &text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4
                                                                 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        const auto second = static_cast<unsigned char>(length > 1 ? text[i + 1] : 0);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
            return false;
        }
        i += length;
    }
    return true;
}

// A .gltf saved as "caf\xE9 #1.gltf" named its buffer "caf\xE9 #1.bin" in
// its JSON as it is: not UTF-8, and no URI (a space, a '#').
TEST_F(SaveTest, BufferUrisArePercentEncodedUtf8) {
    const struct {
        const char *name;
        std::string folder, file; // Where the save goes, under the test's folder.
        std::string uri;          // The buffer's URI the file must hold.
    } cases[] = {
        {"a Latin-1 byte, a space and a '#'", "out #1 a", "caf\xE9 #1.gltf", "caf%E9%20%231.bin"},
        {"a folder in Latin-1; UTF-8, a percent sign and a colon", "d\xE9j\xE0 #2",
         "caf\xC3\xA9 100%:a.gltf", "caf%C3%A9%20100%25%3Aa.bin"},
        {"unreserved characters kept", "x", "A-z_0.9~.gltf", "A-z_0.9~.bin"},
    };
    std::unique_ptr<Model> model = mustLoad(kFigure);
    ASSERT_TRUE(model);
    const std::vector<Row> before = nodeTable(*model);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path into = folder / c.folder;
        fs::create_directories(into);
        const fs::path out = into / c.file;
        std::string error;
        ASSERT_TRUE(model->save(out.string(), error)) << error;
        const std::string json = contents(out);
        EXPECT_TRUE(validUtf8(json));
        EXPECT_NE(json.find("\"uri\": \"" + c.uri + "\""), std::string::npos)
            << json.substr(0, std::min<std::size_t>(json.size(), 400));
        // The validator is handed the file by a name of plain ASCII (Node.js
        // reads its arguments as UTF-8), beside it, so that it finds the
        // buffer by its URI.
        const fs::path alias = into / "alias.gltf";
        fs::create_hard_link(out, alias);
        const Validation v = validate(alias);
        fs::remove(alias);
        EXPECT_TRUE(v.clean) << v.report;
        std::unique_ptr<Model> back = mustLoad(out.string());
        ASSERT_TRUE(back);
        expectSameTable(before, nodeTable(*back));
    }
}

// A node turned 90 degrees about z and flattened to no depth lost its turn:
// the loader replaced the whole rotation by the identity when one column
// was shorter than 1e-30. The table keeps each matrix, and the saved file
// passes the validator (a flat matrix does not split into TRS).
TEST_F(SaveTest, FlattenedNodesKeepTheirTurn) {
    const struct {
        const char *name;
        std::array<double, 16> matrix; // Column-major, as glTF writes it.
    } cases[] = {
        {"turned about z, scale 1 1 0", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"turned about x, scale 0 2 2", {0, 0, 0, 0, 0, 0, 2, 0, 0, -2, 0, 0, 1, 2, 3, 1}},
        {"a line along a turned axis, scale 0 0 3",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 2.1213203, 2.1213203, 0, 0, 0, 0, 1}},
        {"tiny everywhere, turned about z",
         {0, 1e-35, 0, 0, -1e-35, 0, 0, 0, 0, 0, 1e-35, 0, 0, 0, 0, 1}},
        {"one axis a millionth, turned about z",
         {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1e-6, 0, 0, 0, 0, 1}},
    };
    std::vector<std::string> nodes;
    for (const auto &c : cases) {
        std::ostringstream m;
        m.precision(9);
        m << "\"name\":\"" << c.name << "\",\"matrix\":[";
        for (std::size_t k = 0; k < 16; ++k) {
            m << (k ? "," : "") << c.matrix[k];
        }
        nodes.push_back(m.str() + "]");
    }
    // The root keeps something to frame whatever its children flatten.
    nodes.emplace_back("\"name\":\"plain\"");
    const fs::path in = folder / "flat.gltf";
    std::ofstream(in, std::ios::binary) << gltfOf(nodes);
    std::unique_ptr<Model> model = mustLoad(in.string());
    ASSERT_TRUE(model);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        double local[16];
        model->localMatrix(i + 1, local);
        double largest = 0.0;
        for (const double v : cases[i].matrix) {
            largest = std::max(largest, std::fabs(v));
        }
        for (std::size_t k = 0; k < 16; ++k) {
            EXPECT_NEAR(local[k], cases[i].matrix[k], 1e-6 * largest) << "entry " << k;
        }
    }
    const fs::path out = folder / "flat-saved.gltf";
    std::string error;
    ASSERT_TRUE(model->save(out.string(), error)) << error;
    const Validation v = validate(out);
    EXPECT_TRUE(v.clean) << v.report;
    EXPECT_EQ(v.report.find("NODE_MATRIX_NON_TRS"), std::string::npos) << v.report;
}

// A 1x1 PNG.
const char kPng[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00"
                    "\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49"
                    "\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef"
                    "\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// Images a model names are held in the save, whatever the target's folder;
// an image that is none, or cannot be read safely (a FIFO, a folder, no
// file), is dropped with a reason rather than named and left behind.
TEST_F(SaveTest, ImagesAreHeldInTheSaveOrDroppedWithAReason) {
    const fs::path source = folder / "source";
    fs::create_directories(source / "dir.png");
    std::ofstream(source / "real.png", std::ios::binary).write(kPng, sizeof kPng - 1);
    std::ofstream(source / "text.png", std::ios::binary) << "not an image\n";
    ASSERT_EQ(mkfifo((source / "fifo.png").c_str(), 0600), 0);
    const struct {
        const char *image;
        bool held;
    } cases[] = {{"real.png", true},
                 {"text.png", false},
                 {"fifo.png", false},
                 {"dir.png", false},
                 {"gone.png", false}};
    std::ofstream obj(source / "m.obj"), mtl(source / "m.mtl");
    obj << "mtllib m.mtl\n";
    int material = 0;
    for (const auto &c : cases) {
        mtl << "newmtl m" << material << "\nKd 0.5 0.5 0.5\nmap_Kd " << c.image << "\n";
        obj << "v " << material << " 0 0\nv " << material + 1 << " 0 0\nv " << material
            << " 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl m" << material << "\nf -3/-3 -2/-2 -1/-1\n";
        ++material;
    }
    obj.close();
    mtl.close();
    std::unique_ptr<Model> model = mustLoad((source / "m.obj").string());
    ASSERT_TRUE(model);
    for (const char *as : {"images.glb", "images.gltf"}) {
        SCOPED_TRACE(as);
        const fs::path out = folder / "elsewhere" / as;
        fs::create_directories(out.parent_path());
        std::string error;
        std::vector<std::string> repaired;
        ASSERT_TRUE(model->save(out.string(), error, repaired)) << error;
        const Validation v = validate(out);
        EXPECT_TRUE(v.clean) << v.report;
        for (const auto &c : cases) {
            const bool dropped =
                std::any_of(repaired.begin(), repaired.end(), [&](const std::string &line) {
                    return line.find(std::string("'") + c.image + "'") != std::string::npos &&
                           line.find("dropped") != std::string::npos;
                });
            EXPECT_EQ(dropped, !c.held) << c.image;
        }
        EXPECT_FALSE(fs::exists(out.parent_path() / "real.png")) << "held inside, not beside";
    }
}

} // namespace
