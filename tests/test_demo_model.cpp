// SPDX-License-Identifier: MIT
// The demo on real model files, run for real under the test display: the
// node table, bad files refused before anything is made, picks on a model in
// the arm's console format, moves seen in the table, and the view control.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console_texts.h"
#include "demo_run.h"
#include "model_files.h"

namespace {

using namespace demo_run;

namespace console = testing_gl::console;

using namespace model_files;

// The node table lines of a run's output: those that start with two
// integers followed by sixteen numbers.
std::vector<std::vector<std::string>> tables(const std::string &out) {
    std::vector<std::vector<std::string>> found(1);
    bool inTable = false;
    for (const std::string &line : lines(out)) {
        std::istringstream fields(line);
        long id = 0, parent = 0;
        double m[16];
        bool row = static_cast<bool>(fields >> id >> parent);
        for (double &v : m) {
            row = row && static_cast<bool>(fields >> v);
        }
        if (row) {
            found.back().push_back(line);
        } else if (inTable) {
            found.emplace_back();
        }
        inTable = row;
    }
    if (found.back().empty()) {
        found.pop_back();
    }
    return found;
}

TEST(DemoModel, NodesPrintsOneLinePerModelNodeAndMakesNothing) {
    const struct {
        const char *name;
        std::string path;
        std::size_t nodes;
    } cases[] = {{"engine", kEngine, 83}, {"figure", kFigure, 33}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = freshDir();
        // No display: the table needs no window.
        const DemoRun run = runDemo(dir, "--nodes '" + c.path + "'", "env -u DISPLAY");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto found = tables(run.out);
        ASSERT_EQ(found.size(), 1U) << run.out;
        EXPECT_EQ(found[0].size(), c.nodes);
        EXPECT_EQ(lines(run.out).size(), c.nodes) << "only the table is printed";
        EXPECT_EQ(found[0][0].substr(found[0][0].find(' ') + 1, 3), "-1 ") << "root first";
        EXPECT_TRUE(madeIn(dir).empty());
    }
}

// A node named with an escape sequence retitled and recoloured the terminal
// the demo's node table was printed on.
TEST(DemoModel, NodesShowsControlCharactersInNamesEscaped) {
    const std::string dir = freshDir();
    // One node holding one triangle, named with a title sequence, a colour,
    // a bell, a line feed and an accent.
    writeFile(
        dir + "/hostile.gltf",
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
        R"("nodes":[{"name":"\u001b]0;owned\u0007\u001b[31mred\nnext caf\u00e9","mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
        R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],)"
        R"("buffers":[{"byteLength":44,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA="}]})");
    const DemoRun run = runDemo(dir, "--nodes hostile.gltf", "env -u DISPLAY");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find_first_of("\x1b\x07"), std::string::npos)
        << "nothing reaches the terminal";
    const auto found = tables(run.out);
    ASSERT_EQ(found.size(), 1U) << run.out;
    ASSERT_EQ(found[0].size(), 1U) << run.out;
    const std::string shown = "\\x1b]0;owned\\x07\\x1b[31mred\\nnext caf\xC3\xA9";
    const std::string &line = found[0][0];
    ASSERT_GE(line.size(), shown.size() + 1);
    EXPECT_EQ(line.substr(line.size() - shown.size() - 1), " " + shown);
    std::filesystem::remove_all(dir);
}

TEST(DemoModel, UnreadableModelsExitTwoBeforeAnythingIsMade) {
    const std::string dir = freshDir();
    writeFile(dir + "/empty.glb", "");
    writeFile(dir + "/truncated.glb", slurp(kEngine).substr(0, 4096));
    std::mt19937 rng(7);
    std::string noise(3000, '\0');
    for (char &ch : noise) {
        ch = static_cast<char>(rng() & 0xFF);
    }
    writeFile(dir + "/noise.obj", noise);
    const struct {
        const char *name;
        std::string path;
        const char *reason;
    } cases[] = {
        {"missing", dir + "/absent.glb", "no such file"},
        {"directory", dir, "is a directory"},
        {"empty", dir + "/empty.glb", "is empty"},
        {"truncated", dir + "/truncated.glb", "cannot be read"},
        {"noise", dir + "/noise.obj", "cannot be read"},
        {"unsupported", kModels + "invalid/readme.txt", "cannot be read"},
        {"forged counts", kModels + "invalid/OutOfMemory.off", "declares more vertices"},
    };
    writeFile(dir + "/run.script", "shot shot.png\nclick 320 240\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &mode : {std::string("--script run.script"), std::string("")}) {
            // No display either: a window would fail differently, and later.
            const DemoRun run = runDemo(dir, mode + " '" + c.path + "'", "env -u DISPLAY");
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            const std::string start = "scenepick-demo: " + c.path + ": " + c.reason;
            EXPECT_EQ(run.err.rfind(start, 0), 0U) << run.err;
            EXPECT_EQ(lines(run.err).size(), 1U) << run.err;
        }
        std::set<std::string> made = madeIn(dir);
        for (const char *input : {"empty.glb", "truncated.glb", "noise.obj"}) {
            made.erase(input);
        }
        EXPECT_TRUE(made.empty()) << *made.begin();
    }
}

