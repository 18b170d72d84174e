// SPDX-License-Identifier: MIT
// Small readers of OpenGL state for the test programs: one integer, and the
// hit records a selection-mode pass left in its buffer. Free of GoogleTest.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include <scenepick/scenepick_gl.h>

namespace testing_gl {

// The console texts take a record's names as unsigned ints.
static_assert(std::is_same_v<GLuint, unsigned>);

inline GLint glInt(GLenum what) {
    GLint value = 0;
    glGetIntegerv(what, &value);
    return value;
}

// One selection-mode hit record.
struct Hit {
    GLuint minDepth;
    GLuint maxDepth;
    std::vector<GLuint> names;
};

// The `count` records glRenderMode(GL_RENDER) reported for a buffer of
// `words` words; reading stops at a record that would run past the buffer.
inline std::vector<Hit> readHits(const GLuint *buffer, std::size_t words, GLint count) {
    std::vector<Hit> hits;
    std::size_t at = 0;
    for (GLint h = 0; h < count && at + 3 <= words; ++h) {
        const std::size_t n = buffer[at];
        if (at + 3 + n > words) {
            break;
        }
        hits.push_back({buffer[at + 1], buffer[at + 2], {buffer + at + 3, buffer + at + 3 + n}});
        at += 3 + n;
    }
    return hits;
}

} // namespace testing_gl
