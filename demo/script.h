// SPDX-License-Identifier: MIT
// Replay scripts for the demo: one event a line (click, drag, box, lasso,
// hover, wheel, key, special, shot, nodes, save), read and checked whole before anything runs.
// Knows nothing of OpenGL; the button and key codes are GLUT's values, so the demo passes them
// straight on.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include <scenepick/Problem.h>

namespace script {

// GLUT's codes (GLUT_LEFT_BUTTON ..., GLUT_KEY_LEFT ...), repeated here so
// that this unit needs no GL header; the demo checks they agree.
constexpr int kLeftButton = 0;
constexpr int kMiddleButton = 1;
constexpr int kRightButton = 2;
constexpr int kWheelUp = 3;
constexpr int kWheelDown = 4;
constexpr int kKeyLeft = 100;
constexpr int kKeyUp = 101;
constexpr int kKeyRight = 102;
constexpr int kKeyDown = 103;
constexpr int kKeyPageUp = 104;
constexpr int kKeyPageDown = 105;

// The character key that quits the demo.
constexpr int kKeyEscape = 27;
// The character GLUT passes for Ctrl+S, the demo's save key.
constexpr int kKeyCtrlS = 19;
// And for Ctrl+Z and Ctrl+Y, undo and redo.
constexpr int kKeyCtrlZ = 26;
constexpr int kKeyCtrlY = 25;

// GLUT's modifier bits (GLUT_ACTIVE_SHIFT, GLUT_ACTIVE_CTRL, GLUT_ACTIVE_ALT)
// held during a click, a drag, a box or a lasso.
constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr int kAlt = 4;

// A window position: GLUT's, origin top left.
struct Point {
    int x, y;
};

// The longest script load() takes: far beyond any script written by hand,
// and a stop for endless inputs such as a device.
constexpr std::size_t kMaxScriptBytes = std::size_t{16} << 20;

struct Event {
    // Escape: `key escape`, the Escape key as the manipulator takes it (the
    // set emptied); the Escape character itself is a Key, which quits.
    enum Kind { Click, Drag, Box, Lasso, Hover, Wheel, Key, Special, Shot, Nodes, Save, Escape };
    Kind kind;
    int line;  // Line of the script it came from, from 1.
    int x = 0; // Click, Drag, Box, Hover: window position, GLUT's (origin top left).
    int y = 0;
    int toX = 0; // Drag, Box: where the button is let go.
    int toY = 0;
    int button = 0;            // Click, Drag, Wheel: a button code; Box, Lasso: the left one.
    int modifiers = 0;         // Click, Drag, Box, Lasso: the modifier bits held.
    std::vector<Point> points; // Lasso: its outline, from the press to the release.
    int code = 0;              // Key: the character; Special: a Special.
    std::string path;          // Shot: the PNG to write; Save: the model file, "" for --save's.
};

struct Parsed {
    std::string name;                // What the errors call the script.
    std::vector<Event> events;       // In script order; empty if errors is not.
    std::vector<std::string> errors; // "NAME:LINE: what is wrong", one a bad line.
};

// text as a message shows it: in single quotes, bytes other than printable
// ASCII (and the quote and the backslash) written as escapes, so that a NUL
// or a terminal control can neither hide nor disguise what was read; cut
// after 40 bytes, with the length said, so that a huge word gives a short
// message.
std::string quoted(const std::string &text);

// A file name as a message shows it: escaped as quoted() does, but whole up
// to PATH_MAX bytes, since the user needs the whole name to find the file;
// only a name too long to open is cut.
std::string quotedPath(const std::string &path);

// Reads the whole file at path ("-": standard input) into text, which is
// left alone on failure. Returns no Problem, or why not: the system's
// reason, or that the file is longer than kMaxScriptBytes.
scenepick::Problem load(const std::string &path, std::string &text);

// Reads every line of in; name is what errors call the script. Checks shot
// paths against the file system without leaving anything behind: an
// existing target must be a regular file this process may write, and its
// directory must take a new file. Save paths are not checked here: a save
// that fails is reported when it runs. Refuses any event after an Escape key,
// since the replay would quit there. Text from a bad line is quoted(), a
// file name quotedPath().
Parsed parse(std::istream &in, const std::string &name);

// The motion events a hand makes on a drag from the press to the release:
// positions along the straight line, at most a few pixels apart, the last
// one the release point. A drag that goes nowhere has that one alone.
std::vector<Point> dragPath(const Event &drag);
// The same for a lasso: along each side of its outline in turn, the last
// point its last one.
std::vector<Point> lassoPath(const Event &lasso);

} // namespace script
