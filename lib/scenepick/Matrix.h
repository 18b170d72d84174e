// SPDX-License-Identifier: MIT
// Matrix: a 4x4 transform of 16 doubles, column-major as OpenGL takes them
// (element (row, column) at index 4 * column + row), so data() goes straight
// to glMultMatrixd and a Knot's getTranslation()/getRotation()/getScale()
// storage reads and writes through load() and store(). A plain value: it owns
// its 16 doubles and copies freely. Header-only, so the library, the host
// layer, the demo and the tests share it without a link dependency.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace scenepick {

constexpr double kPi = 3.14159265358979323846;

// A matrix as translation, rotation and scale, M = T * R * S.
struct Decomposition {
    double t[3];    // The translation.
    double r[3][3]; // The rotation, proper (determinant +1); r[j] is column j.
    double s[3];    // The scale along each turned axis; a mirror flips s[2].
};

class Matrix {
public:
    // All zeros; identity() is the neutral transform.
    constexpr Matrix() : m{} {}

    static Matrix identity() {
        Matrix out;
        out.m[0] = out.m[5] = out.m[10] = out.m[15] = 1.0;
        return out;
    }

    static Matrix translation(double x, double y, double z) {
        Matrix out = identity();
        out.m[12] = x;
        out.m[13] = y;
        out.m[14] = z;
        return out;
    }

    static Matrix scaling(double x, double y, double z) {
        Matrix out = identity();
        out.m[0] = x;
        out.m[5] = y;
        out.m[10] = z;
        return out;
    }

    // A turn by `degrees` about the unit axis (ax, ay, az), counter-clockwise
    // looking down the axis, as glRotated turns (Rodrigues' formula).
    static Matrix turn(double degrees, double ax, double ay, double az) {
        const double a = degrees * kPi / 180.0;
        const double c = std::cos(a), n = 1.0 - c, si = std::sin(a);
        Matrix out = identity();
        out.m[0] = ax * ax * n + c;
        out.m[1] = ay * ax * n + az * si;
        out.m[2] = az * ax * n - ay * si;
        out.m[4] = ax * ay * n - az * si;
        out.m[5] = ay * ay * n + c;
        out.m[6] = az * ay * n + ax * si;
        out.m[8] = ax * az * n + ay * si;
        out.m[9] = ay * az * n - ax * si;
        out.m[10] = az * az * n + c;
        return out;
    }

    // gluPerspective's matrix: a vertical field of view in degrees, the
    // width over the height, and the distances of the near and far planes.
    static Matrix perspective(double fovyDegrees, double aspect, double zNear, double zFar) {
        const double f = 1.0 / std::tan(fovyDegrees * kPi / 360.0);
        Matrix out;
        out.m[0] = f / aspect;
        out.m[5] = f;
        out.m[10] = (zFar + zNear) / (zNear - zFar);
        out.m[11] = -1.0;
        out.m[14] = 2.0 * zFar * zNear / (zNear - zFar);
        return out;
    }

    // The 16 column-major values at `values`.
    static Matrix load(const double *values) {
        Matrix out;
        std::copy(values, values + 16, out.m.begin());
        return out;
    }

    // Writes the 16 column-major values to `out`.
    void store(double *out) const { std::copy(m.begin(), m.end(), out); }

    double &operator[](std::size_t i) { return m[i]; }
    double operator[](std::size_t i) const { return m[i]; }
    double *data() { return m.data(); }
    const double *data() const { return m.data(); }
    const std::array<double, 16> &values() const { return m; }

