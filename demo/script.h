// Replay scripts for the demo: one event a line (click, key, special, shot),
// read and checked whole before anything runs. Knows nothing of OpenGL; the
// button and key codes are GLUT's values, so the demo passes them straight on.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace script {

// GLUT's codes (GLUT_LEFT_BUTTON ..., GLUT_KEY_LEFT ...), repeated here so
// that this unit needs no GL header; the demo checks they agree.
enum Button { LEFT_BUTTON = 0, MIDDLE_BUTTON = 1, RIGHT_BUTTON = 2 };
enum Special {
    KEY_LEFT = 100,
    KEY_UP = 101,
    KEY_RIGHT = 102,
    KEY_DOWN = 103,
    KEY_PAGE_UP = 104,
    KEY_PAGE_DOWN = 105
};

struct Event {
    enum Kind { CLICK, KEY, SPECIAL, SHOT };
    Kind kind;
    int line;  // Line of the script it came from, from 1.
    int x = 0; // CLICK: window position, GLUT's (origin top left).
    int y = 0;
    int button = 0;   // CLICK: a Button.
    int code = 0;     // KEY: the character; SPECIAL: a Special.
    std::string path; // SHOT: the PNG to write.
};

struct Parsed {
    std::vector<Event> events;       // In script order; empty if errors is not.
    std::vector<std::string> errors; // "NAME:LINE: what is wrong", one a bad line.
};

// Reads every line of in; name is what errors call the script. Checks shot
// paths against the file system (directory exists and takes a new file)
// without leaving anything behind.
Parsed parse(std::istream &in, const std::string &name);

} // namespace script
