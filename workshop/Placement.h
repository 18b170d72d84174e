// SPDX-License-Identifier: MIT
// Placement: a model node's translation, rotation and scale as the
// properties panel shows them: the translation in the file's units (the
// model's framing scale divided out), the rotation as three angles in
// degrees (turns about x, then y, then z, in the parent's frame: the matrix
// is Rz Ry Rx), the scale as three factors. And back: each of the three is
// turned into its own matrix alone, so an edit of one leaves the other two
// matrices as they were, bit for bit, and a translation's coordinates that
// an edit leaves as shown keep their bits too.
#pragma once

#include <scenepick/History.h>

class Knot;

namespace workshop {

struct Placement {
    double translation[3];
    double rotationDegrees[3];
    double scale[3];
};

// The node's placement, read through the const accessors (no node is
// watched); framingScale is Model::framingScale().
Placement placementOf(const Knot &node, double framingScale);

// Which of the three an edit changed.
enum class Part { Translation, Rotation, Scale };

// from with the one matrix of `part` made from p.
scenepick::Pose withPart(const scenepick::Pose &from, Part part, const Placement &p,
                         double framingScale);

// The angles, degrees, of a rotation matrix (column-major, no scale) as Rz Ry Rx.
void anglesOf(const double *rotation, double degrees[3]);

} // namespace workshop
