// SPDX-License-Identifier: MIT
// The one freeglut window a test program draws in, opened on Mesa before
// anything else touches OpenGL, and the count of the redisplays the library
// asks of it. Free of GoogleTest: the tests, the fuzzer, the soak and the
// bench all start this way.
#pragma once

namespace testing_gl {

// The window the tests, the reference model and the fuzzer assume.
constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 300;

// Initialises GLUT with the program's arguments (it takes its own out of
// them), opens a double-buffered RGBA window with a depth buffer, makes its
// context current and lets freeglut map it. The window lives as long as the
// program.
void openWindow(int &argc, char **argv, int width, int height, const char *title);

// glutPostRedisplay calls made so far. Programs linking the support library
// link with --wrap=glutPostRedisplay, and the wrapper counts and forwards.
long redisplayCount();

} // namespace testing_gl
