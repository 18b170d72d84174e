// SPDX-License-Identifier: MIT
#include "window.h"

#include <scenepick/scenepick_gl.h>

namespace {
long redisplays = 0;
}

extern "C" {
void __real_glutPostRedisplay(void);
void __wrap_glutPostRedisplay(void) {
    ++redisplays;
    __real_glutPostRedisplay();
}
}

namespace testing_gl {

void openWindow(int &argc, char **argv, int width, int height, const char *title) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(width, height);
    glutCreateWindow(title);
    // Redisplays are counted, not drawn: the programs draw when they choose.
    glutDisplayFunc([] {});
    for (int i = 0; i < 10; ++i) {
        glutMainLoopEvent();
    }
}

long redisplayCount() {
    return redisplays;
}

} // namespace testing_gl
