// SPDX-License-Identifier: MIT
#include "workshop.h"

#include <ostream>

#include <scenepick/Matrix.h>

using namespace scenepick; // the host layer

namespace {

// Channels stay at or below 0.8 so that lit solids never reach pure white.
// Only the teapot is strongly red, which lets a screenshot find it.
constexpr Colour kWood{0.55f, 0.36f, 0.20f};
constexpr Colour kSteel{0.35f, 0.45f, 0.70f};
constexpr Colour kOrange{0.80f, 0.50f, 0.10f};
constexpr Colour kRed{0.80f, 0.08f, 0.08f};
constexpr Colour kGold{0.75f, 0.65f, 0.15f};
constexpr Colour kTeal{0.15f, 0.60f, 0.55f};
constexpr Colour kGreen{0.30f, 0.65f, 0.25f};

// Writes a placement straight into the node's own matrices: moved by t,
// turned about axis (ax, ay, az) by degrees, uniformly scaled by s.
void place(Knot &node, double tx, double ty, double tz, double degrees, double ax, double ay,
           double az, double s) {
    using scenepick::Matrix;
    Matrix::translation(tx, ty, tz).store(node.getTranslation());
    Matrix::turn(degrees, ax, ay, az).store(node.getRotation());
    Matrix::scaling(s, s, s).store(node.getScale());
}

} // namespace

Workshop::Workshop()
    : tableTop(1.0, kWood), shoulder(0.5, kSteel), upperBlock(0.9, kOrange), elbow(0.5, kSteel),
      teapot(0.45, kRed), ring(0.15, 0.35, kGold), cone(0.45, 0.9, kTeal), box(0.8, kGreen) {
    // Each joint hangs under the solid of the one before it: the holder of
    // a solid is named while the solid and all below it are drawn.
    root.addChild(&table);
    table.addChild(&tableTop);
    tableTop.addChild(&base);
    base.addChild(&shoulder);
    shoulder.addChild(&upperArm);
    upperArm.addChild(&upperBlock);
    upperBlock.addChild(&forearm);
    forearm.addChild(&elbow);
    elbow.addChild(&hand);
    hand.addChild(&teapot);

    place(table, -0.7, -1.3, 0.0, 20.0, 0.0, 1.0, 0.0, 1.0);
    place(base, 0.0, 0.78, 0.0, 0.0, 0.0, 0.0, 1.0, 0.75);
    place(upperArm, 0.0, 0.9, 0.0, -25.0, 0.0, 0.0, 1.0, 0.9);
    place(forearm, 0.0, 0.85, 0.0, -45.0, 0.0, 0.0, 1.0, 0.9);
    place(hand, 0.0, 0.85, 0.0, 30.0, 0.0, 0.0, 1.0, 1.3);

    root.addChild(&ringHolder);
    ringHolder.addChild(&ring);
    root.addChild(&coneHolder);
    coneHolder.addChild(&cone);
    root.addChild(&boxHolder);
    boxHolder.addChild(&box);

    place(ringHolder, 0.9, -1.1, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0);
    place(coneHolder, 2.1, -1.5, 0.0, -90.0, 1.0, 0.0, 0.0, 1.0);
    place(boxHolder, 3.1, -1.1, 0.0, 30.0, 0.0, 1.0, 0.0, 1.0);
}

void Workshop::printLegend(std::ostream &out) const {
    out << "Noeuds : table " << table.getID() << ", socle " << base.getID() << ", bras "
        << upperArm.getID() << ", avant-bras " << forearm.getID() << ", main " << hand.getID()
        << ", anneau " << ringHolder.getID() << ", cone " << coneHolder.getID() << ", boite "
        << boxHolder.getID() << std::endl;
}
