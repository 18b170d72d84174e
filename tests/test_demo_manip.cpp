// SPDX-License-Identifier: MIT
// The demo's mouse gestures on a real model, replayed as a user makes them:
// the yellow hover outline, the Shift drag that moves a part to where a
// click then finds it, the Ctrl drag that only turns it, undo and redo of
// keys and drags to the very node tables printed before, and a save after
// undos that writes the undone pose.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_run.h"
#include "model_files.h"
#include "node_table.h"
#include "png_read.h"

namespace {

using namespace demo_run;
using model_files::kEngine;

const std::string kModel = " '" + kEngine + "'";

// The words of a node table line: identity, parent, sixteen values, name.
std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> w;
    std::string word;
    for (char c : line) {
        if (c == ' ') {
            w.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    w.push_back(word);
    return w;
}

// The identities selected, in order, from the pick reports of a run.
std::vector<int> selections(const std::string &out) {
    std::vector<int> ids;
    const std::string mark = " OBJET SELECTIONNE : ";
    for (const std::string &line : lines(out)) {
        if (line.rfind(mark, 0) == 0) {
            ids.push_back(std::stoi(line.substr(mark.size())));
        }
    }
    return ids;
}

// The rows in which two tables differ, by line number.
std::vector<std::size_t> changedRows(const std::vector<std::string> &a,
                                     const std::vector<std::string> &b) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            rows.push_back(i);
        }
    }
    return rows;
}

struct Yellow {
    long count = 0;
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};

Yellow yellowIn(const Image &img) {
    Yellow y;
    for (int row = 0; row < img.height; ++row) {
        for (int x = 0; x < img.width; ++x) {
            const unsigned char *p = img.at(x, row);
            if (p[0] == 255 && p[1] == 255 && p[2] == 0) {
                ++y.count;
                y.minX = std::min(y.minX, x), y.maxX = std::max(y.maxX, x);
                y.minY = std::min(y.minY, row), y.maxY = std::max(y.maxY, row);
            }
        }
    }
    return y;
}

// Hovering a part outlines it in yellow around the pointer, another part
// elsewhere, the background not at all; nothing is printed and the click
// after the hovers reports what it reports without them.
TEST(DemoManip, HoverOutlinesThePartInYellowAndPrintsNothing) {
    const std::string dir = freshDir();
    const DemoRun hovered =
        replay(dir,
               "hover 320 180\nshot housing.png\nhover 110 220\nshot cover.png\n"
               "hover 5 5\nshot none.png\nclick 320 180\n",
               kModel);
    ASSERT_EQ(hovered.status, 0) << hovered.err;
    const DemoRun plain = replay(freshDir(), "click 320 180\n", kModel);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(hovered.out, plain.out);

    const Yellow housing = yellowIn(readPng(dir + "/housing.png"));
    const Yellow cover = yellowIn(readPng(dir + "/cover.png"));
    EXPECT_EQ(yellowIn(readPng(dir + "/none.png")).count, 0);
    EXPECT_GT(housing.count, 200);
    EXPECT_GT(cover.count, 200);
    EXPECT_TRUE(housing.minX < 320 && 320 < housing.maxX && housing.minY < 180 &&
                180 < housing.maxY);
    EXPECT_TRUE(cover.minX < 110 && 110 < cover.maxX && cover.minY < 220 && 220 < cover.maxY);
    EXPECT_GT(housing.minX, 110) << "the housing's outline leaves the cover out";
    EXPECT_LT(cover.maxX, 320) << "the cover's outline leaves the housing out";
}

// A Shift drag from a part to an empty spot moves that part there: a click
// at the drop point selects the same node, and the node table changed in
// that node's translation alone.
TEST(DemoManip, ShiftDragMovesThePartToTheDropPoint) {
    const struct {
        const char *name;
        const char *script;
    } cases[] = {
        {"housing, up and right", "nodes\ndrag 320 180 430 90 shift\nclick 0 0 right\n"
                                  "click 430 90\nnodes\n"},
        {"cover, down and left", "nodes\ndrag 110 220 60 400 shift\nclick 0 0 right\n"
                                 "click 60 400\nnodes\n"},
        {"housing, after an orbit and a zoom",
         "drag 320 240 380 200 middle\nwheel up\nwheel up\nnodes\n"
         "drag 350 200 520 410 shift\nclick 0 0 right\nclick 520 410\nnodes\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DemoRun run = replay(freshDir(), c.script, kModel);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<int> picked = selections(run.out);
        ASSERT_EQ(picked.size(), 2U) << run.out;
        EXPECT_EQ(picked[1], picked[0]) << "the click at the drop point finds the part";
        const auto t = node_table::tables(lines(run.out));
        ASSERT_EQ(t.size(), 2U);
        const std::vector<std::size_t> rows = changedRows(t[0], t[1]);
        ASSERT_EQ(rows.size(), 1U);
        const std::vector<std::string> before = words(t[0][rows[0]]), after = words(t[1][rows[0]]);
        EXPECT_EQ(before[0], std::to_string(picked[0]));
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            const bool translation = i >= 2 + 12 && i <= 2 + 14;
            if (!translation) {
                EXPECT_EQ(after[i], before[i]) << "word " << i;
            }
        }
    }
}

