// SPDX-License-Identifier: MIT
// The demo's replay-script reader: what each line becomes, and which lines
// are refused with which message, before anything is replayed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "script.h"
#include "temp_folder.h"

namespace {

// Feeds the text to the parser as a stream under the fixed name t.script, which is why expected
// messages in these tests begin with "t.script:" and a line number. Taking a std::string rather
// than a C string lets a test pass a NUL byte in the middle of a line.
script::Parsed parseText(const std::string &text) {
    std::istringstream in(text);
    return script::parse(in, "t.script");
}

// Each row is a whole script of one line. The rows also pin down the lexing: leading blanks, tabs
// and runs of spaces separate words, a trailing carriage return is dropped, and "key #" is a key,
// not a comment. The shot rows go through the reader's check of the target, so the working
// directory and /tmp must allow a file to be created there. The save row with a folder that does
// not exist is accepted, so save paths get no such check at this stage.
TEST(ScriptReader, TurnsEachLineIntoItsEvent) {
    using script::Event;
    // Fields that a command does not use are expected to be zero or empty, so a row also proves
    // that nothing leaks into them. For a drag, x and y are the press point; its release point is
    // compared in the next test.
    struct Case {
        const char *line;
        Event::Kind kind;
        int x, y, button, code;
        const char *path;
    } const cases[] = {
        {"click 12 34", Event::Click, 12, 34, script::kLeftButton, 0, ""},
        {"click 0 479 right", Event::Click, 0, 479, script::kRightButton, 0, ""},
        {"  click\t-3  7   middle  ", Event::Click, -3, 7, script::kMiddleButton, 0, ""},
        {"click 5 6 left\r", Event::Click, 5, 6, script::kLeftButton, 0, ""},
        {"key t", Event::Key, 0, 0, 0, 't', ""},
        {"key +", Event::Key, 0, 0, 0, '+', ""},
        {"key #", Event::Key, 0, 0, 0, '#', ""},
        {"key space", Event::Key, 0, 0, 0, ' ', ""},
        {"special left", Event::Special, 0, 0, 0, script::kKeyLeft, ""},
        {"special up", Event::Special, 0, 0, 0, script::kKeyUp, ""},
        {"special right", Event::Special, 0, 0, 0, script::kKeyRight, ""},
        {"special down", Event::Special, 0, 0, 0, script::kKeyDown, ""},
        {"special pageup", Event::Special, 0, 0, 0, script::kKeyPageUp, ""},
        {"special pagedown", Event::Special, 0, 0, 0, script::kKeyPageDown, ""},
        {"shot a.png", Event::Shot, 0, 0, 0, 0, "a.png"},
        {"shot /tmp/b.png", Event::Shot, 0, 0, 0, 0, "/tmp/b.png"},
        {"drag 10 20 30 40", Event::Drag, 10, 20, script::kLeftButton, 0, ""},
        {"drag 10 20 30 40 middle", Event::Drag, 10, 20, script::kMiddleButton, 0, ""},
        {"wheel up", Event::Wheel, 0, 0, script::kWheelUp, 0, ""},
        {"wheel down", Event::Wheel, 0, 0, script::kWheelDown, 0, ""},
        {"nodes", Event::Nodes, 0, 0, 0, 0, ""},
        {"key ctrl-s", Event::Key, 0, 0, 0, script::kKeyCtrlS, ""},
        {"key ctrl-z", Event::Key, 0, 0, 0, script::kKeyCtrlZ, ""},
        {"key ctrl-y", Event::Key, 0, 0, 0, script::kKeyCtrlY, ""},
        {"hover 320 -5", Event::Hover, 320, -5, 0, 0, ""},
        {"drag 10 20 30 40 shift", Event::Drag, 10, 20, script::kLeftButton, 0, ""},
        {"drag 10 20 30 40 ctrl", Event::Drag, 10, 20, script::kLeftButton, 0, ""},
        {"save", Event::Save, 0, 0, 0, 0, ""},
        {"save posed.glb", Event::Save, 0, 0, 0, 0, "posed.glb"},
        {"save /no/such/folder/posed.gltf", Event::Save, 0, 0, 0, 0, "/no/such/folder/posed.gltf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const script::Parsed p = parseText(c.line);
        // The streamed errors[0] is evaluated only when the assertion fails, and then the list has
        // an element, so indexing it here does not touch an empty vector. The same pattern is used
        // in the tests below.
        ASSERT_TRUE(p.errors.empty()) << p.errors[0];
        // An ASSERT, not an EXPECT, because the next statement indexes the vector; a wrong count
        // leaves the test before that.
        ASSERT_EQ(p.events.size(), 1u);
        const Event &e = p.events[0];
        EXPECT_EQ(e.kind, c.kind);
        // Line numbers count from 1.
        EXPECT_EQ(e.line, 1);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        EXPECT_EQ(e.button, c.button);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.path, c.path);
    }
}

// The release point is stored apart from the press point, and a negative coordinate is kept as it
// is: -30 is not clamped to the window's edge.
TEST(ScriptReader, DragKeepsWhereTheButtonIsLetGo) {
    const script::Parsed p = parseText("drag 10 20 -30 400 middle\n");
    ASSERT_TRUE(p.errors.empty()) << p.errors[0];
    ASSERT_EQ(p.events.size(), 1u);
    EXPECT_EQ(p.events[0].toX, -30);
    EXPECT_EQ(p.events[0].toY, 400);
}

// A drag names the modifier it holds with the left button; the others hold none.
TEST(ScriptReader, DragHoldsShiftOrCtrlWithTheLeftButton) {
    // The word after the four numbers fills two fields: "middle" changes the button and leaves
    // modifiers at 0, while "shift" and "ctrl" keep the left button and set a modifier.
    const struct {
        const char *line;
        int button, modifiers;
    } cases[] = {
        {"drag 1 2 3 4", script::kLeftButton, 0},
        {"drag 1 2 3 4 middle", script::kMiddleButton, 0},
        {"drag 1 2 3 4 shift", script::kLeftButton, script::kShift},
        {"drag 1 2 3 4 ctrl", script::kLeftButton, script::kCtrl},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const script::Parsed p = parseText(c.line);
        ASSERT_TRUE(p.errors.empty()) << p.errors[0];
        EXPECT_EQ(p.events[0].button, c.button);
        EXPECT_EQ(p.events[0].modifiers, c.modifiers);
    }
}

// The motion events of a drag: a few pixels apart at most, along the line,
// ending at the release point, also for drags of no length or across the
// whole range of window positions.
TEST(ScriptReader, DragMovesThroughIntermediateMotionEvents) {
    // The expected count is the longer axis distance divided by 4, rounded up, at least 1 and at
    // most 4096. "across" moves 80 by 40 pixels, so 80 / 4 = 20; "backwards and up" moves 290 by
    // 279, so 72.5 becomes 73; "nowhere" still gives one event, the release point itself. In the
    // last row the lowest int is written as -2147483647 - 1, since 2147483648 does not fit an int
    // literal.
    const struct {
        const char *name;
        int x0, y0, x1, y1;
        std::size_t events;
    } cases[] = {
        {"nowhere", 5, 5, 5, 5, 1},
        {"one pixel", 5, 5, 6, 5, 1},
        {"across", 100, 200, 180, 160, 20},
        {"backwards and up", 300, 300, 10, 21, 73},
        {"the whole int range", -2147483647 - 1, 0, 2147483647, 0, 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The event is filled by hand instead of parsed, so that only the path computation is
        // under test. The empty braces zero the fields that are not set below.
        script::Event e{};
        e.kind = script::Event::Drag;
        e.x = c.x0, e.y = c.y0, e.toX = c.x1, e.toY = c.y1;
        const std::vector<script::Point> path = script::dragPath(e);
        // Every expected count is at least 1, so once this holds, back() below has an element to
        // return.
        ASSERT_EQ(path.size(), c.events);
        EXPECT_EQ(path.back().x, c.x1);
        EXPECT_EQ(path.back().y, c.y1);
        // Starting from the press point makes the loop check the first step too. The type is long
        // long because the difference between two far apart int coordinates, such as 4294967295 in
        // the last row, overflows an int.
        long long lastX = c.x0, lastY = c.y0;
        // With the count capped at 4096 the steps must grow: 4294967295 / 4096 is just under
        // 1048576, which is 1 << 20. The uncapped rows must stay within 4 pixels on each axis.
        const long long stride = c.events == 4096 ? (1LL << 20) : 4;
        for (const script::Point &p : path) {
            EXPECT_LE(std::llabs(p.x - lastX), stride);
            EXPECT_LE(std::llabs(p.y - lastY), stride);
            lastX = p.x, lastY = p.y;
        }
    }
}

// Shift+click, the band, the lasso and the set's Escape, read as the
// gestures a hand makes: the button, the modifiers held, the outline.
TEST(ScriptReader, ReadsTheSetGestures) {
    using script::Event;
    using P = std::vector<script::Point>;
    // For a lasso, x and y repeat its first point and toX and toY its last, while points holds the
    // whole outline. A box keeps just its two corners and leaves points empty. The word "through"
    // adds Alt to what the gesture already holds: nothing for a box, Ctrl for a lasso.
    struct Case {
        const char *line;
        Event::Kind kind;
        int modifiers;
        int x, y, toX, toY;
        P points;
    } const cases[] = {
        {"click 5 6 shift", Event::Click, script::kShift, 5, 6, 0, 0, {}},
        {"box 10 20 300 -4", Event::Box, 0, 10, 20, 300, -4, {}},
        {"box 1 2 3 4 through", Event::Box, script::kAlt, 1, 2, 3, 4, {}},
        {"lasso 1 2 30 4 5 60", Event::Lasso, script::kCtrl, 1, 2, 5, 60,
         P{{1, 2}, {30, 4}, {5, 60}}},
        {"lasso 0 0 9 0 9 9 0 9 through", Event::Lasso, script::kCtrl | script::kAlt, 0, 0, 0, 9,
         P{{0, 0}, {9, 0}, {9, 9}, {0, 9}}},
        {"key escape", Event::Escape, 0, 0, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The second line shows that the script may go on after each gesture. This matters most
        // for "key escape": it yields an Escape event that other events may follow, unlike the raw
        // Escape byte, after which a later event is refused.
        const script::Parsed p = parseText(std::string(c.line) + "\nkey a\n");
        ASSERT_TRUE(p.errors.empty()) << p.errors[0];
        ASSERT_EQ(p.events.size(), 2u) << "nothing after it is refused";
        const Event &e = p.events[0];
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.button, script::kLeftButton);
        EXPECT_EQ(e.modifiers, c.modifiers);
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.y, c.y);
        // The click row has no release point to state, so its zeros for toX and toY are
        // placeholders and are not compared.
        if (c.kind != Event::Click) {
            EXPECT_EQ(e.toX, c.toX);
            EXPECT_EQ(e.toY, c.toY);
        }
        // The sizes must agree before the loop, which indexes both vectors with the same i.
        ASSERT_EQ(e.points.size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_EQ(e.points[i].x, c.points[i].x);
            EXPECT_EQ(e.points[i].y, c.points[i].y);
        }
    }
    // The lasso's motion runs along each side in turn and ends at its last point.
    const script::Parsed lasso = parseText("lasso 0 0 40 0 40 40\n");
    // at(0) throws when the line was refused and left no event, so the test fails there instead of
    // reading past the end.
    const P path = script::lassoPath(lasso.events.at(0));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back().x, 40);
    EXPECT_EQ(path.back().y, 40);
    // The corner (40, 0) lies off the straight line from the first point to the last, so finding
    // it shows that the motion went along the sides and did not cut across.
    EXPECT_TRUE(std::any_of(path.begin(), path.end(),
                            [](const script::Point &q) { return q.x == 40 && q.y == 0; }));
}

