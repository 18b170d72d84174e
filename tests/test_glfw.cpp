// SPDX-License-Identifier: MIT
// The GLFW host (examples/consumer/glfw_host.cpp) run as a user runs it, on
// a display of its own, driven by real X input events (xdotool through the
// XTEST extension: the pointer moves, buttons and keys go down and up) and
// read back through what a user sees: the window title, which the program
// keeps from the selection's listener and pickAt, the console lines it
// writes to its log, and the window's pixels, where the selection outline is
// the only pure white. The model is made at test time: two boxes side by side,
// "left" and a hostile name on the right one, with empty background between.
// The program's path comes in as SCENEPICK_GLFW from the build.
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

// The right box's name as the file writes it: a control character and a
// byte that starts no UTF-8 sequence, then an accented letter in UTF-8; and
// as the title must show it.
const std::string kHostileName = "right\x01\xFF\xC3\xA9";
const std::string kHostileShown = "right\\x01\\xff\xC3\xA9";

// Window size the program opens with; positions below are fractions of it.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::size_t count(const std::string &text, const std::string &piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

// What the title says, field by field (see showTitle in the program).
struct Title {
    std::string selected; // Name of the selected part; "" for none.
    int moves;            // Transformations since it was selected.
    std::string under;    // Name of the part under the pointer; "" for none.

    bool operator==(const Title &o) const {
        return selected == o.selected && moves == o.moves && under == o.under;
    }
};

std::ostream &operator<<(std::ostream &out, const Title &t) {
    return out << "{selected '" << t.selected << "', moved " << t.moves << ", under '" << t.under
               << "'}";
}

Title readTitle(const std::string &text) {
    Title t{"", 0, ""};
    std::size_t at = 0;
    while (at != std::string::npos) {
        const std::size_t next = text.find(" | ", at);
        const std::string field = text.substr(at, next == std::string::npos ? next : next - at);
        auto after = [&field](const std::string &label) {
            return field.compare(0, label.size(), label) == 0 ? field.substr(label.size())
                                                              : std::string();
        };
        if (!after("selected: ").empty()) {
            t.selected = after("selected: ");
        } else if (!after("moved ").empty()) {
            t.moves = std::atoi(after("moved ").c_str());
        } else if (!after("under the pointer: ").empty()) {
            t.under = after("under the pointer: ");
        }
        at = next == std::string::npos ? next : next + 3;
    }
    return t;
}

// How the program is started: its environment and options, and the file in
// its folder where its console lines land.
struct Launch {
    const char *name;
    const char *environment; // Variables set before the program, as for env(1).
    const char *options;     // Before the model file; LOG stands for dir/log.txt.
    const char *console;     // log.txt, or out.txt for standard output.
};
constexpr Launch kLogged{"logged", "LC_ALL=C", "--log LOG", "log.txt"};

// Owns one run of the program on a fresh model: starts it, finds its
// window, sends it X events and ends it with Escape.
class GlfwHost : public ::testing::Test {
protected:
    virtual Launch launch() const { return kLogged; }

