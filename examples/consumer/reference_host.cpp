// SPDX-License-Identifier: MIT
// A host wired with the reference host layer (host/), as scenepick-demo is:
// GlutCamera opens the window and keeps a projection that follows its size,
// Scene draws the root with the selection outlined. One teapot, under one
// transform. The library's own headers are included in their flat form, as
// hosts written before <scenepick/...> do; the host layer is namespace
// scenepick.
//
// The region between "// [snippet: NAME]" and "// [end snippet]" is what
// docs/demo.md shows; scripts/lint checks that it matches.
#include <cstdlib>

#include "Selection.h"
#include "scenepick_gl.h"
#include <scenepick/Geometry.h>
#include <scenepick/GlutCamera.h>
#include <scenepick/SGRoot.h>
#include <scenepick/SGTransform.h>
#include <scenepick/Scene.h>

// [snippet: wiring]
Selection selection; // neither makes an OpenGL call: both may live before the window
scenepick::GlutCamera camera;
scenepick::Scene *scene = nullptr; // built with the nodes, once the window is up

void display() {
    scene->display();
}
void reshape(int w, int h) {
    camera.reshape(w, h);
}
void mouse(int b, int s, int x, int y) {
    selection.mousePressed(b, s, x, y, camera.getProjection());
}
void keyboard(unsigned char k, int x, int y) {
    if (k == 27) { // Escape
        std::exit(0);
    }
    selection.keyPressed(k, x, y);
}
void special(int k, int x, int y) {
    selection.specialPressed(k, x, y);
}

int main(int argc, char **argv) {
    glutInit(&argc, argv);
    camera.openWindow("my scene", 640, 480);

    // Nodes call OpenGL when they are built: after the window.
    scenepick::SGRoot root;
    scenepick::SGTransform holder;
    scenepick::SGTeapot teapot(1.0, scenepick::Colour{0.8f, 0.2f, 0.2f});
    root.addChild(&holder);
    holder.addChild(&teapot);
    scenepick::Scene built(root, selection, camera);
    built.lookAt(0.0, 1.0, 6.0, 0.0, 0.0, 0.0);
    scene = &built;
    camera.setScene(&built);

    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutMouseFunc(mouse);
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(special);
    selection.printHelp();
    glutMainLoop();
}
// [end snippet]
