// SPDX-License-Identifier: MIT
// The one place where OpenGL, GLU and GLUT headers come in, so a macOS or
// Windows build changes this file alone.
#pragma once

#if defined(__APPLE__)
#include <GLUT/glut.h>
#include <OpenGL/gl.h>
#include <OpenGL/glu.h>
#else
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glut.h>
#endif

// freeglut's own calls (glutMainLoopEvent, which drives the loop one step at
// a time for a scripted replay) where the GLUT is freeglut.
#if defined(FREEGLUT)
#include <GL/freeglut_ext.h>
#endif

namespace scenepick {

// GLUT's redisplay, where there is a window to redraw, and nothing
// elsewhere: freeglut ends the process when glutPostRedisplay is called
// before glutInit or with no current window, while glutGet(GLUT_INIT_STATE)
// may be asked at any time. The default redisplay of the selection, the
// orbit and the manipulator.
inline void postGlutRedisplay() {
#if defined(GLUT_INIT_STATE)
    if (glutGet(GLUT_INIT_STATE) == 0 || glutGetWindow() == 0) {
        return;
    }
#endif
    glutPostRedisplay();
}

} // namespace scenepick
