// SPDX-License-Identifier: MIT
#include "Placement.h"

#include <cmath>
#include <utility>

#include <scenepick/Matrix.h>
#include <scenepick/knot.h>

using scenepick::Matrix;

namespace workshop {

namespace {

constexpr double kDegrees = 180.0 / scenepick::kPi;

} // namespace

void anglesOf(const double *r, double degrees[3]) {
    // Row i, column j at r[4 j + i]. Rz Ry Rx has -sin(y) at row 2, column 0.
    auto at = [r](int row, int col) { return r[4 * col + row]; };
    const double sy = -at(2, 0);
    if (std::fabs(sy) < 1.0 - 1e-12) {
        degrees[0] = std::atan2(at(2, 1), at(2, 2)) * kDegrees;
        degrees[1] = std::asin(sy) * kDegrees;
        degrees[2] = std::atan2(at(1, 0), at(0, 0)) * kDegrees;
    } else {
        // Straight up or down: x and z turn about the same axis; all of it is z's.
        degrees[0] = 0.0;
        degrees[1] = sy > 0.0 ? 90.0 : -90.0;
        degrees[2] = std::atan2(-at(0, 1), at(1, 1)) * kDegrees;
    }
    for (int i = 0; i < 3; ++i) {
        if (degrees[i] == 0.0) {
            degrees[i] = 0.0; // no -0 in a field
        }
    }
}

Placement placementOf(const Knot &node, double framingScale) {
    Placement p{};
    const double *t = node.getTranslation();
    for (int i = 0; i < 3; ++i) {
        p.translation[i] = t[12 + i] / framingScale;
    }
    const scenepick::Decomposition turn = Matrix::load(node.getRotation()).decompose();
    double rotation[16] = {};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            rotation[4 * j + i] = turn.r[j][i];
        }
    }
    rotation[15] = 1.0;
    anglesOf(rotation, p.rotationDegrees);
    const scenepick::Decomposition sized = Matrix::load(node.getScale()).decompose();
    for (int i = 0; i < 3; ++i) {
        p.scale[i] = sized.s[i];
    }
    return p;
}

scenepick::Pose withPart(const scenepick::Pose &from, Part part, const Placement &p,
                         double framingScale) {
    scenepick::Pose to = from;
    switch (part) {
    case Part::Translation:
        // A coordinate the edit left as the panel showed it keeps its bits.
        for (int i = 0; i < 3; ++i) {
            if (p.translation[i] != from.translation[12 + i] / framingScale) {
                to.translation[12 + i] = p.translation[i] * framingScale;
            }
        }
        break;
    case Part::Rotation:
        (Matrix::turn(p.rotationDegrees[2], 0.0, 0.0, 1.0) *
         Matrix::turn(p.rotationDegrees[1], 0.0, 1.0, 0.0) *
         Matrix::turn(p.rotationDegrees[0], 1.0, 0.0, 0.0))
            .store(to.rotation);
        break;
    case Part::Scale: Matrix::scaling(p.scale[0], p.scale[1], p.scale[2]).store(to.scale); break;
    }
    return to;
}

} // namespace workshop
