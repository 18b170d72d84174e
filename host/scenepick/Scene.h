// SPDX-License-Identifier: MIT
// Scene: what a host's display routine draws. It holds the root of the scene
// graph and the Selection whose selected identity the walk outlines (neither
// owned), the camera whose projection it loads, and the viewing transform.
#pragma once

#include <functional>

#include <scenepick/Camera.h>
#include <scenepick/Selection.h>
#include <scenepick/knot.h>

namespace scenepick {

class Scene {
public:
    Scene(Knot &root, Selection &selection, Camera &camera);

    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    // Where the eye stands and what it looks at, in world coordinates; y is up.
    void lookAt(double eyeX, double eyeY, double eyeZ, double atX, double atY, double atZ);

    // The GLUT display routine: render() and then swap.
    void display();

    // Clears, loads the camera's projection and draws, then the overlay,
    // into the back buffer; a screenshot reads it before the swap.
    void render();

    // What render() draws over the scene, under the same projection:
    // drawn for the eye alone, never in a pick, so it adds no hit. The
    // hover outline of a Manipulator goes here. Empty: nothing.
    void setOverlay(std::function<void()> drawOver);

    // Whether draw() passes the selection to the walk, which then outlines
    // it with the library's cubes; on until set. A host that draws the
    // Manipulator's fitted boxes instead turns it off.
    void setOutlineSelection(bool on) { outlines = on; }

    // The viewing transform draw() loads before the root's traversal, as
    // OpenGL holds it: 16 column-major values.
    void viewing(double out[16]) const;

    // Viewing transform and the walk from the root, under whatever projection
    // is current: a pick calls this through the camera with its pick
    // projection. Leaves the model-view stack as deep as it found it.
    void draw();

private:
    Knot *root;                    // Scene graph root; owned by the host.
    Selection *selection;          // Source of the identity to outline; owned by the host.
    Camera *camera;                // Holds the projection display() loads; owned by the host.
    double eye[3];                 // Eye position.
    double at[3];                  // Point looked at.
    std::function<void()> overlay; // Drawn after the scene by render(); the host's.
    bool outlines = true;          // Whether the walk outlines the selection.
};

} // namespace scenepick