// A Ctrl drag turns the part: its row changes, its translation and the
// lengths of its axes (its scale) do not, and no other row changes.
TEST(DemoManip, CtrlDragTurnsThePartOnly) {
    const DemoRun run =
        replay(freshDir(), "nodes\nclick 320 180\ndrag 320 180 390 150 ctrl\nnodes\n", kModel);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto t = node_table::tables(lines(run.out));
    ASSERT_EQ(t.size(), 2U);
    const std::vector<std::size_t> rows = changedRows(t[0], t[1]);
    ASSERT_EQ(rows.size(), 1U);
    const std::vector<std::string> before = words(t[0][rows[0]]), after = words(t[1][rows[0]]);
    EXPECT_EQ(before[0], std::to_string(selections(run.out).at(0)));
    for (std::size_t i : {0, 1, 14, 15, 16, 17}) {
        EXPECT_EQ(after[i], before[i]) << "word " << i;
    }
    for (int axis = 0; axis < 3; ++axis) {
        double was = 0.0, now = 0.0;
        for (int k = 0; k < 3; ++k) {
            was += std::pow(std::stod(before[2 + 4 * axis + k]), 2);
            now += std::pow(std::stod(after[2 + 4 * axis + k]), 2);
        }
        EXPECT_NEAR(std::sqrt(now), std::sqrt(was), 1e-6 * std::sqrt(was)) << "axis " << axis;
    }
}

// Undo takes keys and drags back to the table printed before them, byte for
// byte, one line each; redo gives the later table; a change after an undo
// leaves nothing to redo.
TEST(DemoManip, UndoAndRedoGiveBackTheTablesByteForByte) {
    const DemoRun run = replay(freshDir(),
                               "nodes\nclick 320 180\nkey t\nspecial right\n"
                               "drag 320 180 400 120 shift\nkey r\nspecial up\n"
                               "drag 330 170 380 210 ctrl\nnodes\n"
                               "key ctrl-z\nkey ctrl-z\nkey ctrl-z\nkey ctrl-z\nkey ctrl-z\nnodes\n"
                               "key ctrl-y\nkey ctrl-y\nkey ctrl-y\nkey ctrl-y\nkey ctrl-y\nnodes\n"
                               "key ctrl-z\nkey ctrl-z\nspecial left\nkey ctrl-y\nnodes\n",
                               kModel);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto t = node_table::tables(lines(run.out));
    ASSERT_EQ(t.size(), 5U);
    EXPECT_NE(t[1], t[0]);
    EXPECT_EQ(t[2], t[0]) << "undone: the table from before, byte for byte";
    EXPECT_EQ(t[3], t[1]) << "redone: the later table";
    EXPECT_NE(t[4], t[1]);
    EXPECT_NE(t[4], t[0]);

    const std::string id = std::to_string(selections(run.out).at(0));
    std::vector<std::string> said;
    for (const std::string &line : lines(run.out)) {
        if (line.find("ANNULATION") != std::string::npos ||
            line.find("RETABLI") != std::string::npos || line.rfind("RIEN A ", 0) == 0) {
            said.push_back(line);
        }
    }
    std::vector<std::string> expected(4, "ANNULATION : objet " + id);
    expected.push_back("RIEN A ANNULER");
    expected.insert(expected.end(), 4, "RETABLISSEMENT : objet " + id);
    expected.push_back("RIEN A RETABLIR");
    expected.insert(expected.end(), 2, "ANNULATION : objet " + id);
    expected.push_back("RIEN A RETABLIR");
    EXPECT_EQ(said, expected);
}

