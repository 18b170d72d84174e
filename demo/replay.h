// SPDX-License-Identifier: MIT
// Headless replay: feeds a checked script to the demo's own GLUT callbacks,
// one event after another, lets GLUT process the redisplay each one asks for,
// and writes the window into PNG files where the script says so.
#pragma once

#include <string>
#include <vector>

#include "script.h"
#include <scenepick/Problem.h>

namespace scenepick {
class Scene;
}

// The demo's GLUT callbacks, called as GLUT would call them.
struct Callbacks {
    // modifiers: GLUT's bits held at the press (glutGetModifiers()).
    void (*mouse)(int button, int state, int x, int y, int modifiers);
    void (*motion)(int x, int y); // Pointer moved with a button down.
    void (*hover)(int x, int y);  // Pointer moved with no button down.
    void (*keyboard)(unsigned char key, int x, int y);
    void (*special)(int key, int x, int y);
    void (*escape)(); // The Escape key as the manipulator takes it: the set emptied.
    void (*nodes)();  // Prints the model's node table.
    // Saves the model to path ("" for the --save file); false, after saying
    // why on standard error, when it could not.
    bool (*save)(const std::string &path);
};

// Runs every event; returns 0, or 1 when a shot could not be written, after
// "NAME:LINE: reason" on standard error (name: what messages call the script),
// or 2 at the first save that fails, which has said why.
int replay(const std::vector<script::Event> &events, const Callbacks &callbacks,
           scenepick::Scene &scene, const std::string &name);

// Renders the scene into the back buffer, reads it back before the swap
// (afterwards its contents are undefined) and writes it as an RGB PNG, top
// row first. The file is written whole beside path and then renamed over it,
// so a write that fails (a full disk) leaves what was at path as it was.
// Returns why the shot could not be written, if it could not.
scenepick::Problem writeShot(scenepick::Scene &scene, const std::string &path);
