// SPDX-License-Identifier: MIT
// The demo's saves, run for real under the test display: Ctrl+S and the
// save command write the posed model, which the demo reads back with the
// table it printed; saves that cannot be done say why, leave any earlier
// file alone, keep a session going and stop a script with status 2.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
using namespace node_table;

// The last node table of a run's output.
std::vector<Row> lastTable(const std::string &out) {
    std::vector<Row> last;
    TableReader table;
    for (const std::string &line : lines(out)) {
        if (!table.read(line) && !table.rows().empty()) {
            last = table.rows();
            table = TableReader();
        }
    }
    return table.rows().empty() ? last : table.rows();
}

const std::string kNothingSaved =
    "scenepick-demo: nothing saved: start with --save OUT MODEL to name the file\n";

// The key and the command both write the model as posed; read back, each
// file's table is the one printed before the save.
TEST(DemoSave, KeyAndCommandWriteThePosedModel) {
    const std::string dir = freshDir();
    const DemoRun run = replay(dir,
                               "click 320 240\nkey t\nkey +\nspecial right\nspecial pageup\n"
                               "key r\nspecial up\nnodes\nkey ctrl-s\nsave other.gltf\n",
                               "--save posed.glb '" + kEngine + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Mod\xE8le enregistr\xE9 : posed.glb\n"), std::string::npos);
    EXPECT_NE(run.out.find("Mod\xE8le enregistr\xE9 : other.gltf\n"), std::string::npos);
    EXPECT_EQ(madeIn(dir), (std::set<std::string>{"posed.glb", "other.gltf", "other.bin"}));
    const std::vector<Row> posed = lastTable(run.out);
    ASSERT_EQ(posed.size(), 83U);

    const DemoRun original = runDemo(dir, "--nodes '" + kEngine + "'");
    ASSERT_EQ(original.status, 0) << original.err;
    const std::vector<Row> before = lastTable(original.out);
    ASSERT_EQ(before.size(), posed.size());
    int moved = 0;
    for (std::size_t i = 0; i < posed.size(); ++i) {
        moved += distance(before[i], posed[i]) > 1e-3 ? 1 : 0;
    }
    EXPECT_EQ(moved, 1) << "one part was picked and moved";

    for (const char *saved : {"posed.glb", "other.gltf"}) {
        SCOPED_TRACE(saved);
        const DemoRun back = runDemo(dir, std::string("--nodes ") + saved);
        ASSERT_EQ(back.status, 0) << back.err;
        const std::vector<Row> reread = lastTable(back.out);
        ASSERT_EQ(reread.size(), posed.size());
        for (std::size_t i = 0; i < posed.size(); ++i) {
            EXPECT_EQ(reread[i].parent, posed[i].parent) << "line " << i;
            if (!posed[i].name.empty()) {
                EXPECT_EQ(reread[i].name, posed[i].name) << "line " << i;
            }
            EXPECT_LT(distance(posed[i], reread[i]), 1e-5) << "line " << i;
        }
    }
}

const char kEarlier[] = "an earlier save, to be kept whole\n";

// sysfs refuses a new entry to root as an operation, to others by permission.
const std::string kSysRefusal = std::strerror(geteuid() == 0 ? EPERM : EACCES);

const struct FailedSave {
    const char *name;
    std::string out;
    std::string error;
} kFailedSaves[] = {
    {"folder that does not exist", "no/such/posed.glb",
     "scenepick-demo: no/such/posed.glb: cannot write in its folder: No such file or "
     "directory\n"},
    {"extension no exporter writes", "earlier.xyz",
     "scenepick-demo: earlier.xyz: no exporter writes .xyz files\n"},
    {"folder no one may write", "/sys/scenepick-posed.glb",
     "scenepick-demo: /sys/scenepick-posed.glb: cannot write in its folder: " + kSysRefusal + "\n"},
};

// A save that fails in a script, by the command or the key: the reason
// after the file's name, the earlier file as it was, and the replay stops
// there with status 2 (the shot after it is never taken).
TEST(DemoSave, FailedSaveStopsAScriptAndKeepsTheEarlierFile) {
    for (const FailedSave &c : kFailedSaves) {
        SCOPED_TRACE(c.name);
        const std::string dir = freshDir();
        writeFile(dir + "/earlier.xyz", kEarlier);
        const std::string model = " '" + kEngine + "'";
        const DemoRun byCommand = replay(dir, "save " + c.out + "\nshot after.png\n", model);
        const DemoRun byKey =
            replay(dir, "key ctrl-s\nshot after.png\n", "--save " + c.out + model);
        for (const DemoRun &run : {byCommand, byKey}) {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, c.error);
        }
        EXPECT_EQ(madeIn(dir), std::set<std::string>{"earlier.xyz"}) << "stopped at the save";
        EXPECT_EQ(slurp(dir + "/earlier.xyz"), kEarlier);
    }
}