    void SetUp() override {
        std::ofstream(dir + "/boxes.obj", std::ios::binary)
            << x_driven::twoBoxes("left", kHostileName);
        const Launch how = launch();
        console = dir + "/" + how.console;
        std::string options = how.options;
        if (const std::size_t log = options.find("LOG"); log != std::string::npos) {
            options.replace(log, 3, "'" + dir + "/log.txt'");
        }
        const std::string shell = std::string("exec env ") + how.environment +
                                  " '" SCENEPICK_GLFW "' " + options + " '" + dir +
                                  "/boxes.obj' >'" + dir + "/out.txt' 2>'" + dir + "/err.txt'";
        const char *argv[] = {"sh", "-c", shell.c_str(), nullptr};
        ASSERT_EQ(
            posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
        window = x_driven::run("timeout 20 xdotool search --sync --onlyvisible --pid " +
                               std::to_string(pid) + " | head -n 1");
        ASSERT_FALSE(window.empty()) << "no window\n" << testing_gl::contents(dir + "/err.txt");
        // The title the program sets once it listens: nothing selected,
        // nothing under the pointer, which starts outside the window.
        waitFor([&] { return title() == "scenepick-glfw | nothing selected"; }, "the first title");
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
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << '\n'
            << testing_gl::contents(dir + "/err.txt");
    }

    void xdotool(const std::string &args) {
        ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << "xdotool " << args;
    }

    // The pointer to a fraction of the window's width and height.
    std::string at(double fx, double fy) const {
        return "mousemove --window " + window + " " +
               std::to_string(static_cast<int>(fx * kWidth)) + " " +
               std::to_string(static_cast<int>(fy * kHeight));
    }

    std::string title() { return x_driven::run("xdotool getwindowname " + window); }

    // The window's pixels as the X server holds them, which is what the
    // last buffer swap showed: 0xRRGGBB, row by row from the top.
    std::vector<unsigned long> pixels() {
        if (display == nullptr) {
            display = XOpenDisplay(nullptr);
        }
        XImage *image = display == nullptr ? nullptr
                                           : XGetImage(display, std::stoul(window), 0, 0, kWidth,
                                                       kHeight, AllPlanes, ZPixmap);
        if (image == nullptr) {
            ADD_FAILURE() << "the window's pixels cannot be read";
            return {};
        }
        std::vector<unsigned long> rgb;
        rgb.reserve(static_cast<std::size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                rgb.push_back(XGetPixel(image, x, y) & 0xFFFFFFul);
            }
        }
        XDestroyImage(image);
        return rgb;
    }

    long whitePixels() {
        const std::vector<unsigned long> rgb = pixels();
        return rgb.empty() ? -1 : std::count(rgb.begin(), rgb.end(), 0xFFFFFFul);
    }
    // The console lines so far, after a line end, so that every line of it
    // is "\n" LINE "\n".
    std::string log() const { return "\n" + testing_gl::contents(console); }

