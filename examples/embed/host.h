// SPDX-License-Identifier: MIT
// The parent project's own window layer: one GLUT window whose camera draws a
// scene the program hands it, and whose clicks go to one Selection. The
// program owns the scene; the layer owns the camera and the selection.
#pragma once

class Knot;

namespace host {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

// Opens the window with an orthographic view of [-1, 1] x [-1, 1].
void openWindow(int *argc, char **argv);

// Draws root in the window and picks in it from then on; not owned.
void show(Knot *root);

// One left click at window position (x, y); prints the selection report.
void click(int x, int y);

} // namespace host
