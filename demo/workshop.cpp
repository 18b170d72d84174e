#include "workshop.h"

#include <cmath>
#include <ostream>

namespace {

constexpr double kPi = 3.14159265358979323846;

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
    double *t = node.getTranslation();
    t[12] = tx;
    t[13] = ty;
    t[14] = tz;

    const double a = degrees * kPi / 180.0;
    const double c = std::cos(a), n = 1.0 - c, si = std::sin(a);
    double *r = node.getRotation();
    // Rodrigues' rotation, column-major.
    r[0] = ax * ax * n + c;
    r[1] = ay * ax * n + az * si;
    r[2] = az * ax * n - ay * si;
    r[4] = ax * ay * n - az * si;
    r[5] = ay * ay * n + c;
    r[6] = az * ay * n + ax * si;
    r[8] = ax * az * n + ay * si;
    r[9] = ay * az * n - ax * si;
    r[10] = az * az * n + c;

    double *m = node.getScale();
    m[0] = m[5] = m[10] = s;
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
