// SPDX-License-Identifier: MIT
// The selection-mode pick pass the tests, the reference model's truth pick
// and the bench's bare pick floor share: the pick projection a click
// installs, set up the way Selection sets it up, around a drawing of the
// caller's. Free of GoogleTest.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <scenepick/scenepick_gl.h>

namespace pick_pass {

constexpr double kRegion = 20.0; // Pick region edge, pixels: Selection's default.

// Runs draw in selection mode, the model-view selected, into the `words`
// words at buffer, under the pick projection a click at window position
// (x, y) with a region of dx by dy pixels installs over `projection`; then
// back to the projection and render mode. The record count glRenderMode
// gives (-1 when the records did not fit). A template, so that the bench's
// floor pays for no call through std::function.
template <class Draw>
GLint selectPass(GLuint *buffer, std::size_t words, double x, double y, double dx, double dy,
                 const double *projection, Draw &&draw) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glSelectBuffer(static_cast<GLsizei>(words), buffer);
    glRenderMode(GL_SELECT);
    glInitNames();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPickMatrix(x, viewport[3] - y, dx, dy, viewport);
    glMultMatrixd(projection);
    glMatrixMode(GL_MODELVIEW);
    draw();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    return glRenderMode(GL_RENDER);
}

// The words of one selection-mode pass: the record count, then the records.
struct HitBuffer {
    GLint count = 0;
    std::vector<GLuint> words;
};

// selectPass at (x, y) with the default region, into a buffer large enough
// for any test scene, for comparing two walks word for word.
inline HitBuffer pickPass(int x, int y, const double *projection,
                          const std::function<void()> &draw) {
    std::vector<GLuint> buffer(1 << 18);
    HitBuffer out;
    out.count = selectPass(buffer.data(), buffer.size(), x, y, kRegion, kRegion, projection, draw);
    std::size_t used = 0;
    for (GLint h = 0; h < out.count; ++h) {
        used += 3 + buffer[used];
    }
    out.words.assign(buffer.begin(), buffer.begin() + static_cast<long>(used));
    return out;
}

} // namespace pick_pass
