// SPDX-License-Identifier: MIT
// The fixture the Selection tests share: a scene of quads in window pixels
// drawn by a test camera under Mesa, one Selection driven through its public
// handlers only, each handler's console output captured and returned, and
// the matrix helpers the transformation checks compare with.
#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console_texts.h"
#include "gl_fixture.h"
#include <scenepick/Selection.h>

namespace testing_gl {

constexpr int W = kWindowWidth;
constexpr int H = kWindowHeight;

// A rectangle in OpenGL window pixels (origin bottom left).
struct Rect {
    double x0, y0, x1, y1;
};

// The quad covering r at normalised depth z, for the identity projection and
// model-view every test starts from.
inline void drawRect(const Rect &r, double z) {
    const double ax = r.x0 / (W / 2.0) - 1.0, bx = r.x1 / (W / 2.0) - 1.0;
    const double ay = r.y0 / (H / 2.0) - 1.0, by = r.y1 / (H / 2.0) - 1.0;
    glBegin(GL_QUADS);
    glVertex3d(ax, ay, z);
    glVertex3d(bx, ay, z);
    glVertex3d(bx, by, z);
    glVertex3d(ax, by, z);
    glEnd();
}

// A node that draws one quad (or nothing) and then its children. As a
// geometry node its holder's identity names what it draws.
class Patch : public Knot {
public:
    explicit Patch(NODE_TYPE kind = SG_GEOMETRY) { setNodeType(kind); }
    Patch(const Rect &r, double z, NODE_TYPE kind = SG_GEOMETRY) : draws(true), rect(r), z(z) {
        setNodeType(kind);
    }
    int traversal(int s) override {
        if (draws) {
            drawRect(rect, z);
        }
        return Knot::traversal(s);
    }

private:
    bool draws = false;
    Rect rect{};
    double z = 0.0;
};

inline const Rect kCentre{100, 75, 300, 225}; // Window centre is (200, 150).

// The identities of nodes, in order, as a hit record lists them.
inline std::vector<GLuint> names(std::initializer_list<const Knot *> nodes) {
    std::vector<GLuint> out;
    for (const Knot *k : nodes) {
        out.push_back(static_cast<GLuint>(k->getID()));
    }
    return out;
}

using Matrix = std::vector<double>;

inline Matrix identity() {
    Matrix m(16, 0.0);
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

inline Matrix read(const double *m) {
    return Matrix(m, m + 16);
}

// Widened from single precision, as Mesa's matrix stack hands values back.
inline double f(double v) {
    return static_cast<double>(static_cast<float>(v));
}

// l x r formed on OpenGL's model-view stack.
inline Matrix product(const Matrix &l, const Matrix &r) {
    Matrix out(16);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(l.data());
    glMultMatrixd(r.data());
    glGetDoublev(GL_MODELVIEW_MATRIX, out.data());
    glPopMatrix();
    return out;
}

// The right-handed turn by a about an upper-case axis, element by element.
inline Matrix turn(char axis, double a) {
    Matrix m = identity();
    const double c = std::cos(a), s = std::sin(a);
    if (axis == 'X') {
        m[5] = c, m[6] = s, m[9] = -s, m[10] = c;
    } else if (axis == 'Y') {
        m[0] = c, m[2] = -s, m[8] = s, m[10] = c;
    } else {
        m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
    }
    return m;
}

inline Matrix toFloat(Matrix m) {
    for (double &v : m) {
        v = f(v);
    }
    return m;
}

inline void expectMatrix(const Matrix &actual, const Matrix &expected, const char *what) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(actual[i], expected[i]) << what << " element " << i;
    }
}

constexpr double kStep = static_cast<double>(0.1f); // Default speeds and steps.

// A host's matrix stack, to be found as the host left it after a library
// call: the one it is, and the queries that read its depth and its top.
struct MatrixStack {
    GLenum mode;
    GLenum depthQuery;
    GLenum topQuery;
};
inline constexpr MatrixStack kProjectionStack{GL_PROJECTION, GL_PROJECTION_STACK_DEPTH,
                                              GL_PROJECTION_MATRIX};
inline constexpr MatrixStack kModelViewStack{GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH,
                                             GL_MODELVIEW_MATRIX};

