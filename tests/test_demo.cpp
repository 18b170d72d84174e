// SPDX-License-Identifier: MIT
// The demo program run for real under the test display: the bundled tour
// replays to the golden console log and its screenshots show the selection,
// and bad scripts are refused whole before anything is replayed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "console_texts.h"
#include "demo_run.h"
#include "png_read.h"
#include <scenepick/Utf8Console.h>

using namespace scenepick; // the host layer

namespace {

using namespace demo_run;

// Pixels that pass a test: how many, their bounding box and centroid.
struct Region {
    long count = 0;
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    double cx = 0, cy = 0;
    bool contains(int x, int y) const { return minX <= x && x <= maxX && minY <= y && y <= maxY; }
};

template <typename Test> Region region(const Image &img, Test test) {
    Region r;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            if (test(img.at(x, y))) {
                ++r.count;
                r.minX = std::min(r.minX, x);
                r.maxX = std::max(r.maxX, x);
                r.minY = std::min(r.minY, y);
                r.maxY = std::max(r.maxY, y);
                r.cx += x;
                r.cy += y;
            }
        }
    }
    if (r.count > 0) {
        r.cx /= r.count;
        r.cy /= r.count;
    }
    return r;
}

// Only the selection outline is drawn pure white; lit solids never get there.
Region white(const Image &img) {
    return region(img,
                  [](const unsigned char *p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; });
}

// The teapot in the arm's hand is the one strongly red object.
Region teapot(const Image &img) {
    return region(img, [](const unsigned char *p) {
        return p[0] > 60 && p[0] > 3 * p[1] && p[0] > 3 * p[2];
    });
}

class Tour : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new std::string(freshDir());
        run = new DemoRun(runDemo(*dir, "--script '" TOUR_SCRIPT "'"));
    }
    static void TearDownTestSuite() {
        delete run;
        delete dir;
    }
    static Image shot(const char *name) { return readPng(*dir + "/" + name); }

    static std::string *dir;
    static DemoRun *run;
};
std::string *Tour::dir = nullptr;
DemoRun *Tour::run = nullptr;

TEST_F(Tour, ReplaysToTheGoldenConsoleLog) {
    ASSERT_EQ(run->status, 0) << run->err;
    EXPECT_EQ(run->err, "");
    const std::string golden = slurp(GOLDEN_LOG);
    ASSERT_FALSE(golden.empty());
    if (run->out != golden) {
        std::size_t at = 0;
        while (at < run->out.size() && at < golden.size() && run->out[at] == golden[at]) {
            ++at;
        }
        FAIL() << "console log differs from " GOLDEN_LOG " at byte " << at << ":\n"
               << run->out.substr(at > 80 ? at - 80 : 0, 200);
    }
}

TEST_F(Tour, OutlineIsWhiteAroundThePickedObjectOnlyWhileSelected) {
    struct Case {
        const char *shot;
        bool outlined;
        int clickX, clickY; // Where the pick clicked, inside the outline.
    } const cases[] = {
        {"01-start.png", false, 0, 0},
        {"02-hand-picked.png", true, 250, 175},
        {"07-released.png", false, 0, 0},
        {"08-ring-picked.png", true, 290, 335},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shot);
        const Image img = shot(c.shot);
        ASSERT_EQ(img.width, 640);
        ASSERT_EQ(img.height, 480);
        const Region w = white(img);
        if (!c.outlined) {
            EXPECT_EQ(w.count, 0);
            continue;
        }
        EXPECT_GT(w.count, 100);
        EXPECT_TRUE(w.contains(c.clickX, c.clickY))
            << "outline box " << w.minX << "," << w.minY << " .. " << w.maxX << "," << w.maxY;
        // Around one object, not the whole scene.
        EXPECT_LT(w.maxX - w.minX, 200);
        EXPECT_LT(w.maxY - w.minY, 200);
    }
}

TEST_F(Tour, ClimbingOutlinesMoreAndTranslatingMovesTheHandAlong) {
    const Image picked = shot("02-hand-picked.png");
    const Image climbed = shot("03-upper-arm.png");
    const Image moved = shot("04-upper-arm-moved.png");

    // The upper arm's subtree holds the forearm and the hand as well.
    EXPECT_GT(white(climbed).count, white(picked).count);

    const Region before = teapot(climbed), after = teapot(moved);
    ASSERT_GT(before.count, 200);
    ASSERT_GT(after.count, 200);
    // Climbing moves nothing (the outlines hide a few different pixels);
    // three steps to the right move the teapot right.
    EXPECT_NEAR(teapot(picked).cx, before.cx, 1.5);
    EXPECT_GT(after.cx - before.cx, 20.0);
    EXPECT_LT(std::abs(after.cy - before.cy), 15.0);
    EXPECT_GT(white(moved).cx - white(climbed).cx, 10.0) << "the outline moves with the node";
}