    // Waits for the program to have done something; fails with what was
    // awaited and what the title and log say at the end. After a failure
    // the program is no longer where the test thinks: no more waiting.
    void waitFor(const std::function<bool()> &done, const std::string &what) {
        if (HasFailure()) {
            return;
        }
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (Clock::now() > until) {
                ADD_FAILURE() << "waited in vain for " << what << "\ntitle: " << title()
                              << "\nlog tail: "
                              << log().substr(log().size() > 400 ? log().size() - 400 : 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void expectTitle(const Title &want, const std::string &what) {
        Title got{};
        waitFor(
            [&] {
                got = readTitle(title());
                return got == want;
            },
            what + ": title " + ::testing::PrintToString(want));
    }

    // Waits for the log to hold `times` copies of line (a whole line).
    void expectLogLines(const std::string &line, std::size_t times, const std::string &what) {
        waitFor([&] { return count(log(), "\n" + line + "\n") >= times; },
                what + ": '" + line + "'");
    }

    const testing_gl::TempFolder folder{"scenepick-glfw-"};
    const std::string dir = folder.path(); // The model, the output and the log.
    std::string console;                   // Where the console lines land.
    Display *display = nullptr;            // For reading pixels; opened on first use.
    pid_t pid = -1;
    std::string window; // X window id, as xdotool names it.
};

// Where the boxes are, as fractions of the window, and what lies between.
constexpr double kLeftX = 0.24, kRightX = 0.76, kMiddleX = 0.5, kRowY = 0.5;

TEST_F(GlfwHost, AClickSelectsThePartUnderThePointerAndTheTitleNamesIt) {
    // Each case changes the title's pointer field first, so that every wait
    // has something new to wait for; a miss selects nothing.
    struct Case {
        const char *name;
        double fx, fy;
        std::string part; // What lies there; "" for background.
    } cases[] = {
        {"left box", kLeftX, kRowY, "left"},
        {"background between the boxes", kMiddleX, kRowY, ""},
        {"right box, hostile name", kRightX, kRowY, kHostileShown},
        {"background above", kMiddleX, 0.1, ""},
    };
    std::size_t picks = 0, releases = 0;
    std::string previous = "outside";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.part, previous) << "the table must alternate";
        xdotool(at(c.fx, c.fy));
        expectTitle({"", 0, c.part}, "the pointer over it");
        xdotool("click 1");
        expectLogLines("SELECTION D'UN OBJET", ++picks, "the pick's report");
        expectTitle({c.part, 0, c.part}, "the click");
        if (!c.part.empty()) {
            // The redisplay the library asks for draws the outline.
            waitFor([&] { return whitePixels() > 0; }, "the outline");
            xdotool("click 3");
            expectLogLines("OBJET DESELECTIONNE", ++releases, "the release");
            expectTitle({"", 0, c.part}, "the release");
            waitFor([&] { return whitePixels() == 0; }, "the outline gone");
        } else {
            EXPECT_NE(log().find("Nombre d objets rencontr\xE9s : 0\n"), std::string::npos);
            EXPECT_EQ(whitePixels(), 0);
        }
        previous = c.part;
    }
}

TEST_F(GlfwHost, AnArrowKeyMovesTheSelectedPart) {
    // Ten presses of RIGHT at 0.1 each carry the left box, one unit wide, a
    // unit to the right: over the middle, which was background.
    xdotool(at(kMiddleX, kRowY));
    xdotool(at(kLeftX, kRowY));
    expectTitle({"", 0, "left"}, "the pointer on the left box");
    xdotool("click 1");
    expectTitle({"left", 0, "left"}, "the click");
    for (int i = 1; i <= 10; ++i) {
        xdotool("key Right");
        expectTitle({"left", i, "left"}, "press " + std::to_string(i));
    }
    xdotool("click 3");
    expectTitle({"", 0, "left"}, "the release");
    xdotool(at(kMiddleX, kRowY));
    expectTitle({"", 0, "left"}, "the moved box under the pointer");
    xdotool("click 1");
    expectTitle({"left", 0, "left"}, "a click where the box now is");
    // The old place of its left end is background now.
    xdotool(at(0.17, kRowY));
    expectTitle({"left", 0, ""}, "its old place");
}

TEST_F(GlfwHost, KeysAndModifiersReachTheSelectionAsGlutCodes) {
    // Shift gives the capital, the keypad's plus and the main row's shifted
    // equals sign are both '+'.
    struct Case {
        const char *keys; // As xdotool names them.
        const char *line; // The console line it must bring.
    } cases[] = {
        {"r", "ROTATION"},
        {"shift+equal", "vitesse rotation = 0.2"},
        {"KP_Add", "vitesse rotation = 0.3"},
        {"minus", "vitesse rotation = 0.2"},
        {"shift+t", "TRANSLATION"},
        {"plus", "vitesse translation = 0.2"},
        {"shift+h", "SCALE"},
    };
    xdotool(at(kMiddleX, kRowY));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        const std::size_t before = count(log(), std::string("\n") + c.line + "\n");
        xdotool(std::string("key ") + c.keys);
        expectLogLines(c.line, before + 1, c.keys);
    }
}

TEST_F(GlfwHost, TabSelectsThePartsInTheModelsOrderAsAnOutlinerWould) {
    // The model's root, named after the file, then its two parts, then none.
    const char *const order[] = {"boxes.obj", "left", nullptr, ""};
    xdotool(at(kMiddleX, 0.1));
    for (const char *name : order) {
        const std::string shown = name == nullptr ? kHostileShown : name;
        xdotool("key Tab");
        expectTitle({shown, 0, ""}, "Tab to '" + shown + "'");
    }
    // Selecting from code prints nothing, as it clicks nothing.
    EXPECT_EQ(count(log(), "OBJET SELECTIONNE"), 0u) << log();
}

