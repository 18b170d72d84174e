// SPDX-License-Identifier: MIT
// The demo's selection set on a real model, replayed as a user makes it:
// Shift+clicks that gather parts, one Shift drag that carries them all and
// one Ctrl+Z that puts every one back, bands and lassos, and the script
// lines it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo_run.h"
#include "model_files.h"
#include "node_table.h"

namespace {

using namespace demo_run;
using model_files::kEngine;

const std::string kModel = " '" + kEngine + "'";

// A folder of this test's own, gone with everything in it when the test ends.
struct Folder {
    std::string path = freshDir();
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The lines of a run that start with one of the prefixes, in order.
std::vector<std::string> saying(const std::string &out, const std::vector<std::string> &prefixes) {
    std::vector<std::string> said;
    for (const std::string &line : lines(out)) {
        for (const std::string &p : prefixes) {
            if (line.rfind(p, 0) == 0) {
                said.push_back(line);
            }
        }
    }
    return said;
}

// The identity a node table line starts with.
int identityOf(const std::string &line) {
    return std::stoi(line.substr(0, line.find(' ')));
}

// The engine's two covers and both cylinder heads, gathered by a click and
// three Shift+clicks, come off together in one Shift drag on one of them;
// one Ctrl+Z gives back the table from before, byte for byte.
TEST(DemoSelect, CoversAndHeadsComeOffInOneDragAndBackInOneUndo) {
    const Folder dir;
    const DemoRun run = replay(dir.path,
                               "nodes\nclick 110 220\nclick 540 220 shift\nclick 150 232 shift\n"
                               "click 500 240 shift\ndrag 150 232 150 100 shift\nnodes\n"
                               "key ctrl-z\nnodes\nkey ctrl-y\nnodes\n",
                               kModel);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto t = node_table::tables(lines(run.out));
    ASSERT_EQ(t.size(), 4U);
    ASSERT_EQ(t[1].size(), t[0].size());
    std::set<int> moved;
    for (std::size_t i = 0; i < t[0].size(); ++i) {
        if (t[1][i] != t[0][i]) {
            moved.insert(identityOf(t[0][i]));
        }
    }
    EXPECT_EQ(moved.size(), 4U) << "the two covers and the two heads, nothing else";
    EXPECT_EQ(t[2], t[0]) << "one undo puts all four back, byte for byte";
    EXPECT_EQ(t[3], t[1]) << "one redo takes them off again";

    const std::vector<std::string> said =
        saying(run.out, {"ENSEMBLE", "ANNULATION", "RETABLISSEMENT"});
    ASSERT_EQ(said.size(), 5U);
    EXPECT_EQ(said[0], "ENSEMBLE : 2 objets");
    EXPECT_EQ(said[1], "ENSEMBLE : 3 objets");
    EXPECT_EQ(said[2], "ENSEMBLE : 4 objets");
    EXPECT_EQ(said[3].rfind("ANNULATION : objets ", 0), 0U) << said[3];
    std::set<int> undone;
    std::istringstream ids(said[3].substr(std::string("ANNULATION : objets ").size()));
    for (int id = 0; ids >> id;) {
        undone.insert(id);
    }
    EXPECT_EQ(undone, moved) << "the undo names the four it put back";
}

// A band over the whole engine takes fewer parts than the band through it
// (the hidden ones are left out), a lasso over the left half fewer still;
// key escape empties the set and the replay goes on.
TEST(DemoSelect, BandsAndLassosSayWhatTheyTake) {
    const Folder dir;
    const DemoRun run = replay(dir.path,
                               "box 20 20 620 460\nbox 20 20 620 460 through\nkey escape\n"
                               "lasso 20 20 320 20 320 460 20 460\nkey escape\nkey t\n",
                               kModel);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> said =
        saying(run.out, {"ENSEMBLE", "RECTANGLE", "LASSO", "TRANSLATION"});
    ASSERT_EQ(said.size(), 9U);
    EXPECT_EQ(said[0], "RECTANGLE : 20 20 620 460");
    EXPECT_EQ(said[2], "RECTANGLE TRAVERSANT : 20 20 620 460");
    EXPECT_EQ(said[4], "ENSEMBLE : 0 objet");
    EXPECT_EQ(said[5].rfind("LASSO : ", 0), 0U) << said[5];
    EXPECT_EQ(said[7], "ENSEMBLE : 0 objet");
    EXPECT_EQ(said[8], "TRANSLATION") << "the replay goes on after key escape";
    const auto count = [](const std::string &line) {
        return std::stoi(line.substr(std::string("ENSEMBLE : ").size()));
    };
    const int visible = count(said[1]), through = count(said[3]), lasso = count(said[6]);
    EXPECT_GT(visible, 4);
    EXPECT_GT(through, visible) << "parts hidden inside the engine are taken through it only";
    EXPECT_GT(lasso, 0);
    EXPECT_LT(lasso, visible) << "the left half only";
}

// Bad set gestures are refused before anything runs, with the script's
// name and line, and exit status 2.
TEST(DemoSelect, BadGesturesAreRefusedWithFileAndLine) {
    const struct {
        const char *script;
        const char *error;
    } cases[] = {
        {"key t\nbox 1 2 3\n", "run.script:2: box needs X0 Y0 X1 Y1\n"},
        {"lasso 1 2 3 4\n", "run.script:1: lasso needs at least three points X Y\n"},
        {"click 1 2 alt\n", "run.script:1: unknown button 'alt' (left, right, middle or shift)\n"},
        {"key escapes\n", "run.script:1: unknown key name 'escapes' (one character, space, "
                          "escape, ctrl-s, ctrl-z or ctrl-y)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        const Folder dir;
        const DemoRun run = replay(dir.path, c.script, kModel);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "") << "nothing ran";
    }
}

} // namespace
