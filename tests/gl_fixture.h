// SPDX-License-Identifier: MIT
// The GoogleTest layer over the test-support library: main() opens the one
// window of the test binary, a fixture resets the OpenGL state around each
// test and checks for OpenGL errors, and helpers capture the console and
// read OpenGL's feedback and selection buffers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cout_redirect.h"
#include "gl_query.h"
#include "window.h"
#include <scenepick/Camera.h>
#include <scenepick/knot.h>
#include <scenepick/scenepick_gl.h>

namespace testing_gl {

// Captures what is written to std::cout while it lives.
class CoutCapture {
public:
    std::string text() const { return out.str(); }
    void clear() { out.str(""); }

private:
    std::ostringstream out; // What was written; before `redirect`, which uses it.
    CoutRedirect redirect{out.rdbuf()};
};

// A vertex as feedback mode reports it: window coordinates and colour.
struct FeedbackVertex {
    float x, y, z;
    float r, g, b, a;
};

// One primitive of GL_3D_COLOR feedback: a line segment (2 vertices), a
// polygon (n) or a point (1).
struct Primitive {
    GLenum kind; // GL_LINE_TOKEN (also for line resets), GL_POLYGON_TOKEN, GL_POINT_TOKEN
    std::vector<FeedbackVertex> vertices;
};

// Runs draw in GL_3D_COLOR feedback mode and returns what reached the
// rasteriser, in order.
std::vector<Primitive> feedback(const std::function<void()> &draw);

// Line segments of a feedback run that are white.
std::vector<Primitive> whiteLines(const std::vector<Primitive> &prims);

// Runs draw in selection mode (name stack initialised) and returns the hit
// records; the whole window is the pick region unless the caller narrows
// the projection itself.
std::vector<Hit> selectHits(const std::function<void()> &draw);

// A camera whose redraw draws one root through the walk, outlining
// `selected`, and records what projection it saw.
class TestCamera : public Camera {
public:
    void redraw() override;

    Knot *root = nullptr;         // Scene to draw; not owned.
    int selected = -1;            // Identity passed to the walk.
    int redraws = 0;              // Redraws so far.
    double seenCurrent[16] = {};  // GL_PROJECTION_MATRIX at the last redraw.
    double seenStorage[16] = {};  // getProjection() at the last redraw.
    std::function<void()> before; // Optional extra drawing before the walk.
};

// Resets the OpenGL state to a known frame before each test (viewport the
// whole window, identity projection and model-view, render mode) and fails
// the test if an OpenGL error is pending afterwards.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Fails with the OpenGL error, if one is pending.
#define EXPECT_NO_GL_ERROR() EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR))

} // namespace testing_gl
