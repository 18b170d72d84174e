// SPDX-License-Identifier: MIT
// scenepick-workshop run as a user runs it, each test on an X display of its
// own (a private Xvfb that picks its number, as scripts/xrun starts one),
// driven by real X input events (xdotool through XTEST) and read back
// through what a user sees (the window's pixels) and the layout file the
// program writes (where its widgets and handles are, what is selected and
// its matrices to the last bit). The model is made at test time: two boxes
// side by side, "left" and "right", with empty background between. The
// program's path comes in as SCENEPICK_WORKSHOP from the build.
#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None, Bool) would clobber.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_contents.h"
#include "x_driven.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 700;

// A rectangle of the layout file, window coordinates.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    int midX() const { return x + w / 2; }
    int midY() const { return y + h / 2; }
};

// What the layout file says: the widgets' rectangles by name, the selected
// part's name and its matrices.
struct Layout {
    std::map<std::string, Box> boxes;
    std::string selected;        // "-" for none; "" before the first layout.
    std::vector<double> placing; // translation, rotation, scale: 48 values.
    std::vector<double> local;   // In the file's units: 16 values.

    static Layout read(const std::string &text) {
        Layout l;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string name;
            words >> name;
            if (name == "selected") {
                std::getline(words >> std::ws, l.selected);
            } else if (name == "placing" || name == "local") {
                std::vector<double> &into = name == "placing" ? l.placing : l.local;
                for (std::string v; words >> v;) {
                    into.push_back(std::strtod(v.c_str(), nullptr));
                }
            } else {
                Box b;
                words >> b.x >> b.y >> b.w >> b.h;
                l.boxes[name] = b;
            }
        }
        return l;
    }
};

// Owns one X server and one run of the workshop on a fresh model.
class Workshop : public ::testing::Test {
protected:
    void SetUp() override {
        dir = ::testing::TempDir() + "scenepick-workshop-XXXXXX";
        ASSERT_NE(mkdtemp(&dir[0]), nullptr);
        std::ofstream(dir + "/boxes.obj", std::ios::binary) << x_driven::twoBoxes("left", "right");
        startServer();
        ASSERT_FALSE(HasFailure());
        start();
    }

    void TearDown() override {
        if (image != nullptr) {
            XCloseDisplay(image);
        }
        stop();
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        x_driven::run("rm -rf '" + dir + "'");
    }