// The demo in its window as a user has it, Ctrl+S typed on the test display
// through the X test extension (xdotool), then Escape. alive: whether it was
// still running after the keys.
struct Session {
    int status = -1;
    bool alive = false;
    std::string err;
};

Session typeIntoTheWindow(const std::string &dir, const std::string &args) {
    const std::string cmd =
        "cd '" + dir + "' && { '" SCENEPICK_DEMO "' " + args +
        " </dev/null >out.txt 2>err.txt & pid=$!; "
        "w=$(timeout 30 xdotool search --sync --onlyvisible --name '^scenepick demo$' | head -n "
        "1); "
        "[ -n \"$w\" ] && xdotool mousemove --window \"$w\" 20 20 && sleep 0.3 && "
        "xdotool key ctrl+s && sleep 1 && kill -0 $pid && echo yes >alive.txt; "
        "xdotool key Escape; "
        "for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
        "kill $pid 2>/dev/null; wait $pid; }";
    const int raw = std::system(cmd.c_str());
    Session s;
    s.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    s.alive = slurp(dir + "/alive.txt") == "yes\n";
    s.err = slurp(dir + "/err.txt");
    unlink((dir + "/alive.txt").c_str());
    return s;
}

// At the keyboard a save that cannot be done says why and the session goes
// on; without --save Ctrl+S says how to name the file and writes nothing.
TEST(DemoSave, CtrlSAtTheKeyboardSavesOrSaysWhyAndTheSessionGoesOn) {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "scripts/setup installs xdotool";
    const std::string model = " '" + kEngine + "'";
    {
        SCOPED_TRACE("saved");
        const std::string dir = freshDir();
        writeFile(dir + "/posed.glb", kEarlier);
        const Session s = typeIntoTheWindow(dir, "--save posed.glb" + model);
        EXPECT_TRUE(s.alive);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.err, "");
        EXPECT_NE(slurp(dir + "/posed.glb"), kEarlier);
        EXPECT_EQ(slurp(dir + "/posed.glb").substr(0, 4), "glTF");
    }
    {
        SCOPED_TRACE("no --save");
        const std::string dir = freshDir();
        const Session s = typeIntoTheWindow(dir, model);
        EXPECT_TRUE(s.alive);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.err, kNothingSaved);
        EXPECT_TRUE(madeIn(dir).empty());
    }
    for (const FailedSave &c : kFailedSaves) {
        SCOPED_TRACE(c.name);
        const std::string dir = freshDir();
        writeFile(dir + "/earlier.xyz", kEarlier);
        const Session s = typeIntoTheWindow(dir, "--save " + c.out + model);
        EXPECT_TRUE(s.alive);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.err, c.error);
        EXPECT_EQ(madeIn(dir), std::set<std::string>{"earlier.xyz"});
        EXPECT_EQ(slurp(dir + "/earlier.xyz"), kEarlier);
    }
}

// Saves that cannot be asked for are refused before any window or file.
TEST(DemoSave, SaveWithoutATargetOrAModelIsRefusedUpFront) {
    const struct {
        const char *name;
        std::string script;
        std::string args;
        std::string error;
    } cases[] = {
        {"save without a file or --save", "shot a.png\nsave\n", "'" + kEngine + "'",
         "run.script:2: save needs a file name, or --save OUT\n"},
        {"ctrl-s without --save", "shot a.png\nkey ctrl-s\n", "'" + kEngine + "'",
         "run.script:2: ctrl-s saves to the --save file, and no --save OUT was given\n"},
        {"save without a model", "shot a.png\nsave posed.glb\n", "",
         "run.script:2: save writes a model, and no MODEL was given\n"},
        {"--save without a model", "shot a.png\n", "--save posed.glb",
         "usage: scenepick-demo [--size WxH] [--script FILE|-] [--nodes] [--no-cull] "
         "[--pick selection|geometry] [--save OUT] "
         "[MODEL]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = freshDir();
        const DemoRun run = replay(dir, c.script, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(madeIn(dir).empty());
    }
}

// A file size limit ended the demo with SIGXFSZ (status 153) and left the
// private folder beside OUT. The signal keeps its default action here.
TEST(DemoSave, AFileSizeLimitFailsTheSaveAndLeavesNothing) {
    const std::string dir = freshDir();
    writeFile(dir + "/posed.glb", kEarlier);
    writeFile(dir + "/run.script", "key ctrl-s\nshot after.png\n");
    const DemoRun run = runDemo(dir, "--script run.script --save posed.glb '" + kEngine + "'",
                                "trap - XFSZ && ulimit -f 64 &&");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "scenepick-demo: posed.glb: cannot be written: File too large\n");
    EXPECT_EQ(slurp(dir + "/posed.glb"), kEarlier);
    EXPECT_EQ(madeIn(dir), std::set<std::string>{"posed.glb"});
}

} // namespace
