// The demo's scene: a jointed arm standing on a table (table, base, upper
// arm, forearm, hand holding a teapot), each joint nested under the previous
// joint's solid so that picking the hand records the whole arm as its chain,
// and three loose objects beside it. The struct owns every node.
#pragma once

#include <iosfwd>

#include "Geometry.h"
#include "SGRoot.h"
#include "SGTransform.h"

struct Workshop {
    Workshop();

    // Which identity is which part, for reading the console.
    void printLegend(std::ostream &out) const;

    // Members are constructed in this order, which fixes the identities.
    SGRoot root;
    SGTransform table, base, upperArm, forearm, hand;
    SGCube tableTop;
    SGSphere shoulder;
    SGCube upperBlock;
    SGSphere elbow;
    SGTeapot teapot;
    SGTransform ringHolder, coneHolder, boxHolder;
    SGTorus ring;
    SGCone cone;
    SGCube box;
};