    // A private Xvfb, which writes its display number once it accepts clients.
    void startServer() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string fd = std::to_string(fds[1]);
        const char *argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              "1280x1024x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, (dir + "/xvfb.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned =
            posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        ASSERT_EQ(spawned, 0) << "Xvfb cannot be started";
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display\n"
                                     << testing_gl::contents(dir + "/xvfb.txt");
        display = ":" + number;
    }

    void start() {
        const std::string shell = "exec env DISPLAY=" + display + " XDG_CONFIG_HOME='" + dir +
                                  "' LC_ALL=C '" SCENEPICK_WORKSHOP "' --size " +
                                  std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                  " --layout '" + dir + "/layout.txt' '" + dir + "/boxes.obj' >'" +
                                  dir + "/out.txt' 2>'" + dir + "/err.txt'";
        const char *argv[] = {"sh", "-c", shell.c_str(), nullptr};
        ASSERT_EQ(
            posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
        window = x("timeout 20 xdotool search --sync --onlyvisible --pid " + std::to_string(pid) +
                   " | head -n 1");
        ASSERT_FALSE(window.empty()) << "no window\n" << testing_gl::contents(dir + "/err.txt");
        waitFor([&] { return layout().boxes.count("row:right") == 1; }, "the first layout");
    }

    void stop() {
        if (pid <= 0) {
            return;
        }
        if (!window.empty()) {
            // Escape first: a text field that has the keyboard lets it go,
            // which the workshop sees only at its next frame.
            x("xdotool mousemove --window " + window + " 500 20 key Escape");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            x("xdotool key ctrl+q");
        }
        int status = -1;
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "Ctrl+Q did not end the program";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << '\n'
            << testing_gl::contents(dir + "/err.txt");
        pid = -1;
    }

    // A command run against this test's display.
    std::string x(const std::string &command) {
        return x_driven::run("DISPLAY=" + display + " " + command);
    }
    void xdotool(const std::string &args) {
        ASSERT_EQ(std::system(("DISPLAY=" + display + " xdotool " + args).c_str()), 0)
            << "xdotool " << args;
    }
    void pointer(int wx, int wy) {
        xdotool("mousemove --window " + window + " " + std::to_string(wx) + " " +
                std::to_string(wy));
    }
    void click(int wx, int wy) {
        pointer(wx, wy);
        xdotool("click 1");
    }
    // A drag with button 1 in small steps, as a hand makes it.
    void drag(int x0, int y0, int x1, int y1, const std::string &held = "") {
        pointer(x0, y0);
        if (!held.empty()) {
            xdotool("keydown " + held);
        }
        xdotool("mousedown 1");
        for (int k = 1; k <= 12; ++k) {
            pointer(x0 + (x1 - x0) * k / 12, y0 + (y1 - y0) * k / 12);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        xdotool("mouseup 1");
        if (!held.empty()) {
            xdotool("keyup " + held);
        }
    }

    Layout layout() const { return Layout::read(testing_gl::contents(dir + "/layout.txt")); }
    Box box(const std::string &name) {
        const Layout l = layout();
        const auto found = l.boxes.find(name);
        if (found == l.boxes.end()) {
            ADD_FAILURE() << "no " << name << " in the layout:\n"
                          << testing_gl::contents(dir + "/layout.txt");
            return {};
        }
        return found->second;
    }

    void waitFor(const std::function<bool()> &done, const std::string &what) {
        if (HasFailure()) {
            return;
        }
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (!done()) {
            if (Clock::now() > until) {
                ADD_FAILURE() << "waited in vain for " << what << "\nlayout:\n"
                              << testing_gl::contents(dir + "/layout.txt") << "\nerrors:\n"
                              << testing_gl::contents(dir + "/err.txt");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    void waitForSelected(const std::string &name) {
        waitFor([&] { return layout().selected == name; }, "'" + name + "' selected");
    }
    // Waits for the selected part's placing to differ from `from`.
    std::vector<double> waitForMove(const std::vector<double> &from, const std::string &what) {
        std::vector<double> now;
        waitFor(
            [&] {
                now = layout().placing;
                return now.size() == 48 && now != from;
            },
            what);
        return now;
    }

    // The window's pixels as the X server holds them: 0xRRGGBB, row by row.
    std::vector<unsigned long> pixels() {
        if (image == nullptr) {
            image = XOpenDisplay(display.c_str());
        }
        XImage *shot = image == nullptr ? nullptr
                                        : XGetImage(image, std::stoul(window), 0, 0, kWidth,
                                                    kHeight, AllPlanes, ZPixmap);
        if (shot == nullptr) {
            ADD_FAILURE() << "the window's pixels cannot be read";
            return {};
        }
        std::vector<unsigned long> rgb;
        rgb.reserve(static_cast<std::size_t>(kWidth) * kHeight);
        for (int row = 0; row < kHeight; ++row) {
            for (int col = 0; col < kWidth; ++col) {
                rgb.push_back(XGetPixel(shot, col, row) & 0xFFFFFFul);
            }
        }
        XDestroyImage(shot);
        return rgb;
    }
    // The pixels of one rectangle, row by row.
    std::vector<unsigned long> pixelsOf(const Box &b) {
        const std::vector<unsigned long> all = pixels();
        std::vector<unsigned long> part;
        for (int row = b.y; row < b.y + b.h && !all.empty(); ++row) {
            for (int col = b.x; col < b.x + b.w; ++col) {
                part.push_back(all[static_cast<std::size_t>(row) * kWidth + col]);
            }
        }
        return part;
    }
    long whiteIn(const Box &b) {
        const std::vector<unsigned long> p = pixelsOf(b);
        return std::count(p.begin(), p.end(), 0xFFFFFFul);
    }

    // Where a box of the model lies in the view: the middle of the run of
    // non-background pixels along the view's middle row, left or right.
    std::pair<int, int> partInView(bool left) {
        const Box view = box("view");
        const std::vector<unsigned long> all = pixels();
        if (all.empty()) {
            return {0, 0};
        }
        const int row = view.midY();
        // The view's top left corner is background: the model is framed to its middle.
        const unsigned long background =
            all[static_cast<std::size_t>(view.y + 2) * kWidth + view.x + 2];
        std::vector<int> runs; // start, end pairs
        bool inside = false;
        for (int col = view.x + 2; col < view.x + view.w - 2; ++col) {
            const bool part = all[static_cast<std::size_t>(row) * kWidth + col] != background;
            if (part && !inside) {
                runs.push_back(col);
            } else if (!part && inside) {
                runs.push_back(col - 1);
            }
            inside = part;
        }
        if (runs.size() < 4) {
            ADD_FAILURE() << "the two boxes are not both in the view's middle row";
            return {0, 0};
        }
        const int a = left ? runs[0] : runs[runs.size() - 2];
        const int b = left ? runs[1] : runs[runs.size() - 1];
        return {(a + b) / 2, row};
    }

    void selectByRow(const std::string &name) {
        const Box row = box("row:" + name);
        click(row.x + 10, row.midY());
        waitForSelected(name);
    }

    // Types text into the field after a double click on it, then Enter.
    void typeInto(const std::string &field, const std::string &text) {
        const Box f = box(field);
        pointer(f.midX(), f.midY());
        xdotool("click --repeat 2 --delay 80 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        xdotool("key ctrl+a");
        xdotool("type --delay 30 '" + text + "'");
        xdotool("key Return");
    }

    std::string dir;
    std::string display;      // This test's X display, ":N".
    pid_t server = -1;        // Its Xvfb.
    pid_t pid = -1;           // The workshop.
    std::string window;       // Its X window, as xdotool names it.
    Display *image = nullptr; // For reading pixels; opened on first use.
};

TEST_F(Workshop, AClickInTheViewSelectsAndTheOutlinerRowShowsIt) {
    const Box left = box("row:left"), right = box("row:right");
    const std::vector<unsigned long> leftBefore = pixelsOf(left), rightBefore = pixelsOf(right);
    const auto [px, py] = partInView(true);
    click(px, py);
    waitForSelected("left");
    // The row of the part is drawn selected; the other row is as it was.
    std::vector<unsigned long> leftAfter;
    waitFor(
        [&] {
            leftAfter = pixelsOf(left);
            long changed = 0;
            for (std::size_t i = 0; i < leftAfter.size(); ++i) {
                changed += leftAfter[i] != leftBefore[i] ? 1 : 0;
            }
            return changed > static_cast<long>(leftAfter.size()) / 2;
        },
        "the left row drawn selected");
    EXPECT_EQ(pixelsOf(right), rightBefore);
}

TEST_F(Workshop, ARowClickSelectsInTheViewWhichOutlinesThePart) {
    const Box view = box("view");
    EXPECT_EQ(whiteIn(view), 0);
    selectByRow("right");
    // The selection's outline is the only pure white the view draws.
    waitFor([&] { return whiteIn(view) > 50; }, "the outline in the view");
}

TEST_F(Workshop, TypingATranslationMovesThePartAndCtrlZUndoesIt) {
    selectByRow("left");
    const std::vector<double> before = layout().placing;
    ASSERT_EQ(before.size(), 48u);
    typeInto("field:translation.x", "2.5");
    waitFor(
        [&] { return layout().local.size() == 16 && std::abs(layout().local[12] - 2.5) < 1e-12; },
        "the left box's x at 2.5 in the file's units");
    const std::vector<double> placing = layout().placing;
    ASSERT_EQ(placing.size(), 48u);
    EXPECT_EQ(placing[13], before[13]);
    EXPECT_EQ(placing[14], before[14]);
    // Ctrl+Z over the view: back to the bits it had. A click on the status
    // bar first takes the keyboard from the field, as a user's would; the
    // field lets it go at the workshop's next frame.
    const Box status = box("status");
    click(status.x + 2, status.y + 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Box view = box("view");
    pointer(view.x + 5, view.y + 5);
    xdotool("key ctrl+z");
    waitFor([&] { return layout().placing == before; }, "the undo");
}

TEST_F(Workshop, AGizmoArrowDragMovesAlongThatAxisOnly) {
    selectByRow("left");
    const std::vector<double> before = layout().placing;
    const Box arrow = box("handle:arrowx");
    drag(arrow.x, arrow.y, arrow.x + 60, arrow.y + 25);
    const std::vector<double> after = waitForMove(before, "the arrow's move");
    ASSERT_EQ(after.size(), 48u);
    EXPECT_NE(after[12], before[12]);
    EXPECT_EQ(after[13], before[13]) << "y moved";
    EXPECT_EQ(after[14], before[14]) << "z moved";
    // Rotation and scale as they were, bit for bit.
    EXPECT_TRUE(std::equal(after.begin() + 16, after.end(), before.begin() + 16));
}

TEST_F(Workshop, ARingDragTurnsAboutItsAxis) {
    selectByRow("right");
    const Box view = box("view");
    pointer(view.midX(), view.y + 5);
    xdotool("key e"); // the rings
    waitFor([&] { return layout().boxes.count("handle:ringz") == 1; }, "the rings");
    const std::vector<double> before = layout().placing;
    const Box ring = box("handle:ringz");
    drag(ring.x, ring.y, ring.x - 30, ring.y - 40);
    const std::vector<double> after = waitForMove(before, "the ring's turn");
    ASSERT_EQ(after.size(), 48u);
    // The rotation's z column is z: the turn is about z. It turned.
    EXPECT_NEAR(after[16 + 8], 0.0, 1e-12);
    EXPECT_NEAR(after[16 + 9], 0.0, 1e-12);
    EXPECT_NEAR(after[16 + 10], 1.0, 1e-12);
    EXPECT_GT(std::abs(after[16 + 1]), 0.05);
    // Translation and scale as they were.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 16, before.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 32, after.end(), before.begin() + 32));
}

TEST_F(Workshop, SaveWritesAFileTheValidatorPassesThatReopensWithThePose) {
    selectByRow("left");
    typeInto("field:translation.y", "0.75");
    waitFor(
        [&] { return layout().local.size() == 16 && std::abs(layout().local[13] - 0.75) < 1e-12; },
        "the left box lifted");
    const std::vector<double> posed = layout().local;
    const std::string saved = dir + "/posed.glb";
    typeInto("path", saved);
    click(box("button:SaveAs").midX(), box("button:SaveAs").midY());
    waitFor(
        [&] {
            return testing_gl::contents(dir + "/out.txt").find("saved " + saved) !=
                   std::string::npos;
        },
        "the save");
    const std::string report =
        x_driven::run("'" SCENEPICK_NODE "' '" SCENEPICK_GLTF_VALIDATOR "' '" + saved + "' 2>&1");
    EXPECT_NE(report.find(": 0 errors"), std::string::npos) << report;
    // Open it again (the path field still holds it) and read the part's pose.
    click(box("button:Open").midX(), box("button:Open").midY());
    waitFor(
        [&] {
            return testing_gl::contents(dir + "/out.txt").find("opened " + saved) !=
                   std::string::npos;
        },
        "the reopening");
    waitFor([&] { return layout().selected == "-"; }, "the new model shown");
    selectByRow("left");
    const std::vector<double> reopened = layout().local;
    ASSERT_EQ(reopened.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(reopened[i], posed[i], 1e-5) << "element " << i;
    }
}

TEST_F(Workshop, ADragThatStartsOverAPanelMovesNoPart) {
    selectByRow("left");
    const std::vector<double> before = layout().placing;
    const auto [px, py] = partInView(true);
    const Box outliner = box("row:right");
    struct Case {
        const char *name;
        int x0, y0;
        const char *held;
    } cases[] = {
        {"from below the outliner's rows, Shift held", outliner.x + 20, outliner.y + 200, "shift"},
        {"from the console", px, kHeight - 80, "shift"},
        {"from the console, Ctrl held", px, kHeight - 80, "ctrl"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        drag(c.x0, c.y0, px, py, c.held);
        drag(c.x0, c.y0, px + 40, py - 30, c.held);
    }
    // A frame later, still where it was, and still the one selected.
    pointer(px, py);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(layout().placing, before);
    EXPECT_EQ(layout().selected, "left");
}

} // namespace