    // this * b: b applies first, as glMultMatrixd composes. Each element sums
    // its four products in order, so a product with the identity is exact.
    Matrix operator*(const Matrix &b) const {
        Matrix out;
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                double sum = 0.0;
                for (int k = 0; k < 4; ++k) {
                    sum += m[4 * k + r] * b.m[4 * c + k];
                }
                out.m[4 * c + r] = sum;
            }
        }
        return out;
    }

    bool operator==(const Matrix &b) const { return m == b.m; }
    bool operator!=(const Matrix &b) const { return m != b.m; }

    // The determinant, by Laplace expansion over the 2x2 minors of the first
    // two and the last two columns.
    double determinant() const {
        const Minors k = minors();
        return k.low[0] * k.high[5] - k.low[1] * k.high[4] + k.low[2] * k.high[3] +
               k.low[3] * k.high[2] - k.low[4] * k.high[1] + k.low[5] * k.high[0];
    }

    // The inverse, by the adjugate over the same minors; nullopt for a
    // matrix whose determinant is zero or not finite.
    std::optional<Matrix> inverse() const {
        const Minors k = minors();
        const double det = k.low[0] * k.high[5] - k.low[1] * k.high[4] + k.low[2] * k.high[3] +
                           k.low[3] * k.high[2] - k.low[4] * k.high[1] + k.low[5] * k.high[0];
        if (det == 0.0 || !std::isfinite(det)) {
            return std::nullopt;
        }
        // Over the transpose, whose rows are this matrix's columns: its inverse
        // transposed is the inverse.
        auto at = [this](int row, int col) { return m[4 * row + col]; };
        const double *s = k.low, *c = k.high;
        // The transpose's adjugate, a row at a time.
        const double adj[4][4] = {
            {at(1, 1) * c[5] - at(1, 2) * c[4] + at(1, 3) * c[3],
             -at(0, 1) * c[5] + at(0, 2) * c[4] - at(0, 3) * c[3],
             at(3, 1) * s[5] - at(3, 2) * s[4] + at(3, 3) * s[3],
             -at(2, 1) * s[5] + at(2, 2) * s[4] - at(2, 3) * s[3]},
            {-at(1, 0) * c[5] + at(1, 2) * c[2] - at(1, 3) * c[1],
             at(0, 0) * c[5] - at(0, 2) * c[2] + at(0, 3) * c[1],
             -at(3, 0) * s[5] + at(3, 2) * s[2] - at(3, 3) * s[1],
             at(2, 0) * s[5] - at(2, 2) * s[2] + at(2, 3) * s[1]},
            {at(1, 0) * c[4] - at(1, 1) * c[2] + at(1, 3) * c[0],
             -at(0, 0) * c[4] + at(0, 1) * c[2] - at(0, 3) * c[0],
             at(3, 0) * s[4] - at(3, 1) * s[2] + at(3, 3) * s[0],
             -at(2, 0) * s[4] + at(2, 1) * s[2] - at(2, 3) * s[0]},
            {-at(1, 0) * c[3] + at(1, 1) * c[1] - at(1, 2) * c[0],
             at(0, 0) * c[3] - at(0, 1) * c[1] + at(0, 2) * c[0],
             -at(3, 0) * s[3] + at(3, 1) * s[1] - at(3, 2) * s[0],
             at(2, 0) * s[3] - at(2, 1) * s[1] + at(2, 2) * s[0]},
        };
        Matrix out;
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col) {
                out.m[4 * r + col] = adj[r][col] / det;
            }
        }
        return out;
    }

    // The point (x, y, z, 1) transformed; out gets x, y, z (no division by w).
    void transformPoint(const double p[3], double out[3]) const {
        for (int r = 0; r < 3; ++r) {
            out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        }
    }

    // The matrix as translation, rotation and scale: the columns of the
    // linear part made orthonormal in order (Gram-Schmidt), their lengths as
    // the scale. What remains is shear, which is dropped; a matrix made of a
    // translation, a rotation and a scale comes back exactly. The bottom row
    // is not read.
    //
    // A column whose part left after the earlier ones is shorter than
    // kUsableColumn of the longest column's length (a node flattened by a
    // zero scale, or one that repeats another column) gives no direction:
    // the turn is completed from the usable columns (a cross product, or an
    // axis made square to the one usable column), and that column's scale is
    // what it measures along the completed direction. So a flattened node
    // keeps its turn.
    Decomposition decompose() const {
        Decomposition p{};
        p.t[0] = m[12];
        p.t[1] = m[13];
        p.t[2] = m[14];
        double col[3][3];
        double longest = 0.0;
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                col[j][i] = m[4 * j + i];
            }
            longest = std::max(longest, std::sqrt(dot(col[j], col[j])));
        }
        bool usable[3] = {false, false, false};
        int count = 0;
        for (int j = 0; j < 3; ++j) {
            double v[3] = {col[j][0], col[j][1], col[j][2]};
            for (int k = 0; k < j; ++k) {
                if (usable[k]) {
                    const double d = dot(p.r[k], v);
                    for (int i = 0; i < 3; ++i) {
                        v[i] -= d * p.r[k][i];
                    }
                }
            }
            const double length = std::sqrt(dot(v, v));
            usable[j] = std::isfinite(length) && length > 0.0 && length > kUsableColumn * longest;
            if (usable[j]) {
                ++count;
                for (int i = 0; i < 3; ++i) {
                    p.r[j][i] = v[i] / length;
                }
            }
        }
        if (count == 0) { // nothing to turn by
            for (int j = 0; j < 3; ++j) {
                p.r[j][j] = 1.0;
            }
        } else if (count == 1) {
            const int i = usable[0] ? 0 : usable[1] ? 1 : 2;
            const int next = (i + 1) % 3;
            // The axis least along the usable column, made square to it.
            int axis = 0;
            for (int k = 1; k < 3; ++k) {
                if (std::fabs(p.r[i][k]) < std::fabs(p.r[i][axis])) {
                    axis = k;
                }
            }
            double e[3] = {0.0, 0.0, 0.0};
            e[axis] = 1.0;
            const double d = dot(e, p.r[i]);
            for (int k = 0; k < 3; ++k) {
                e[k] -= d * p.r[i][k];
            }
            const double length = std::sqrt(dot(e, e));
            for (int k = 0; k < 3; ++k) {
                p.r[next][k] = e[k] / length;
            }
            cross(p.r[i], p.r[next], p.r[(i + 2) % 3]);
        } else if (count == 2) {
            const int k = !usable[0] ? 0 : !usable[1] ? 1 : 2;
            cross(p.r[(k + 1) % 3], p.r[(k + 2) % 3], p.r[k]);
        }
        // Along its direction: Gram-Schmidt's length for a usable column.
        for (int j = 0; j < 3; ++j) {
            p.s[j] = dot(p.r[j], col[j]);
        }
        double r12[3];
        cross(p.r[1], p.r[2], r12);
        if (dot(p.r[0], r12) < 0.0) { // a mirror: the rotation stays proper, the scale flips
            for (int i = 0; i < 3; ++i) {
                p.r[2][i] = -p.r[2][i];
            }
            p.s[2] = -p.s[2];
        }
        return p;
    }

    // Of the longest column's length: below it a column gives no direction.
    static constexpr double kUsableColumn = 1e-12;

private:
    // The 2x2 minors of rows (0,1), (0,2), (0,3), (1,2), (1,3), (2,3): `low`
    // of the first two columns, `high` of the last two.
    struct Minors {
        double low[6];
        double high[6];
    };
    Minors minors() const {
        auto at = [this](int row, int col) { return m[4 * col + row]; };
        constexpr int kRows[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
        Minors k{};
        for (int i = 0; i < 6; ++i) {
            const int a = kRows[i][0], b = kRows[i][1];
            k.low[i] = at(a, 0) * at(b, 1) - at(a, 1) * at(b, 0);
            k.high[i] = at(a, 2) * at(b, 3) - at(a, 3) * at(b, 2);
        }
        return k;
    }

    static double dot(const double a[3], const double b[3]) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    }

    static void cross(const double a[3], const double b[3], double out[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    }

    std::array<double, 16> m; // Column-major values, owned.
};

} // namespace scenepick