TEST_F(GlfwHost, TheMiddleButtonTurnsTheViewAndVBringsItBack) {
    // 314 pixels at 0.01 radian each turn the eye half way round the model:
    // from behind, the left box is on the right.
    xdotool(at(0.02, kRowY));
    xdotool("mousedown 2");
    xdotool(at(0.02 + 314.0 / kWidth, kRowY));
    xdotool("mouseup 2");
    xdotool(at(kRightX, kRowY));
    expectTitle({"", 0, "left"}, "the left box seen from behind");
    xdotool("key v");
    xdotool(at(kRightX + 0.01, kRowY));
    expectTitle({"", 0, kHostileShown}, "the view reset");
}

TEST_F(GlfwHost, TheWheelBringsTheEyeNearerAndTheWindowIsDrawnAgain) {
    // Five steps nearer, at 0.9 of the distance each, make the boxes half
    // as big again: the background just outside the left box is on it.
    std::vector<unsigned long> before;
    waitFor(
        [&] {
            before = pixels();
            return !before.empty() && std::count(before.begin(), before.end(), before.front()) !=
                                          static_cast<long>(before.size());
        },
        "the first frame");
    xdotool(at(0.12, kRowY + 0.01));          // a pixel off, so that the move back is a move
    xdotool("click --repeat 5 --delay 30 4"); // X's button 4: the wheel turned away
    xdotool(at(0.12, kRowY));
    expectTitle({"", 0, "left"}, "the left box, nearer");
    waitFor([&] { return pixels() != before; }, "the window drawn anew");
}

TEST_F(GlfwHost, TheContextIsOpenGLsCompatibilityProfileAndHoveringPrintsNothing) {
    EXPECT_NE(testing_gl::contents(dir + "/err.txt").find("(Compatibility Profile)"),
              std::string::npos)
        << testing_gl::contents(dir + "/err.txt");
    const std::string before = log();
    for (double fx : {kLeftX, kMiddleX, kRightX}) {
        xdotool(at(fx, kRowY));
    }
    expectTitle({"", 0, kHostileShown}, "hovering");
    EXPECT_EQ(log(), before);
}

// The manipulator in front of the selection: the part under the pointer is
// outlined in pure yellow, a Shift drag carries it where the pointer goes
// (its old place is background after), and Ctrl+Z brings it back.
TEST_F(GlfwHost, TheManipulatorOutlinesInYellowDragsAndUndoes) {
    const auto yellowPixels = [this] {
        const std::vector<unsigned long> rgb = pixels();
        return rgb.empty() ? -1 : std::count(rgb.begin(), rgb.end(), 0xFFFF00ul);
    };
    xdotool(at(kLeftX, kRowY));
    expectTitle({"", 0, "left"}, "the pointer on the left box");
    waitFor([&] { return yellowPixels() > 0; }, "the yellow outline");
    xdotool(at(kMiddleX, 0.1));
    expectTitle({"", 0, ""}, "the pointer off the boxes");
    waitFor([&] { return yellowPixels() == 0; }, "the yellow outline gone");

    xdotool(at(kLeftX, kRowY));
    expectTitle({"", 0, "left"}, "back on the left box");
    xdotool("keydown shift mousedown 1");
    for (int i = 1; i <= 10; ++i) {
        xdotool(at(kLeftX + (kMiddleX - kLeftX) * i / 10, kRowY));
    }
    xdotool("mouseup 1 keyup shift");
    expectTitle({"left", 0, "left"}, "the press selected the box");
    xdotool(at(kLeftX, kRowY));
    expectTitle({"left", 0, ""}, "its old place, background now");
    xdotool(at(kMiddleX, kRowY));
    expectTitle({"left", 0, "left"}, "the box where the pointer let go");

    xdotool("key ctrl+z");
    waitFor([&] { return log().find("\nANNULATION : objet ") != std::string::npos; },
            "the undo's line");
    xdotool(at(kMiddleX + 0.01, kRowY));
    expectTitle({"left", 0, ""}, "the middle, background again");
    xdotool(at(kLeftX, kRowY));
    expectTitle({"left", 0, "left"}, "the box back in its place");
}