// A pick on the model reports as a pick on the arm does; the table printed
// after a move differs from the one before in the moved node's line alone.
TEST(DemoModel, PickReportsTheModelPathAndTheTableShowsTheMove) {
    const std::string dir = freshDir();
    const DemoRun run =
        replay(dir, "nodes\nclick 320 240\nkey t\nspecial right\nspecial right\nnodes\n",
               "'" + kEngine + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto found = tables(run.out);
    ASSERT_EQ(found.size(), 2U);
    ASSERT_EQ(found[0].size(), 83U);
    ASSERT_EQ(found[1].size(), 83U);

    const std::size_t at = run.out.find(console::kSelectedLead);
    ASSERT_NE(at, std::string::npos) << run.out;
    const int selected = std::atoi(run.out.c_str() + at + console::kSelectedLead.size());
    EXPECT_NE(run.out.find(console::pickHeader(320, 240)), std::string::npos);

    // The chosen record's names are the model path from the root down.
    std::map<int, int> parentOf;
    for (const std::string &line : found[0]) {
        std::istringstream fields(line);
        int id = 0, parent = 0;
        fields >> id >> parent;
        parentOf[id] = parent;
    }
    ASSERT_EQ(parentOf.count(selected), 1U) << "picked " << selected << ", not a model node";
    std::vector<int> path;
    for (int id = selected; id != -1; id = parentOf[id]) {
        path.insert(path.begin(), id);
    }
    std::string names;
    for (int id : path) {
        names += "    * " + std::to_string(id) + "\n";
    }
    EXPECT_NE(run.out.find(" parents : \n" + names + "\n"), std::string::npos)
        << "no record lists the path " << names;

    int changed = 0;
    for (std::size_t i = 0; i < found[0].size(); ++i) {
        if (found[0][i] != found[1][i]) {
            ++changed;
            EXPECT_EQ(std::atoi(found[1][i].c_str()), selected) << found[1][i];
        }
    }
    EXPECT_EQ(changed, 1);
}

// The middle button and the wheel move the view and say nothing: the
// Selection never sees them. V brings back the first view, pixel for pixel.
TEST(DemoModel, ViewTurnsAndZoomsApartFromTheSelectionAndResets) {
    const std::string dir = freshDir();
    const DemoRun run = replay(dir,
                               "shot a.png\ndrag 320 240 400 200 middle\nwheel up\nwheel down\n"
                               "wheel up\nshot b.png\nkey v\nshot c.png\n",
                               "'" + kFigure + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> out = lines(run.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), std::string(81, '=')) << "the help block is the last thing printed";
    const std::string a = slurp(dir + "/a.png"), b = slurp(dir + "/b.png"),
                      c = slurp(dir + "/c.png");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
}

// A drag from one end of int to the other overflowed the orbit's step
// (UBSan stopped the demo in Orbit::motion); the view turns and goes on.
TEST(DemoModel, DragsAcrossTheWholeRangeOfIntTurnTheView) {
    const char *const drags[] = {
        "drag -2147483648 0 2147483647 0 middle",
        "drag 2147483647 0 -2147483648 0 middle",
        "drag 0 -2147483648 0 2147483647 middle",
        "drag -2147483648 -2147483648 2147483647 2147483647 middle",
    };
    for (const char *drag : drags) {
        SCOPED_TRACE(drag);
        const std::string dir = freshDir();
        const DemoRun run = replay(dir, std::string(drag) + "\nshot a.png\n", "'" + kEngine + "'");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(exists(dir + "/a.png"));
    }
}

} // namespace
