// SPDX-License-Identifier: MIT
// The matrix type: its builders and its product against what OpenGL's own
// matrix calls leave on the stacks, and its split into translation, rotation
// and scale, flattened, mirrored, sheared and broken matrices included.
#include <cmath>
#include <functional>

#include "gl_fixture.h"
#include <scenepick/Matrix.h>

using namespace scenepick; // the host layer

using namespace testing_gl;
using scenepick::Decomposition;
using scenepick::Matrix;

namespace {

// Mesa keeps its matrices in single precision.
constexpr double kFloatClose = 1e-6;

Matrix readGl(GLenum which) {
    Matrix m;
    glGetDoublev(which, m.data());
    return m;
}

Matrix fromDecomposition(const Decomposition &d) {
    Matrix r = Matrix::identity();
    for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t i = 0; i < 3; ++i) {
            r[4 * j + i] = d.r[j][i];
        }
    }
    return Matrix::translation(d.t[0], d.t[1], d.t[2]) * r *
           Matrix::scaling(d.s[0], d.s[1], d.s[2]);
}

void expectNear(const Matrix &actual, const Matrix &expected, double tolerance, const char *name) {
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << name << ", element " << i;
    }
}

// The rotation is orthonormal and proper.
void expectProperRotation(const Decomposition &d, const char *name) {
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            const double dot =
                d.r[a][0] * d.r[b][0] + d.r[a][1] * d.r[b][1] + d.r[a][2] * d.r[b][2];
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-12) << name << ", columns " << a << b;
        }
    }
    const double det = d.r[0][0] * (d.r[1][1] * d.r[2][2] - d.r[1][2] * d.r[2][1]) -
                       d.r[1][0] * (d.r[0][1] * d.r[2][2] - d.r[0][2] * d.r[2][1]) +
                       d.r[2][0] * (d.r[0][1] * d.r[1][2] - d.r[0][2] * d.r[1][1]);
    EXPECT_NEAR(det, 1.0, 1e-12) << name;
}

Matrix columns(const double c0[3], const double c1[3], const double c2[3]) {
    Matrix m = Matrix::identity();
    for (std::size_t i = 0; i < 3; ++i) {
        m[i] = c0[i];
        m[4 + i] = c1[i];
        m[8 + i] = c2[i];
    }
    return m;
}

} // namespace

using MatrixTest = GLTest;

TEST_F(MatrixTest, BuildersAndProductsMatchOpenGL) {
    const double s = 1.0 / std::sqrt(3.0);
    const struct {
        const char *name;
        Matrix built;
        std::function<void()> gl; // the same transform through OpenGL's calls
    } cases[] = {
        {"identity", Matrix::identity(), [] {}},
        {"translation", Matrix::translation(1.5, -2.0, 0.25),
         [] { glTranslated(1.5, -2.0, 0.25); }},
        {"scaling", Matrix::scaling(2.0, 0.5, -3.0), [] { glScaled(2.0, 0.5, -3.0); }},
        {"turn about x", Matrix::turn(30.0, 1, 0, 0), [] { glRotated(30.0, 1, 0, 0); }},
        {"turn about y", Matrix::turn(-75.0, 0, 1, 0), [] { glRotated(-75.0, 0, 1, 0); }},
        {"turn about z", Matrix::turn(200.0, 0, 0, 1), [] { glRotated(200.0, 0, 0, 1); }},
        {"turn about a diagonal", Matrix::turn(47.0, s, s, s), [s] { glRotated(47.0, s, s, s); }},
        {"product: the right operand applies first",
         Matrix::translation(1, 2, 3) * Matrix::turn(90.0, 0, 0, 1) * Matrix::scaling(2, 3, 4),
         [] {
             glTranslated(1, 2, 3);
             glRotated(90.0, 0, 0, 1);
             glScaled(2, 3, 4);
         }},
        {"product in the other order",
         Matrix::scaling(2, 3, 4) * Matrix::turn(90.0, 0, 0, 1) * Matrix::translation(1, 2, 3),
         [] {
             glScaled(2, 3, 4);
             glRotated(90.0, 0, 0, 1);
             glTranslated(1, 2, 3);
         }},
    };
    for (const auto &c : cases) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        c.gl();
        expectNear(c.built, readGl(GL_MODELVIEW_MATRIX), kFloatClose, c.name);

        // The values load back into OpenGL as they are.
        glLoadMatrixd(c.built.data());
        expectNear(readGl(GL_MODELVIEW_MATRIX), c.built, kFloatClose, c.name);
    }
    glLoadIdentity();
    EXPECT_NO_GL_ERROR();
}

TEST_F(MatrixTest, PerspectiveMatchesGluPerspective) {
    const struct {
        const char *name;
        double fovy, aspect, zNear, zFar;
    } cases[] = {
        {"square window", 45.0, 1.0, 0.1, 100.0},
        {"wide window", 60.0, 16.0 / 9.0, 1.0, 30.0},
        {"narrow view, tall window", 10.0, 0.5, 0.5, 5.0},
    };
    for (const auto &c : cases) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(c.fovy, c.aspect, c.zNear, c.zFar);
        const Matrix gl = readGl(GL_PROJECTION_MATRIX);
        const Matrix built = Matrix::perspective(c.fovy, c.aspect, c.zNear, c.zFar);
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_NEAR(built[i], gl[i], kFloatClose * std::max(1.0, std::fabs(gl[i])))
                << c.name << ", element " << i;
        }
    }
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    EXPECT_NO_GL_ERROR();
}

