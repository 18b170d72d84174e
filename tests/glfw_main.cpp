// SPDX-License-Identifier: MIT
#include "glfw_main.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdio>

// Runs the tests with a hidden GLFW window's context current, or returns 1 before any test when
// GLFW or the window is unavailable.
int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char *name = argc > 0 ? argv[0] : "test";
    if (glfwInit() == GLFW_FALSE) {
        std::fprintf(stderr, "%s: GLFW cannot start (no display?)\n", name);
        return 1;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow *window = glfwCreateWindow(kGlfwSize, kGlfwSize, name, nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "%s: no GLFW window\n", name);
        return 1;
    }
    glfwMakeContextCurrent(window);
    // The result is held so that the window can be destroyed before returning it.
    const int result = RUN_ALL_TESTS();
    glfwDestroyWindow(window);
    glfwTerminate();
    return result;
}
