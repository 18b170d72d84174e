// SPDX-License-Identifier: MIT
// The library in a context without the fixed-function pipeline: a GLFW 3.3
// core, forward-compatible context, hidden. The drawing walk and a
// selection-mode pick say once, on the selection's output, what to use
// instead, and make no call the context refuses; the geometry pick works
// there as anywhere.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include <scenepick/Camera.h>
#include <scenepick/Geometry.h>
#include <scenepick/Matrix.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Selection.h>
#include <scenepick/scenepick_gl.h>

namespace {

constexpr int kSize = 200;

std::size_t count(const std::string &text, const std::string &piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

// What a host's redraw would do: the walk from the root.
struct WalkCamera : Camera {
    void redraw() override { root->traversal(Knot::kNoSelection); }
    Knot *root = nullptr;
};

TEST(CoreProfile, TheWalkAndSelectionModeSayOnceWhatToUseAndRaiseNoError) {
    using namespace scenepick;
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    SGRoot root;
    SGTransform holder;
    SGCube cube(1.0, Colour{0.8f, 0.5f, 0.1f});
    root.addChild(&holder);
    holder.addChild(&cube);
    const Matrix view = Matrix::translation(0.0, 0.0, -5.0);
    root.setTranslation(view.data());
    double projection[16];
    Matrix::perspective(45.0, 1.0, 1.0, 100.0).store(projection);
    WalkCamera camera;
    camera.root = &root;
    Camera::setCurrentWindow(&camera);
    std::ostringstream out;
    Selection selection;
    selection.setOutput(&out);
    const std::string line = "OPENGL SANS MODE SELECTION (profil core)";

    // Every legacy entry point, each twice: one line in all, no error.
    struct Step {
        const char *name;
        void (*run)(Knot &, Selection &, double *);
    } const steps[] = {
        {"the walk", [](Knot &r, Selection &, double *) { r.traversal(Knot::kNoSelection); }},
        {"a press",
         [](Knot &, Selection &s, double *p) {
             s.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, kSize / 2, kSize / 2, p);
         }},
        {"pickAt", [](Knot &, Selection &s, double *p) { s.pickAt(kSize / 2, kSize / 2, p); }},
        {"hitAt", [](Knot &, Selection &s, double *p) { s.hitAt(kSize / 2, kSize / 2, p); }},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Step &step : steps) {
            SCOPED_TRACE(step.name);
            step.run(root, selection, projection);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(count(out.str(), line), 1u) << out.str();
        }
    }
    EXPECT_EQ(selection.getSelectedObject(), Knot::kNoSelection);

    // The geometry pick, which the line names, picks here with no error.
    selection.setPickMethod(Selection::PickMethod::Geometry);
    selection.setPickScene(&root, nullptr);
    selection.setPickViewport(0, 0, kSize, kSize);
    selection.mousePressed(GLUT_LEFT_BUTTON, GLUT_DOWN, kSize / 2, kSize / 2, projection);
    EXPECT_EQ(selection.getSelectedObject(), holder.getID());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(count(out.str(), line), 1u) << out.str();
    Camera::setCurrentWindow(nullptr);
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (glfwInit() == GLFW_FALSE) {
        std::fprintf(stderr, "GLFW cannot start (no display?)\n");
        return 1;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow *window = glfwCreateWindow(kSize, kSize, "core", nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "no OpenGL 3.3 core context\n");
        return 1;
    }
    glfwMakeContextCurrent(window);
    const int result = RUN_ALL_TESTS();
    glfwDestroyWindow(window);
    glfwTerminate();
    return result;
}
