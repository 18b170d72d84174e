// SPDX-License-Identifier: MIT
// The demo's scene: a jointed arm standing on a table (table, base, upper
// arm, forearm, hand holding a teapot), each joint nested under the previous
// joint's solid so that picking the hand records the whole arm as its chain,
// and three loose objects beside it. The struct owns every node.
#pragma once

#include <iosfwd>

#include <scenepick/Geometry.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>

struct Workshop {
    Workshop();

    // Which identity is which part, for reading the console.
    void printLegend(std::ostream &out) const;

    // Members are constructed in this order, which fixes the identities.
    scenepick::SGRoot root;
    scenepick::SGTransform table, base, upperArm, forearm, hand;
    scenepick::SGCube tableTop;
    scenepick::SGSphere shoulder;
    scenepick::SGCube upperBlock;
    scenepick::SGSphere elbow;
    scenepick::SGTeapot teapot;
    scenepick::SGTransform ringHolder, coneHolder, boxHolder;
    scenepick::SGTorus ring;
    scenepick::SGCone cone;
    scenepick::SGCube box;
};
