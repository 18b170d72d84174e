// SPDX-License-Identifier: MIT
// The demo's command line: its own options, read first, and GLUT's, which
// are passed on to glutInit untouched.
#pragma once

#include <string>
#include <vector>

constexpr const char *kProgram = "scenepick-demo";

// GLUT never shows a window one pixel wide or high (its display routine is
// never called); the floor sits a little above that, at a window that still
// shows the scene. Smaller sizes are refused up front.
constexpr int kMinSide = 16;

constexpr int kUsageStatus = 2; // The exit status of a command line refused.

struct Options {
    int width = 640, height = 480;
    std::string size = "640x480";     // --size as given, for messages.
    const char *scriptName = nullptr; // --script; null for the interactive demo.
    const char *modelName = nullptr;  // MODEL; null for the arm.
    const char *saveName = nullptr;   // --save OUT; null when saves need a file named.
    bool nodes = false;               // --nodes: print the node table and stop.
    bool pickCulling = true;          // Off with --no-cull.
    bool geometryPick = false;        // --pick geometry: picks on the processor.
    std::vector<char *> glutArgs;     // argv[0] and whatever is not ours, for glutInit.
};

// Prints the usage; returns kUsageStatus.
int usage();
// Says why --size cannot be had, then the usage; returns the exit status.
int refuseSize(const Options &options, const std::string &why);
// "WxH".
std::string sizeText(int w, int h);
// Our options first; whatever is left (-display, ...) is GLUT's. A bad
// command line says why, with the usage, and returns false.
bool readOptions(int argc, char **argv, Options &options);
