// SPDX-License-Identifier: MIT
// The core-profile host (examples/consumer/glfw_core.cpp) run as a user runs
// it, on a display of its own, driven by real X input events (xdotool
// through XTEST) and read back through what a user sees: the window title,
// the console log and the window's pixels, where the selected part's box is
// the only pure white and the hovered part's the only pure yellow. After
// each session the program's own account on standard error must show a
// core debug context and no OpenGL error, from the debug output or from
// glGetError. The model is made at test time: two boxes side by side.
// The program's path comes in as SCENEPICK_GLFW_CORE from the build.
#include <gtest/gtest.h>

#include "temp_folder.h"

// After GoogleTest, whose names Xlib's macros (None, Bool) would clobber.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_contents.h"
#include "x_driven.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr const char *kProgram = "scenepick-glfw-core";

// The title for a selection and the part under the pointer ("" for none),
// as the program writes it.
std::string titleFor(const std::string &selected, int moves, const std::string &under) {
    std::string t = kProgram;
    t += selected.empty() ? " | nothing selected" : " | selected: " + selected;
    if (!selected.empty() && moves > 0) {
        t += " | moved " + std::to_string(moves);
    }
    if (!under.empty()) {
        t += " | under the pointer: " + under;
    }
    return t;
}

// Owns one run of the program: starts it, finds its window, sends it X
// events, ends it with Escape and checks its account of OpenGL errors.
class GlfwCore : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir + "/boxes.obj", std::ios::binary) << x_driven::twoBoxes("left", "right");
        const std::string shell = "exec env LC_ALL=C '" SCENEPICK_GLFW_CORE "' --log '" + dir +
                                  "/log.txt' '" + dir + "/boxes.obj' >'" + dir + "/out.txt' 2>'" +
                                  dir + "/err.txt'";
        const char *argv[] = {"sh", "-c", shell.c_str(), nullptr};
        ASSERT_EQ(
            posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
        window = x_driven::run("timeout 20 xdotool search --sync --onlyvisible --pid " +
                               std::to_string(pid) + " | head -n 1");
        ASSERT_FALSE(window.empty()) << "no window\n" << testing_gl::contents(dir + "/err.txt");
        expectTitle(titleFor("", 0, ""), "the first title");
    }

    void TearDown() override {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        if (pid <= 0) {
            return;
        }
        if (!window.empty()) {
            xdotool("mousemove --window " + window + " 10 10 key Escape");
        }
        int status = -1;
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "Escape did not end the program";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::string err = testing_gl::contents(dir + "/err.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << '\n' << err;
        // A core context with the debug output on, and nothing it refused.
        EXPECT_NE(err.find("(Core Profile)"), std::string::npos) << err;
        EXPECT_NE(err.find("debug output on"), std::string::npos) << err;
        EXPECT_NE(err.find(std::string(kProgram) + ": OpenGL errors: 0\n"), std::string::npos)
            << err;
        EXPECT_EQ(err.find("error"), err.find("errors: 0")) << err;
        // The library had nothing to warn of: no legacy call was made.
        EXPECT_EQ(testing_gl::contents(dir + "/log.txt").find("OPENGL SANS MODE SELECTION"),
                  std::string::npos);
    }

    void xdotool(const std::string &args) {
        ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << "xdotool " << args;
    }

    std::string at(double fx, double fy) const {
        return "mousemove --window " + window + " " +
               std::to_string(static_cast<int>(fx * kWidth)) + " " +
               std::to_string(static_cast<int>(fy * kHeight));
    }

    std::string title() { return x_driven::run("xdotool getwindowname " + window); }

    // How many of the window's pixels are exactly this colour (0xRRGGBB),
    // as the X server holds them after the last swap; -1 when unreadable.
    long pixelsOf(unsigned long colour) {
        if (display == nullptr) {
            display = XOpenDisplay(nullptr);
        }
        XImage *image = display == nullptr ? nullptr
                                           : XGetImage(display, std::stoul(window), 0, 0, kWidth,
                                                       kHeight, AllPlanes, ZPixmap);
        if (image == nullptr) {
            ADD_FAILURE() << "the window's pixels cannot be read";
            return -1;
        }
        long n = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                n += (XGetPixel(image, x, y) & 0xFFFFFFul) == colour ? 1 : 0;
            }
        }
        XDestroyImage(image);
        return n;
    }

    std::string log() const { return "\n" + testing_gl::contents(dir + "/log.txt"); }

    void waitFor(const std::function<bool()> &done, const std::string &what) {
        if (HasFailure()) {
            return;
        }
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (Clock::now() > until) {
                ADD_FAILURE() << "waited in vain for " << what << "\ntitle: " << title()
                              << "\nstderr: " << testing_gl::contents(dir + "/err.txt");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void expectTitle(const std::string &want, const std::string &what) {
        waitFor([&] { return title() == want; }, what + ": '" + want + "'");
    }

    const testing_gl::TempFolder folder{"scenepick-glfw-core-"};
    const std::string dir = folder.path();
    Display *display = nullptr;
    pid_t pid = -1;
    std::string window;
};

constexpr unsigned long kWhite = 0xFFFFFF, kYellow = 0xFFFF00;
constexpr double kLeftX = 0.24, kRightX = 0.76, kMiddleX = 0.5, kRowY = 0.5;

TEST_F(GlfwCore, AClickSelectsThePartItsBoxIsWhiteAndTheHoveredPartsYellow) {
    struct Case {
        const char *name;
        double fx;
        std::string part; // What lies there; "" for background.
    } const cases[] = {
        {"left box", kLeftX, "left"},
        {"background between", kMiddleX, ""},
        {"right box", kRightX, "right"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        xdotool(at(c.fx, kRowY));
        expectTitle(titleFor("", 0, c.part), "the pointer over it");
        waitFor([&] { return (pixelsOf(kYellow) > 0) == !c.part.empty(); }, "the yellow box");
        EXPECT_EQ(pixelsOf(kWhite), 0);
        xdotool("click 1");
        waitFor([&] { return log().find("SELECTION D'UN OBJET") != std::string::npos; },
                "the pick's report");
        expectTitle(titleFor(c.part, 0, c.part), "the click");
        // Off the part, its yellow box goes and the white one shows; where
        // they meet the yellow is drawn over it.
        xdotool(at(kMiddleX, 0.1));
        expectTitle(titleFor(c.part, 0, ""), "the pointer off the parts");
        waitFor([&] { return (pixelsOf(kWhite) > 0) == !c.part.empty(); }, "the white box");
        EXPECT_EQ(pixelsOf(kYellow), 0);
        if (!c.part.empty()) {
            xdotool("click 3");
            expectTitle(titleFor("", 0, ""), "the release");
            waitFor([&] { return pixelsOf(kWhite) == 0; }, "the white box gone");
        }
    }
}

TEST_F(GlfwCore, AShiftDragMovesThePartAndCtrlZPutsItBack) {
    xdotool(at(kLeftX, kRowY));
    expectTitle(titleFor("", 0, "left"), "the pointer on the left box");
    xdotool("keydown shift mousedown 1");
    for (int i = 1; i <= 10; ++i) {
        xdotool(at(kLeftX + (kMiddleX - kLeftX) * i / 10, kRowY));
    }
    xdotool("mouseup 1 keyup shift");
    expectTitle(titleFor("left", 0, "left"), "the press selected the box");
    xdotool(at(kLeftX, kRowY));
    expectTitle(titleFor("left", 0, ""), "its old place, background now");
    xdotool(at(kMiddleX, kRowY));
    expectTitle(titleFor("left", 0, "left"), "the box where the pointer let go");

    xdotool("key ctrl+z");
    waitFor([&] { return log().find("\nANNULATION : objet ") != std::string::npos; },
            "the undo's line");
    xdotool(at(kMiddleX + 0.01, kRowY));
    expectTitle(titleFor("left", 0, ""), "the middle, background again");
    xdotool(at(kLeftX, kRowY));
    expectTitle(titleFor("left", 0, "left"), "the box back in its place");
}

} // namespace
