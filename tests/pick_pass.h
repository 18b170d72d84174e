// A pick's raw hit buffer, for comparing two walks word for word: one
// selection-mode pass under the pick projection a click installs, the way
// Selection sets it up, with a buffer large enough for any test scene.
#pragma once

#include <functional>
#include <vector>

#include "scenepick_gl.h"

namespace pick_pass {

constexpr double kRegion = 20.0; // Pick region edge, pixels: Selection's default.

// The words of one selection-mode pass: the record count, then the records.
struct HitBuffer {
    GLint count = 0;
    std::vector<GLuint> words;
};

// Runs draw in selection mode under the pick projection a click at window
// position (x, y) installs over `projection`.
inline HitBuffer pickPass(int x, int y, const double *projection,
                          const std::function<void()> &draw) {
    std::vector<GLuint> buffer(1 << 18);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPickMatrix(x, viewport[3] - y, kRegion, kRegion, viewport);
    glMultMatrixd(projection);
    glMatrixMode(GL_MODELVIEW);
    draw();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    HitBuffer out;
    out.count = glRenderMode(GL_RENDER);
    std::size_t used = 0;
    for (GLint h = 0; h < out.count; ++h) {
        used += 3 + buffer[used];
    }
    out.words.assign(buffer.begin(), buffer.begin() + static_cast<long>(used));
    return out;
}

} // namespace pick_pass
