// SPDX-License-Identifier: MIT
// The window of a test program that is not a GLUT program: a hidden GLFW
// window with a compatibility context of kGlfwSize by kGlfwSize pixels,
// current before any test; glutInit is never called for it. glfw_main.cpp
// holds the main() that makes it.
#pragma once

constexpr int kGlfwSize = 200; // The window's edge, pixels.