// Words are labelled by pair, counting from 0: in "lasso 1 2 3 4 5 y" the sixth word is Y2. A
// trailing "through" is taken off before points are counted, so "lasso 1 2 3 4 through" has two
// points, and five numbers are refused as an incomplete pair. "ctrl" is refused for a click
// although a drag accepts it.
TEST(ScriptReader, RefusesBadSetGestures) {
    struct Case {
        const char *line;
        const char *error;
    } const cases[] = {
        {"click 1 2 ctrl", "t.script:1: unknown button 'ctrl' (left, right, middle or shift)"},
        {"box 1 2 3", "t.script:1: box needs X0 Y0 X1 Y1"},
        {"box 1 2 3 4 through 5", "t.script:1: box takes X0 Y0 X1 Y1 and through, nothing more"},
        {"box 1 2 3 4 shift", "t.script:1: box takes through after its corners, not 'shift'"},
        {"box 1 2 x 4", "t.script:1: X1 'x' is not a whole number"},
        {"lasso 1 2 3 4", "t.script:1: lasso needs at least three points X Y"},
        {"lasso 1 2 3 4 through", "t.script:1: lasso needs at least three points X Y"},
        {"lasso 1 2 3 4 5", "t.script:1: lasso takes pairs X Y, and through at the end"},
        {"lasso 1 2 3 4 5 y", "t.script:1: Y2 'y' is not a whole number"},
        {"lasso", "t.script:1: lasso needs at least three points X Y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const script::Parsed p = parseText(c.line);
        ASSERT_EQ(p.errors.size(), 1u);
        EXPECT_EQ(p.errors[0], c.error);
        // A refused line must not leave a half filled event behind.
        EXPECT_TRUE(p.events.empty());
    }
}

TEST(ScriptReader, SkipsBlankAndCommentLinesButCountsThem) {
    const script::Parsed p = parseText("# a tour\n\n   \n  # indented\nkey a\n\nclick 1 2\n");
    ASSERT_TRUE(p.errors.empty());
    ASSERT_EQ(p.events.size(), 2u);
    EXPECT_EQ(p.events[0].line, 5);
    EXPECT_EQ(p.events[1].line, 7);
}

// Commands are case sensitive, so "Click" is unknown. A number too large for an int, such as
// 99999999999, gets the same message as a word that is no number. "dir/.png" is refused because
// nothing stands before the extension. The row with no-such-dir relies on the working directory
// having no folder of that name.
TEST(ScriptReader, RefusesBadLinesWithNameLineAndReason) {
    struct Case {
        const char *line;
        const char *error;
    } const cases[] = {
        {"jump 1 2",
         "t.script:1: unknown command 'jump' (click, drag, box, lasso, hover, wheel, key, "
         "special, shot, nodes or save)"},
        {"Click 1 2",
         "t.script:1: unknown command 'Click' (click, drag, box, lasso, hover, wheel, key, "
         "special, shot, nodes or save)"},
        {"click", "t.script:1: click needs X and Y"},
        {"click 10", "t.script:1: click needs X and Y"},
        {"click ten 10", "t.script:1: X 'ten' is not a whole number"},
        {"click 10 1.5", "t.script:1: Y '1.5' is not a whole number"},
        {"click 10 99999999999", "t.script:1: Y '99999999999' is not a whole number"},
        {"click 1 2 left 4", "t.script:1: click takes X Y and a button, nothing more"},
        {"click 1 2 3", "t.script:1: unknown button '3' (left, right, middle or shift)"},
        {"click 1 2 up", "t.script:1: unknown button 'up' (left, right, middle or shift)"},
        {"drag 1 2 3", "t.script:1: drag needs X0 Y0 X1 Y1"},
        {"drag 1 2 3 4 middle 5", "t.script:1: drag takes X0 Y0 X1 Y1 and a button, nothing more"},
        {"drag 1 2 3 four", "t.script:1: Y1 'four' is not a whole number"},
        {"drag 1 2 3 4 up", "t.script:1: unknown button 'up' (left, right, middle, shift or ctrl)"},
        {"drag 1 2 3 4 alt",
         "t.script:1: unknown button 'alt' (left, right, middle, shift or ctrl)"},
        {"drag 1 2 3 4 shift left",
         "t.script:1: drag takes X0 Y0 X1 Y1 and a button, nothing more"},
        {"hover", "t.script:1: hover takes X and Y"},
        {"hover 1", "t.script:1: hover takes X and Y"},
        {"hover 1 2 left", "t.script:1: hover takes X and Y"},
        {"hover one 2", "t.script:1: X 'one' is not a whole number"},
        {"wheel", "t.script:1: wheel takes up or down"},
        {"wheel left", "t.script:1: wheel takes up or down"},
        {"wheel up up", "t.script:1: wheel takes up or down"},
        {"nodes all", "t.script:1: nodes takes nothing"},
        {"save a.glb b.glb", "t.script:1: save takes one file name, or none for the --save file"},
        {"key", "t.script:1: key takes one character, space, escape, ctrl-s, ctrl-z or ctrl-y"},
        {"key a b", "t.script:1: key takes one character, space, escape, ctrl-s, ctrl-z or ctrl-y"},
        {"key enter", "t.script:1: unknown key name 'enter' (one character, space, escape, ctrl-s, "
                      "ctrl-z or ctrl-y)"},
        {"special home",
         "t.script:1: unknown special key 'home' (left, up, right, down, pageup, pagedown)"},
        {"special", "t.script:1: special takes one key name"},
        {"shot", "t.script:1: shot takes one file name"},
        {"shot a.png b.png", "t.script:1: shot takes one file name"},
        {"shot a.jpg", "t.script:1: shot file 'a.jpg' must be a name ending in .png"},
        {"shot dir/.png", "t.script:1: shot file 'dir/.png' must be a name ending in .png"},
        // The reason after these comes from the system.
        {"shot no-such-dir/a.png", "t.script:1: cannot create a file in directory 'no-such-dir': "},
        {"shot /proc/a.png", "t.script:1: cannot create a file in directory '/proc': "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const script::Parsed p = parseText(c.line);
        ASSERT_EQ(p.errors.size(), 1u);
        const std::string expected = c.error;
        // A trailing space marks a row whose message goes on with the system's own reason, so just
        // the part up to that space is compared; the other rows must match in full.
        if (expected.back() == ' ') {
            EXPECT_EQ(p.errors[0].substr(0, expected.size()), expected);
        } else {
            EXPECT_EQ(p.errors[0], expected);
        }
        EXPECT_TRUE(p.events.empty());
    }
}

TEST(ScriptReader, ReportsEveryBadLineAndKeepsNoEventOfABadScript) {
    const script::Parsed p = parseText("key a\nkey xy\nclick 1 2\n\nspecial f1\nshot a.png\n");
    ASSERT_EQ(p.errors.size(), 2u);
    // rfind with position 0 can match only at the start, so a result of 0 means that the message
    // begins with this prefix.
    EXPECT_EQ(p.errors[0].rfind("t.script:2: ", 0), 0u) << p.errors[0];
    EXPECT_EQ(p.errors[1].rfind("t.script:5: ", 0), 0u) << p.errors[1];
    EXPECT_TRUE(p.events.empty());
}

TEST(ScriptReader, QuotesOffendingTextWithControlBytesEscapedAndLongWordsCut) {
    // A NUL after "click" came out raw, so the message read as if "click" were unknown.
    const std::string longWord(10'000'000, 'a');
    // The line is a std::string built with an explicit length where it holds a NUL, because a C
    // string would end there. Each row has its own name for the trace, so a failure does not print
    // control bytes or ten megabytes of text.
    struct Case {
        const char *name;
        std::string line;
        std::string error;
    } const cases[] = {
        {"NUL in the command", std::string("click\0 1 2", 10),
         "t.script:1: unknown command 'click\\x00' (click, drag, box, lasso, hover, wheel, key, "
         "special, shot, nodes or save)"},
        {"control bytes in a key name", "key \x01\x7f",
         "t.script:1: unknown key name '\\x01\\x7f' (one character, space, escape, ctrl-s, "
         "ctrl-z or ctrl-y)"},
        {"bytes past ASCII in a number", "click 1\xff 2",
         "t.script:1: X '1\\xff' is not a whole number"},
        {"quote and backslash", "jump'\\",
         "t.script:1: unknown command 'jump\\'\\\\' (click, drag, box, lasso, hover, wheel, "
         "key, special, shot, nodes or save)"},
        {"ten megabytes", longWord,
         "t.script:1: unknown command '" + std::string(40, 'a') +
             "'... (10000000 bytes) (click, drag, box, lasso, hover, wheel, key, special, shot, "
             "nodes or save)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const script::Parsed p = parseText(c.line);
        ASSERT_EQ(p.errors.size(), 1u);
        // Bytes outside printable ASCII appear as \x and two hex digits, and a quote or backslash
        // gets a backslash before it, so the quoted word has one clear end. The long word is cut
        // to its first 40 bytes, followed by its full size.
        EXPECT_EQ(p.errors[0], c.error);
    }
}

TEST(ScriptReader, RefusesEveryEventAfterAnEscapeKeyWhichQuits) {
    struct Case {
        const char *name;
        const char *text;
        const char *error; // "" when the script is good.
    } const cases[] = {
        {"escape last", "key a\nkey \x1b\n", ""},
        {"only comments after it", "key \x1b\n# done\n\n", ""},
        {"a shot after it", "key \x1b\nshot a.png\n",
         "t.script:2: nothing runs after the Escape key of line 1, which quits"},
        {"a second escape", "click 1 2\n\nkey \x1b\nkey \x1b\n",
         "t.script:4: nothing runs after the Escape key of line 3, which quits"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const script::Parsed p = parseText(c.text);
        if (*c.error == '\0') {
            EXPECT_TRUE(p.errors.empty()) << p.errors[0];
            EXPECT_FALSE(p.events.empty());
        } else {
            ASSERT_EQ(p.errors.size(), 1u);
            EXPECT_EQ(p.errors[0], c.error);
            EXPECT_TRUE(p.events.empty());
        }
    }
}

// A folder of shot targets that exist already, in each way a file can. The
// test runs inside it and names them relatively, as a script kept beside
// them does: the messages then hold no part of TMPDIR, whose length and
// spaces are the machine's (a script word cannot hold a space).
class ShotTargets : public ::testing::Test {
protected:
    // The change of directory comes first, since the names after it are relative; if it fails, the
    // ASSERT returns before anything is created in the directory the tests were started from. Each
    // temporary ofstream is closed at the end of its statement, so the files are complete before a
    // test looks at them.
    void SetUp() override {
        ASSERT_EQ(chdir(folder.path().c_str()), 0);
        ASSERT_EQ(mkdir("dir.png", 0755), 0);
        ASSERT_EQ(mkdir(kLongDir.c_str(), 0755), 0);
        ASSERT_EQ(mkfifo("fifo.png", 0644), 0);
        std::ofstream("old.png") << "old";
        std::ofstream("plain.txt") << "a file, not a directory";
    }
    // The working directory belongs to the whole process, so it must be restored for the tests
    // that follow. This runs before the members are destroyed, so the process has left the folder
    // by the time the TempFolder object goes away.
    void TearDown() override { EXPECT_EQ(chdir(home.c_str()), 0); }

    // The name is joined to the command as plain text, so the whole path through the parser is
    // exercised, including its splitting into words.
    static script::Parsed shot(const std::string &name) { return parseText("shot " + name); }

    // A directory named longer than a message's quote of a word runs.
    const std::string kLongDir = std::string(150, 'd') + ".png";
    // Read while the fixture is constructed, which is before SetUp changes the directory. It is an
    // absolute path, so it still leads back from inside the folder.
    const std::string home = std::filesystem::current_path().string();
    const testing_gl::TempFolder folder{"scenepick-shots-"};
};

TEST_F(ShotTargets, AnExistingFileIsTakenAndWhatCannotBeWrittenIsRefused) {
    // A shot into an existing directory passed the check and failed mid-replay.
    struct Case {
        std::string name;
        std::string error; // After "t.script:1: "; "" when the target is good.
    } const cases[] = {
        {"new.png", ""},
        {"old.png", ""},
        {"dir.png", "shot file 'dir.png' is a directory"},
        {"fifo.png", "shot file 'fifo.png' is not a regular file"},
        {"plain.txt/a.png", "cannot create a file in directory 'plain.txt': "},
        // A long file name was cut after 40 bytes, hiding which file it was.
        {kLongDir, "shot file '" + kLongDir + "' is a directory"},
        {kLongDir + "/" + kLongDir + "/a.png",
         "cannot create a file in directory '" + kLongDir + "/" + kLongDir + "': "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const script::Parsed p = shot(c.name);
        // Good targets have no message to compare, so the loop goes on to the next row.
        if (c.error.empty()) {
            EXPECT_TRUE(p.errors.empty()) << p.errors[0];
            continue;
        }
        const std::string expected = "t.script:1: " + c.error;
        ASSERT_EQ(p.errors.size(), 1u);
        EXPECT_EQ(p.errors[0].substr(0, expected.size()), expected);
    }
    // The row for old.png let the reader check an existing file. Had the check opened it with
    // truncation, the text "old" would be gone by now.
    std::ifstream old("old.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old")
        << "the check writes nothing";
}

// The chmod cannot disturb the other test of this fixture, because gtest builds a new fixture
// object, and SetUp makes the files anew, for each test. The whole message is compared, including
// the system's text for EACCES.
TEST_F(ShotTargets, AReadOnlyFileIsRefused) {
    // Root bypasses the permission bits, so the write check would succeed and there would be no
    // refusal to test.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write a read-only file";
    }
    ASSERT_EQ(chmod("old.png", 0444), 0);
    const script::Parsed p = shot("old.png");
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0], std::string("t.script:1: cannot write shot file 'old.png': ") +
                               std::strerror(EACCES));
}

TEST(ScriptLoader, ReadsAWholeFileAndSaysWhyOneCannotBeRead) {
    // A directory, or a read that failed, was read as an empty script.
    const testing_gl::TempFolder folder("scenepick-load-");
    const std::string &dir = folder.path();
    const std::string good = dir + "/good.script";
    // The length 13 is needed because the text has a NUL after its first 6 bytes; without it the
    // string would stop there. Binary mode keeps the bytes as written.
    std::ofstream(good, std::ios::binary) << std::string("key a\n\0key b\n", 13);
    // The failures come at different stages: the missing file cannot be opened, whereas a
    // directory and /proc/self/mem open for reading and fail at the first read, the latter because
    // nothing is mapped at address 0. /dev/zero never ends, so only the limit of 16777216 bytes
    // (16 * 1024 * 1024) stops the reading.
    struct Case {
        const char *name;
        std::string path;
        std::string reason; // "" when it reads.
        std::string text;
    } const cases[] = {
        {"a script", good, "", std::string("key a\n\0key b\n", 13)},
        {"missing", dir + "/missing.script", std::strerror(ENOENT), ""},
        {"a directory", dir, std::strerror(EISDIR), ""},
        {"a read error", "/proc/self/mem", std::strerror(EIO), ""},
        {"endless", "/dev/zero", "longer than 16777216 bytes", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old content shows that a successful load replaces the text instead of appending to
        // it.
        std::string text = "left over";
        EXPECT_EQ(script::load(c.path, text).reason(), c.reason);
        // An empty reason means success, and the text is compared just in that case; after a
        // failure this test expects nothing of it.
        if (c.reason.empty()) {
            EXPECT_EQ(text, c.text);
        }
    }
}

} // namespace
