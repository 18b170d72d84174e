// SPDX-License-Identifier: MIT
#include "gl_fixture.h"

#include <iostream>

namespace testing_gl {

// Runs drawing callbacks in OpenGL's feedback and selection modes and turns the raw buffers into
// records that tests can compare. Both passes hand over a buffer before entering the mode and
// learn how much was written from the switch back to GL_RENDER. A feedback overflow makes that
// count negative, so the parse loop is skipped and the result is empty. The fixture resets OpenGL
// state before a test and checks errors and stack depths after it.
std::vector<Primitive> feedback(const std::function<void()> &draw) {
    std::vector<GLfloat> buffer(1 << 22);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    EXPECT_NO_GL_ERROR() << "while drawing in feedback mode";
    const GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflowed";

    std::vector<Primitive> prims;
    // Takes i by reference and moves it past the seven floats of one vertex, so successive calls
    // read successive vertices.
    auto vertexAt = [&](GLint &i) {
        FeedbackVertex v{buffer[i],     buffer[i + 1], buffer[i + 2], buffer[i + 3],
                         buffer[i + 4], buffer[i + 5], buffer[i + 6]};
        i += 7;
        return v;
    };
    // Records vary in length: a line takes 1 + 2 * 7 = 15 floats, a triangle 1 + 1 + 3 * 7 = 23.
    for (GLint i = 0; i < used;) {
        const auto token = static_cast<GLenum>(buffer[i++]);
        Primitive p{token, {}};
        switch (token) {
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            p.kind = GL_LINE_TOKEN;
            p.vertices.push_back(vertexAt(i));
            p.vertices.push_back(vertexAt(i));
            break;
        case GL_POLYGON_TOKEN: {
            const auto n = static_cast<int>(buffer[i++]);
            for (int k = 0; k < n; ++k) {
                p.vertices.push_back(vertexAt(i));
            }
            break;
        }
        case GL_POINT_TOKEN:
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN: p.vertices.push_back(vertexAt(i)); break;
        // Steps over the marker's single value; continue keeps it out of prims.
        case GL_PASS_THROUGH_TOKEN: ++i; continue;
        // The length of an unknown record is unknown too, so parsing cannot resume after it.
        default: ADD_FAILURE() << "unknown feedback token " << token; return prims;
        }
        prims.push_back(p);
    }
    return prims;
}

std::vector<Primitive> whiteLines(const std::vector<Primitive> &prims) {
    std::vector<Primitive> out;
    for (const Primitive &p : prims) {
        // Only the first vertex's colour is compared, and exactly.
        if (p.kind == GL_LINE_TOKEN && p.vertices[0].r == 1.0f && p.vertices[0].g == 1.0f &&
            p.vertices[0].b == 1.0f) {
            out.push_back(p);
        }
    }
    return out;
}

std::vector<Hit> selectHits(const std::function<void()> &draw) {
    std::vector<GLuint> buffer(1 << 16);
    glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
    glRenderMode(GL_SELECT);
    // Name stack commands are ignored outside selection mode, so this has to follow the mode
    // switch.
    glInitNames();
    draw();
    EXPECT_NO_GL_ERROR() << "while drawing in selection mode";
    const GLint count = glRenderMode(GL_RENDER);
    EXPECT_GE(count, 0) << "selection buffer overflowed";

    return readHits(buffer.data(), buffer.size(), count);
}

void TestCamera::redraw() {
    ++redraws;
    // Both matrices are copied before the hook runs, since it may change the projection.
    glGetDoublev(GL_PROJECTION_MATRIX, seenCurrent);
    std::copy(getProjection(), getProjection() + 16, seenStorage);
    if (before) {
        before();
    }
    if (root != nullptr) {
        root->traversal(selected);
    }
}

void GLTest::SetUp() {
    // Drains errors raised before this test, so that TearDown does not blame it for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    glRenderMode(GL_RENDER);
    glViewport(0, 0, kWindowWidth, kWindowHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glColor3f(0.0f, 0.0f, 0.0f);
}

void GLTest::TearDown() {
    EXPECT_NO_GL_ERROR();
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1) << "a test left the model-view stack pushed";
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1) << "a test left the projection stack pushed";
}

} // namespace testing_gl

// One window, made before any test, so every test has a current context.
int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testing_gl::openWindow(argc, argv, testing_gl::kWindowWidth, testing_gl::kWindowHeight,
                           "scenepick tests");
    return RUN_ALL_TESTS();
}