// The loader composes a node's matrix as identity * T * R * S and prints it
// with nine digits: a product with the identity must change no bit.
TEST(MatrixProduct, TheIdentityChangesNoBit) {
    Matrix m;
    for (std::size_t i = 0; i < 16; ++i) {
        m[i] = std::nextafter(0.1 * static_cast<double>(i + 1), 1e9) * (i % 3 == 0 ? -1.0 : 1e7);
    }
    EXPECT_EQ(Matrix::identity() * m, m);
    EXPECT_EQ(m * Matrix::identity(), m);
    Matrix stored;
    m.store(stored.data());
    EXPECT_EQ(Matrix::load(stored.data()), m);
}

TEST(MatrixDecomposition, SplitsIntoTranslationRotationAndScale) {
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
    const double tinyZ[3] = {0, 0, 1e-13}, smallZ[3] = {0, 0, 1e-11};
    const double sheared[3] = {0.5, 1, 0};
    const Matrix turned = Matrix::turn(30.0, 0, 0, 1);
    const struct {
        const char *name;
        Matrix input;
        Matrix rotation; // expected, as a matrix
        double scale[3];
        bool rebuilds; // T * R * S gives the input back
    } cases[] = {
        {"identity", Matrix::identity(), Matrix::identity(), {1, 1, 1}, true},
        {"T * R * S comes back",
         Matrix::translation(4, -5, 6) * Matrix::turn(40.0, 0.6, 0.0, 0.8) *
             Matrix::scaling(2, 3, 0.5),
         Matrix::turn(40.0, 0.6, 0.0, 0.8),
         {2, 3, 0.5},
         true},
        {"a zero scale keeps its turn", turned * Matrix::scaling(1, 0, 1), turned, {1, 0, 1}, true},
        {"a mirror flips the last scale, the rotation stays proper",
         turned * Matrix::scaling(1, 1, -2),
         turned,
         {1, 1, -2},
         true},
        {"no linear part at all", Matrix::scaling(0, 0, 0), Matrix::identity(), {0, 0, 0}, true},
        {"shear is dropped", columns(x, sheared, z), Matrix::identity(), {1, 1, 1}, false},
        {"a repeated column measures nothing along its completed axis",
         columns(x, x, z),
         Matrix::identity(),
         {1, 0, 1},
         false},
        // Below a millionth of a millionth of the longest column a column
        // gives no direction and the turn is completed from the other two;
        // above it, it is the direction, and the basis is a mirror.
        {"a column below the threshold",
         columns(x, tinyZ, y),
         Matrix::turn(-90.0, 1, 0, 0),
         {1, -1e-13, 1},
         true},
        {"a column above the threshold",
         columns(x, smallZ, y),
         Matrix::turn(90.0, 1, 0, 0),
         {1, 1e-11, -1},
         true},
        {"one usable column", columns(zero, zero, z), Matrix::identity(), {0, 0, 1}, true},
    };
    for (const auto &c : cases) {
        const Decomposition d = c.input.decompose();
        expectProperRotation(d, c.name);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(d.t[i], c.input[12 + i]) << c.name;
            EXPECT_NEAR(d.s[i], c.scale[i], 1e-12 * std::max(1.0, std::fabs(c.scale[i])))
                << c.name << ", scale " << i;
            for (std::size_t j = 0; j < 3; ++j) {
                EXPECT_NEAR(d.r[j][i], c.rotation[4 * j + i], 1e-12)
                    << c.name << ", rotation column " << j << " row " << i;
            }
        }
        if (c.rebuilds) {
            expectNear(fromDecomposition(d), c.input, 1e-12, c.name);
        }
    }
}

TEST(MatrixInverse, UndoesTheProductAndRefusesSingularMatrices) {
    Matrix sheared = Matrix::identity();
    sheared[4] = 0.7, sheared[9] = -1.3;
    Matrix projective = Matrix::perspective(50.0, 1.5, 0.1, 100.0);
    const double nan = std::nan("");
    const struct {
        const char *name;
        Matrix input;
        double determinant;
        bool invertible;
    } cases[] = {
        {"identity", Matrix::identity(), 1.0, true},
        {"placed",
         Matrix::translation(3, -2, 5) * Matrix::turn(37, 0.6, 0.0, 0.8) *
             Matrix::scaling(2, 0.5, 4),
         4.0, true},
        {"mirrored", Matrix::turn(-120, 0.0, 1.0, 0.0) * Matrix::scaling(-1, 3, 1), -3.0, true},
        {"sheared", sheared, 1.0, true},
        {"perspective", projective, projective.determinant(), true},
        {"flattened", Matrix::translation(1, 1, 1) * Matrix::scaling(1, 0, 1), 0.0, false},
        {"not finite", Matrix::scaling(nan, 1, 1), nan, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::isnan(c.determinant)) {
            EXPECT_TRUE(std::isnan(c.input.determinant()));
        } else {
            EXPECT_NEAR(c.input.determinant(), c.determinant, 1e-12 * std::fabs(c.determinant));
        }
        const std::optional<Matrix> inverse = c.input.inverse();
        ASSERT_EQ(inverse.has_value(), c.invertible);
        if (inverse) {
            expectNear(c.input * *inverse, Matrix::identity(), 1e-12, "m x inverse");
            expectNear(*inverse * c.input, Matrix::identity(), 1e-12, "inverse x m");
        }
    }
    EXPECT_NE(projective.determinant(), 0.0);
}