// Pushes the stack to `depth` levels and loads top over the last one; the
// model-view stack is current afterwards, as a host's display routine has it.
inline void fillStack(const MatrixStack &stack, GLint depth, const double *top) {
    glMatrixMode(stack.mode);
    for (GLint d = 1; d < depth; ++d) {
        glPushMatrix();
    }
    glLoadMatrixd(top);
    glMatrixMode(GL_MODELVIEW);
}

// An error of the host's own, left pending for the library to find.
inline void leaveErrorPending() {
    glEnable(GL_FLOAT); // not a capability: GL_INVALID_ENUM
}

// The stack as fillStack left it, and the host's pending error, if it left
// one, still the first reported and the only one.
inline void expectStackAsLeft(const MatrixStack &stack, GLint depth, const Matrix &top,
                              bool pendingError) {
    EXPECT_EQ(glGetError(), static_cast<GLenum>(pendingError ? GL_INVALID_ENUM : GL_NO_ERROR));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint found = 0;
    glGetIntegerv(stack.depthQuery, &found);
    EXPECT_EQ(found, depth);
    Matrix seen(16);
    glGetDoublev(stack.topQuery, seen.data());
    EXPECT_EQ(seen, top);
}

// Back to one identity level after fillStack.
inline void emptyStack(const MatrixStack &stack, GLint depth) {
    glMatrixMode(stack.mode);
    glLoadIdentity();
    for (GLint d = 1; d < depth; ++d) {
        glPopMatrix();
    }
    glMatrixMode(GL_MODELVIEW);
}
constexpr double kUp = 1.1000000014901161;   // 1 + step, in double.
constexpr double kDown = 0.8999999985098839; // 1 - step, in double.
constexpr int kArrows[] = {GLUT_KEY_LEFT, GLUT_KEY_UP,      GLUT_KEY_RIGHT,
                           GLUT_KEY_DOWN, GLUT_KEY_PAGE_UP, GLUT_KEY_PAGE_DOWN};

class SelectionTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        newScene();
        Camera::setCurrentWindow(&camera);
    }
    void TearDown() override {
        Camera::setCurrentWindow(nullptr);
        GLTest::TearDown();
    }

    // Drops the scene (its nodes stay alive until the test ends) and starts
    // an empty one under a new root.
    void newScene() {
        roots.push_back(std::make_unique<Knot>());
        root = roots.back().get();
        camera.root = root;
    }

    template <class T, class... Args> T *add(Knot *parent, Args &&...args) {
        nodes.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        T *node = static_cast<T *>(nodes.back().get());
        parent->addChild(node);
        return node;
    }

    // A plain node holding one quad: picking the quad yields the holder.
    Knot *holder(Knot *parent, const Rect &r = kCentre, double z = -0.5) {
        Knot *h = add<Knot>(parent);
        add<Patch>(h, r, z);
        return h;
    }

    // A plain node below parent that names what lies under it: the empty
    // geometry between them pushes parent's identity.
    Knot *namedChild(Knot *parent) { return add<Knot>(add<Patch>(parent)); }

    std::string mouse(int button, int state, int x = W / 2, int y = H / 2) {
        CoutCapture out;
        sel->mousePressed(button, state, x, y, camera.getProjection());
        EXPECT_NO_GL_ERROR();
        return out.text();
    }
    std::string click(int x = W / 2, int y = H / 2) {
        return mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
    }
    std::string release() { return mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN); }
    std::string key(unsigned char k) {
        CoutCapture out;
        sel->keyPressed(k, 7, 9);
        EXPECT_NO_GL_ERROR();
        return out.text();
    }
    std::string keys(const std::string &ks) {
        std::string out;
        for (char k : ks) {
            out += key(static_cast<unsigned char>(k));
        }
        return out;
    }
    std::string special(int k) {
        CoutCapture out;
        sel->specialPressed(k, 7, 9);
        EXPECT_NO_GL_ERROR();
        return out.text();
    }
    void freshSelection() { sel = std::make_unique<Selection>(); }

    std::vector<std::unique_ptr<Knot>> roots;
    std::vector<std::unique_ptr<Knot>> nodes;
    Knot *root = nullptr;
    TestCamera camera;
    std::unique_ptr<Selection> sel = std::make_unique<Selection>();
};

} // namespace testing_gl