// What the program refuses, before or after its window opens: a command
// line it cannot read (status 2) and a model it cannot show (status 1), each
// with one line on standard error and nothing of the library's on standard
// output.
TEST(GlfwHostRefuses, ABadCommandLineOrAModelItCannotShow) {
    const testing_gl::TempFolder folder("scenepick-glfw-");
    const std::string &dir = folder.path();
    std::ofstream(dir + "/boxes.obj", std::ios::binary) << x_driven::twoBoxes("left", kHostileName);
    // Bytes no importer takes for a model, under a model's name.
    std::ofstream(dir + "/junk.obj", std::ios::binary) << std::string("\x00\xFF\x01v 1 2", 8);
    const std::string model = "'" + dir + "/boxes.obj'";
    struct Case {
        const char *name;
        std::string arguments;
        int status;
        const char *says; // Part of the line on standard error.
    } cases[] = {
        {"no model", "", 2, "usage: "},
        {"two models", model + " " + model, 2, "usage: "},
        {"an option it does not know", "--fast " + model, 2, "usage: "},
        {"--log without a file", model + " --log", 2, "usage: "},
        {"a log it cannot write", "--log '" + dir + "/no/such/folder' " + model, 2, "cannot write"},
        {"a model that is not there", "'" + dir + "/missing.obj'", 1, "missing.obj: "},
        {"a model of junk", "'" + dir + "/junk.obj'", 1, "junk.obj: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int raw = std::system(("'" SCENEPICK_GLFW "' " + c.arguments + " >'" + dir +
                                     "/out.txt' 2>'" + dir + "/err.txt' </dev/null")
                                        .c_str());
        EXPECT_TRUE(WIFEXITED(raw)) << raw;
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        const std::string err = testing_gl::contents(dir + "/err.txt");
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(testing_gl::contents(dir + "/out.txt"), "");
    }
}

// Where the console lines go and in which encoding: the library's bytes on
// standard output in the C locale and in the log file, UTF-8 on a UTF-8
// terminal, nowhere with --quiet.
struct ConsoleCase {
    Launch launch;
    std::string report; // What a pick on the left box must write; "" for nothing.
};

class GlfwConsole : public GlfwHost, public ::testing::WithParamInterface<ConsoleCase> {
protected:
    Launch launch() const override { return GetParam().launch; }
};

TEST_P(GlfwConsole, APickReportsWhereAndHowTheProgramSays) {
    xdotool(at(kLeftX, kRowY));
    xdotool("click 1");
    expectTitle({"left", 0, "left"}, "the click");
    const std::string &report = GetParam().report;
    if (report.empty()) {
        EXPECT_EQ(testing_gl::contents(console), "");
        EXPECT_EQ(testing_gl::contents(dir + "/out.txt"), "");
    } else {
        waitFor([&] { return log().find(report) != std::string::npos; }, "'" + report + "'");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, GlfwConsole,
    ::testing::Values(ConsoleCase{{"standard_output_C", "LC_ALL=C", "", "out.txt"},
                                  "rencontr\xE9s : 1\n"},
                      ConsoleCase{{"standard_output_UTF8", "LC_ALL=C.UTF-8", "", "out.txt"},
                                  "rencontr\xC3\xA9s : 1\n"},
                      ConsoleCase{{"log_file_UTF8", "LC_ALL=C.UTF-8", "--log LOG", "log.txt"},
                                  "rencontr\xE9s : 1\n"},
                      ConsoleCase{{"quiet", "LC_ALL=C.UTF-8", "--quiet", "out.txt"}, ""}),
    [](const ::testing::TestParamInfo<ConsoleCase> &info) { return info.param.launch.name; });

} // namespace
