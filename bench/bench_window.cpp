// SPDX-License-Identifier: MIT
#include "bench_window.h"

#include <scenepick/scenepick_gl.h>

namespace bench {

// Built on the first call; later calls return the same object.
BenchCamera &camera() {
    static BenchCamera cam;
    return cam;
}

void displayState() {
    glRenderMode(GL_RENDER);
    glViewport(0, 0, kWindowSize, kWindowSize);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_DITHER);
    glDisable(GL_NORMALIZE);
    glShadeModel(GL_SMOOTH);
    // colourPick ends by setting this same clear colour, so change both together.
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(camera().getProjection());
    // Model-view mode stays current on return, as BenchCamera::redraw needs.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void beginFrame() {
    // The scissor test would limit this clear; displayState turns it off.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

} // namespace bench