// A save after undos writes the undone pose; the history survives the save.
TEST(DemoManip, SaveAfterUndosWritesTheUndonePose) {
    const std::string dir = freshDir();
    const DemoRun run = replay(dir,
                               "click 320 180\nspecial right\ndrag 320 180 380 120 shift\n"
                               "key ctrl-z\nkey ctrl-z\nsave undone.glb\nkey ctrl-y\nnodes\n"
                               "save redone.glb\n",
                               kModel);
    ASSERT_EQ(run.status, 0) << run.err;
    const DemoRun original = runDemo(dir, "--nodes" + kModel);
    const DemoRun undone = runDemo(dir, "--nodes undone.glb");
    const DemoRun redone = runDemo(dir, "--nodes redone.glb");
    ASSERT_EQ(undone.status, 0) << undone.err;
    ASSERT_EQ(redone.status, 0) << redone.err;
    node_table::TableReader a, b, c;
    for (const std::string &line : lines(original.out)) {
        a.read(line);
    }
    for (const std::string &line : lines(undone.out)) {
        b.read(line);
    }
    for (const std::string &line : lines(redone.out)) {
        c.read(line);
    }
    ASSERT_EQ(a.rows().size(), 83U);
    ASSERT_EQ(b.rows().size(), a.rows().size());
    ASSERT_EQ(c.rows().size(), a.rows().size());
    int moved = 0;
    for (std::size_t i = 0; i < a.rows().size(); ++i) {
        EXPECT_LT(node_table::distance(a.rows()[i], b.rows()[i]), 1e-5) << "row " << i;
        moved += node_table::distance(a.rows()[i], c.rows()[i]) > 1e-3 ? 1 : 0;
    }
    EXPECT_EQ(moved, 1) << "the redo after the save moved the part again";
}

// The demo in its window, driven through the X test extension (xdotool) as
// a hand drives it: gestures is a list of xdotool commands run against the
// window, then Ctrl+S saves to --save and Escape quits. Returns the status.
int driveTheWindow(const std::string &dir, const std::string &gestures) {
    const std::string cmd =
        "cd '" + dir + "' && { '" SCENEPICK_DEMO "' --save posed.glb" + kModel +
        " </dev/null >out.txt 2>err.txt & pid=$!; "
        "w=$(timeout 30 xdotool search --sync --onlyvisible --pid $pid --name '^scenepick demo$' | "
        "head -n "
        "1); [ -n \"$w\" ] && { " +
        gestures +
        " sleep 0.3; xdotool key ctrl+s; sleep 1; xdotool key Escape; }; "
        "for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
        "kill $pid 2>/dev/null; wait $pid; }";
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Real input: GLUT reports Shift with the press and the motion in between,
// and Ctrl+Z as its character 26. A Shift drag in the window moves one part
// (the save holds it moved); the same drag then Ctrl+Z saves the model as
// it loaded.
TEST(DemoManip, ShiftDragAndCtrlZInTheWindow) {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "scripts/setup installs xdotool";
    std::string drag = "xdotool mousemove --window \"$w\" 320 180; sleep 0.3; "
                       "xdotool keydown shift; xdotool mousedown 1; ";
    for (int i = 1; i <= 10; ++i) {
        drag += "xdotool mousemove --window \"$w\" " + std::to_string(320 + 10 * i) + " " +
                std::to_string(180 - 8 * i) + "; sleep 0.05; ";
    }
    drag += "xdotool mouseup 1; xdotool keyup shift; sleep 0.3;";
    const struct {
        const char *name;
        std::string gestures;
        int moved; // Rows of the saved table that differ from the model's own.
    } cases[] = {
        {"drag", drag, 1},
        {"drag, then undo", drag + " xdotool key ctrl+z; sleep 0.3;", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = freshDir();
        EXPECT_EQ(driveTheWindow(dir, c.gestures), 0);
        EXPECT_EQ(slurp(dir + "/err.txt"), "");
        const DemoRun original = runDemo(dir, "--nodes" + kModel);
        const DemoRun saved = runDemo(dir, "--nodes posed.glb");
        ASSERT_EQ(saved.status, 0) << saved.err;
        node_table::TableReader a, b;
        for (const std::string &line : lines(original.out)) {
            a.read(line);
        }
        for (const std::string &line : lines(saved.out)) {
            b.read(line);
        }
        ASSERT_EQ(b.rows().size(), a.rows().size());
        int moved = 0;
        for (std::size_t i = 0; i < a.rows().size(); ++i) {
            moved += node_table::distance(a.rows()[i], b.rows()[i]) > 1e-3 ? 1 : 0;
        }
        EXPECT_EQ(moved, c.moved);
    }
}

} // namespace