TEST_F(Tour, ScalingTheHandMakesTheTeapotBigger) {
    EXPECT_GT(teapot(shot("06-hand-scaled.png")).count,
              teapot(shot("05-upper-arm-turned.png")).count * 5 / 4);
}

// In a UTF-8 locale the same tour prints the same text, its accented
// letters in UTF-8.
TEST_F(Tour, AUtf8LocaleGetsTheConsoleInUtf8) {
    const std::string utf8Dir = freshDir();
    const DemoRun utf8 = runDemo(utf8Dir, "--script '" TOUR_SCRIPT "'", "export LC_ALL=C.UTF-8 &&");
    ASSERT_EQ(utf8.status, 0) << utf8.err;
    ASSERT_NE(run->out.find("rencontr\xE9s"), std::string::npos);
    EXPECT_EQ(utf8.out, utf8FromLatin1(run->out));
}

TEST(Demo, ShotsTakeTheWindowSizeGiven) {
    const std::string dir = freshDir();
    std::ofstream(dir + "/s.script") << "shot small.png\n";
    const DemoRun run = runDemo(dir, "--size 320x200 --script s.script");
    ASSERT_EQ(run.status, 0) << run.err;
    const Image img = readPng(dir + "/small.png");
    EXPECT_EQ(img.width, 320);
    EXPECT_EQ(img.height, 200);
}

// Which lines are refused with which message is the script reader's test;
// here, that the demo refuses a bad script whole, with one line and exit 2.
TEST(Demo, RefusesABadScriptWholeBeforeReplayingAnything) {
    const std::string dir = freshDir();
    // Good lines first: a replay that started would pick and write first.png.
    std::ofstream(dir + "/bad.script") << "shot first.png\n# then a pick\nclick 250 175\n"
                                       << "jump 3 4\nkey t\n";
    const DemoRun run = runDemo(dir, "--script bad.script");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("bad.script:4: unknown command 'jump'", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "") << "nothing may be replayed";
    EXPECT_FALSE(exists(dir + "/first.png"));
}

TEST(Demo, ReadsTheScriptFromStandardInputForDash) {
    const std::string dir = freshDir();
    std::ofstream(dir + "/in.script") << "key t\nkey x y\n";
    const DemoRun bad = runDemo(dir, "--script -", "", dir + "/in.script");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind("<stdin>:2: key takes one character", 0), 0u) << bad.err;

    std::ofstream(dir + "/in.script") << "key t\nkey +\n";
    const DemoRun good = runDemo(dir, "--script -", "", dir + "/in.script");
    ASSERT_EQ(good.status, 0) << good.err;
    const std::string tail =
        testing_gl::console::kTranslationMode + testing_gl::console::translationSpeed("0.2");
    ASSERT_GE(good.out.size(), tail.size());
    EXPECT_EQ(good.out.substr(good.out.size() - tail.size()), tail);
}

TEST(Demo, SaysWhyAScriptCannotBeRead) {
    // A directory, or a closed standard input, was replayed as an empty script.
    struct Case {
        const char *name;
        const char *script;
        const char *redirect; // Standard input.
        const char *error;    // All of standard error.
    } const cases[] = {
        {"missing", "missing.script", "</dev/null",
         "scenepick-demo: missing.script: No such file or directory\n"},
        {"directory", "sub", "</dev/null", "scenepick-demo: sub: Is a directory\n"},
        {"closed standard input", "-", "<&-", "scenepick-demo: <stdin>: Bad file descriptor\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = freshDir();
        ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
        const std::string cmd = "cd '" + dir + "' && '" SCENEPICK_DEMO "' --script " + c.script +
                                " " + c.redirect + " >out.txt 2>err.txt";
        const int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 2);
        EXPECT_EQ(slurp(dir + "/err.txt"), c.error);
        EXPECT_EQ(slurp(dir + "/out.txt"), "");
    }
}

// The largest window, from what the demo says when refusing a huge one.
bool largestWindow(int &w, int &h) {
    const DemoRun run = runDemo(freshDir(), "--size 99999x99999 --script -");
    const std::string lead = "scenepick-demo: --size 99999x99999: larger than the screen, ";
    return run.status == 2 && run.err.rfind(lead, 0) == 0 &&
           std::sscanf(run.err.c_str() + lead.size(), "%dx%d", &w, &h) == 2;
}

