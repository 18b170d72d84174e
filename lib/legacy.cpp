// SPDX-License-Identifier: MIT
// What the walk and selection-mode picks do in a context without the
// fixed-function pipeline: say once what to use instead, and draw nothing.
#include <cstdio>
#include <iostream>
#include <string>

#include "knot_context.h"

namespace scenepick {

namespace {

constexpr GLint kCoreProfileBit = 0x00000001;   // GL_CONTEXT_CORE_PROFILE_BIT
constexpr GLint kForwardCompatibleBit = 0x0001; // GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT
constexpr GLenum kContextProfileMask = 0x9126;  // GL_CONTEXT_PROFILE_MASK
constexpr GLenum kContextFlags = 0x821E;        // GL_CONTEXT_FLAGS

// Where the line goes, and whether it has been said.
struct Notice {
    const void *owner = nullptr;    // The Selection whose output it is; null for none.
    std::ostream *output = nullptr; // That output; null: nowhere.
    bool said = false;
};

Notice &notice() {
    static Notice n;
    return n;
}

// What the context says of itself, asked of it afresh: the version first,
// since the two queries below are errors before 3.0 and 3.2, and
// glGetString never is one.
bool askContext(const char *version) {
    int major = 0;
    int minor = 0;
    if (std::sscanf(version, "%d.%d", &major, &minor) != 2 || major < 3) {
        return false;
    }
    GLint flags = 0;
    glGetIntegerv(kContextFlags, &flags);
    if ((flags & kForwardCompatibleBit) != 0) {
        return true;
    }
    GLint profile = 0;
    if (major > 3 || minor >= 2) {
        glGetIntegerv(kContextProfileMask, &profile);
    }
    return (profile & kCoreProfileBit) != 0;
}

} // namespace

bool legacyMissing() {
    // Every node's construction asks, so the answer is kept for the context
    // that gave it, known by its version string: where it lies and what it
    // says (which names the profile, with Mesa). No current context: nothing
    // is missing, since nothing is drawn.
    const auto *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    if (version == nullptr) {
        return false;
    }
    struct Answer {
        const char *where = nullptr;
        std::string text;
        bool missing = false;
    };
    static Answer kept;
    if (version != kept.where || kept.text != version) {
        kept.where = version;
        kept.text = version;
        kept.missing = askContext(version);
    }
    return kept.missing;
}

void sayLegacyMissing(std::ostream *output) {
    Notice &n = notice();
    if (n.said) {
        return;
    }
    n.said = true;
    if (output != nullptr) {
        *output << kLegacyMissingLine << std::endl;
    }
}

void sayLegacyMissing() {
    sayLegacyMissing(notice().owner != nullptr ? notice().output : &std::cout);
}

void legacyOutputFrom(const void *owner, std::ostream *output) {
    notice().owner = owner;
    notice().output = output;
}

void legacyOutputGone(const void *owner) {
    if (notice().owner == owner) {
        notice() = Notice{nullptr, nullptr, notice().said};
    }
}

} // namespace scenepick