TEST(Demo, RefusesSizesItCannotShowWithTheUsage) {
    // Huge sizes crashed inside Mesa or X, overflowing ones passed as 640x480,
    // and 1x1 opened a window that never showed up.
    struct Case {
        const char *size;
        const char *why;
    } const cases[] = {
        {"32767x32767", "larger than the screen, "},
        {"99999x99999", "larger than the screen, "},
        {"40000x40000", "larger than the screen, "},
        {"20000x20000", "larger than the screen, "},
        {"640x20000", "larger than the screen, "},
        {"4294967936x480", "larger than the screen, "},
        {"640x99999999999999999999", "larger than the screen, "},
        {"1x1", "smaller than the smallest window, 16x16"},
        {"15x480", "smaller than the smallest window, 16x16"},
        {"640x0", "smaller than the smallest window, 16x16"},
        {"-640x480", "not WIDTHxHEIGHT in whole pixels"},
        {"+640x480", "not WIDTHxHEIGHT in whole pixels"},
        {"640X480", "not WIDTHxHEIGHT in whole pixels"},
        {"640x480x", "not WIDTHxHEIGHT in whole pixels"},
        {"640x", "not WIDTHxHEIGHT in whole pixels"},
        {"x480", "not WIDTHxHEIGHT in whole pixels"},
        {"640x 480", "not WIDTHxHEIGHT in whole pixels"},
        {"6.4e2x480", "not WIDTHxHEIGHT in whole pixels"},
    };
    const std::string dir = freshDir();
    std::ofstream(dir + "/s.script") << "shot never.png\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const DemoRun run = runDemo(dir, std::string("--size '") + c.size + "' --script s.script");
        EXPECT_EQ(run.status, 2);
        const std::string lead = std::string("scenepick-demo: --size ") + c.size + ": " + c.why;
        EXPECT_EQ(run.err.rfind(lead, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("\nusage: "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(exists(dir + "/never.png"));
    }
}

TEST(Demo, ShowsTheSmallestAndTheLargestWindowAndNothingPast) {
    int maxW = 0, maxH = 0;
    ASSERT_TRUE(largestWindow(maxW, maxH));
    struct Case {
        int w, h;
        int status;
    } const cases[] = {
        {16, 16, 0},
        {maxW, maxH, 0},
        {maxW + 1, maxH, 2},
        {maxW, maxH + 1, 2},
    };
    for (const Case &c : cases) {
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(size);
        const std::string dir = freshDir();
        std::ofstream(dir + "/s.script") << "shot s.png\n";
        const DemoRun run = runDemo(dir, "--size " + size + " --script s.script");
        ASSERT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            EXPECT_FALSE(exists(dir + "/s.png"));
            continue;
        }
        const Image img = readPng(dir + "/s.png");
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
    }
}

TEST(Demo, AShotThatFailsWhileReplayingKeepsTheOldFileAndSaysWhere) {
    // A shot that failed part way had already truncated the PNG it replaced.
    const std::string dir = freshDir();
    std::ofstream(dir + "/old.png") << "the old picture";
    std::ofstream(dir + "/s.script") << "key t\n\nshot old.png\nkey r\n";
    // Files stop at 8 KiB, far below a 640x480 shot; the console log fits.
    // SIGXFSZ keeps its default action, which ended the demo (status 153).
    const DemoRun run = runDemo(dir, "--script s.script", "trap - XFSZ && ulimit -f 8 &&");
    EXPECT_EQ(run.status, 1);
    const std::string lead = "s.script:3: cannot write shot file 'old.png': ";
    EXPECT_EQ(run.err.rfind(lead, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(slurp(dir + "/old.png"), "the old picture");
    EXPECT_NE(run.out.find("TRANSLATION"), std::string::npos) << "the replay reaches the shot";
    EXPECT_EQ(run.out.find("ROTATION"), std::string::npos) << "and stops there";
    const std::string listed = freshDir() + "/listing.txt";
    ASSERT_EQ(std::system(("ls -A '" + dir + "' > '" + listed + "'").c_str()), 0);
    EXPECT_EQ(slurp(listed), "err.txt\nold.png\nout.txt\ns.script\n")
        << "no temporary file is left behind";
}

TEST(Demo, EscapeAsTheLastEventQuitsAfterEverythingBeforeIt) {
    const std::string dir = freshDir();
    std::ofstream(dir + "/s.script") << "key t\nshot a.png\nkey \x1b\n";
    const DemoRun run = runDemo(dir, "--script s.script");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(exists(dir + "/a.png"));
}

} // namespace
