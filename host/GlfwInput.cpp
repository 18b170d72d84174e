// SPDX-License-Identifier: MIT
#include <scenepick/GlfwInput.h>

#include <scenepick/Gizmo.h>
#include <scenepick/Manipulator.h>
#include <scenepick/Orbit.h>
#include <scenepick/scenepick_gl.h> // before GLFW, which then brings no OpenGL header of its own
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace scenepick {

namespace {

// GLFW's codes and the GLUT codes Selection, Manipulator and Orbit read, in
// one table. Printable characters need no row: GLFW's character callback
// gives them as GLUT's keyboard callback does.
struct Code {
    enum Kind { Button, Action, Modifier, Key, Special } kind;
    int glfw;
    int glut;
};
constexpr Code kCodes[] = {
    {Code::Button, GLFW_MOUSE_BUTTON_LEFT, GLUT_LEFT_BUTTON},
    {Code::Button, GLFW_MOUSE_BUTTON_MIDDLE, GLUT_MIDDLE_BUTTON},
    {Code::Button, GLFW_MOUSE_BUTTON_RIGHT, GLUT_RIGHT_BUTTON},
    {Code::Action, GLFW_PRESS, GLUT_DOWN},
    {Code::Action, GLFW_REPEAT, GLUT_DOWN}, // GLUT repeats held keys as presses
    {Code::Action, GLFW_RELEASE, GLUT_UP},
    {Code::Modifier, GLFW_MOD_SHIFT, GLUT_ACTIVE_SHIFT},
    {Code::Modifier, GLFW_MOD_CONTROL, GLUT_ACTIVE_CTRL},
    {Code::Modifier, GLFW_MOD_ALT, GLUT_ACTIVE_ALT},
    {Code::Key, GLFW_KEY_ESCAPE, 27},
    {Code::Key, GLFW_KEY_ENTER, 13},
    {Code::Key, GLFW_KEY_TAB, 9},
    {Code::Key, GLFW_KEY_BACKSPACE, 8},
    {Code::Key, GLFW_KEY_DELETE, 127},
    {Code::Special, GLFW_KEY_LEFT, GLUT_KEY_LEFT},
    {Code::Special, GLFW_KEY_UP, GLUT_KEY_UP},
    {Code::Special, GLFW_KEY_RIGHT, GLUT_KEY_RIGHT},
    {Code::Special, GLFW_KEY_DOWN, GLUT_KEY_DOWN},
    {Code::Special, GLFW_KEY_PAGE_UP, GLUT_KEY_PAGE_UP},
    {Code::Special, GLFW_KEY_PAGE_DOWN, GLUT_KEY_PAGE_DOWN},
    {Code::Special, GLFW_KEY_HOME, GLUT_KEY_HOME},
    {Code::Special, GLFW_KEY_END, GLUT_KEY_END},
    {Code::Special, GLFW_KEY_INSERT, GLUT_KEY_INSERT},
};

int lookUp(Code::Kind kind, int glfw) {
    for (const Code &c : kCodes) {
        if (c.kind == kind && c.glfw == glfw) {
            return c.glut;
        }
    }
    return -1;
}

bool anyButtonHeld(GLFWwindow *window) {
    for (int b : {GLFW_MOUSE_BUTTON_LEFT, GLFW_MOUSE_BUTTON_MIDDLE, GLFW_MOUSE_BUTTON_RIGHT}) {
        if (glfwGetMouseButton(window, b) == GLFW_PRESS) {
            return true;
        }
    }
    return false;
}

} // namespace

int GlfwInput::glutButton(int glfwButton) {
    return lookUp(Code::Button, glfwButton);
}

int GlfwInput::glutState(int glfwAction) {
    return lookUp(Code::Action, glfwAction);
}

int GlfwInput::glutSpecial(int glfwKey) {
    return lookUp(Code::Special, glfwKey);
}

int GlfwInput::glutModifiers(int glfwMods) {
    int bits = 0;
    for (const Code &c : kCodes) {
        if (c.kind == Code::Modifier && (glfwMods & c.glfw) != 0) {
            bits |= c.glut;
        }
    }
    return bits;
}

int GlfwInput::glutCharacter(int glfwKey, int glfwMods) {
    // Ctrl with a letter is the ASCII control code (Ctrl+S is 19), as GLUT gives it.
    if ((glfwMods & GLFW_MOD_CONTROL) != 0 && glfwKey >= GLFW_KEY_A && glfwKey <= GLFW_KEY_Z) {
        return glfwKey - GLFW_KEY_A + 1;
    }
    return lookUp(Code::Key, glfwKey);
}

GlfwInput::GlfwInput(GLFWwindow *window, Manipulator &manipulator, Orbit *orbit)
    : window(window), manipulator(&manipulator), orbit(orbit) {}

void GlfwInput::setView(int left, int top, int width, int height) {
    viewLeft = left;
    viewTop = top;
    viewWidth = width;
    viewHeight = height;
}

GlfwInput::Pixel GlfwInput::pixel(double x, double y) const {
    // Where a screen coordinate is more than a pixel, the pick works in pixels all the same.
    int windowW = 0, windowH = 0, pixelsW = 0, pixelsH = 0;
    glfwGetWindowSize(window, &windowW, &windowH);
    glfwGetFramebufferSize(window, &pixelsW, &pixelsH);
    const double sx = windowW > 0 ? static_cast<double>(pixelsW) / windowW : 1.0;
    const double sy = windowH > 0 ? static_cast<double>(pixelsH) / windowH : 1.0;
    return {static_cast<int>(x * sx) - viewLeft, static_cast<int>(y * sy) - viewTop};
}

GlfwInput::Pixel GlfwInput::pointer() const {
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    return pixel(x, y);
}

bool GlfwInput::inView(double x, double y) const {
    const Pixel at = pixel(x, y);
    int w = viewWidth, h = viewHeight;
    if (w < 0 || h < 0) {
        glfwGetFramebufferSize(window, &w, &h);
    }
    return at.x >= 0 && at.y >= 0 && at.x < w && at.y < h;
}

void GlfwInput::mouseButton(int button, int action, int mods) {
    const int b = glutButton(button), state = glutState(action);
    const Pixel at = pointer();
    if (b < 0 || (orbit != nullptr && orbit->mouse(b, state, at.x, at.y, glutModifiers(mods))) ||
        (gizmo != nullptr && gizmo->mousePressed(b, state, at.x, at.y, glutModifiers(mods)))) {
        return;
    }
    manipulator->mousePressed(b, state, at.x, at.y, glutModifiers(mods));
}

void GlfwInput::cursor(double x, double y) {
    // With a button down the motion drags (GLUT's motion callback); with
    // none it is a hover (its passive one), looked at once per batch.
    const Pixel at = pixel(x, y);
    if (orbit != nullptr) {
        orbit->motion(at.x, at.y);
    }
    if (anyButtonHeld(window)) {
        const bool ctrl = glfwGetKey(window, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS ||
                          glfwGetKey(window, GLFW_KEY_RIGHT_CONTROL) == GLFW_PRESS;
        if (gizmo == nullptr || !gizmo->motion(at.x, at.y, ctrl ? GLUT_ACTIVE_CTRL : 0)) {
            manipulator->motion(at.x, at.y);
        }
    } else {
        moved = true;
    }
}

void GlfwInput::scroll(double dy) {
    const Pixel at = pointer();
    if (orbit != nullptr && dy != 0.0) { // GLUT sends each wheel step as a press and a release
        const int wheel = dy > 0.0 ? Orbit::kWheelUp : Orbit::kWheelDown;
        orbit->mouse(wheel, GLUT_DOWN, at.x, at.y);
        orbit->mouse(wheel, GLUT_UP, at.x, at.y);
    }
}

void GlfwInput::key(int key, int action, int mods) {
    if (glutState(action) != GLUT_DOWN) {
        return;
    }
    const Pixel at = pointer();
    if (const int special = glutSpecial(key); special >= 0) {
        manipulator->specialPressed(special, at.x, at.y);
    } else if (const int c = glutCharacter(key, mods); c >= 0) {
        manipulator->keyPressed(static_cast<unsigned char>(c), at.x, at.y);
    }
}

void GlfwInput::character(unsigned int codepoint) {
    // GLUT's keyboard callback gets the Latin-1 byte of a character; GLFW
    // gives the Unicode code point, which is the same number below 256.
    const Pixel at = pointer();
    if (codepoint >= 256) {
        return;
    }
    const auto c = static_cast<unsigned char>(codepoint);
    // T, R and H choose the handles and go on to the library; L is the gizmo's alone.
    if (gizmo != nullptr && gizmo->key(c) && (c == 'l' || c == 'L')) {
        return;
    }
    manipulator->keyPressed(c, at.x, at.y);
}

bool GlfwInput::hover() {
    if (!moved) {
        return false;
    }
    moved = false;
    const Pixel at = pointer();
    if (gizmo != nullptr && gizmo->passiveMotion(at.x, at.y)) {
        // Over a handle: no part of the scene is under the pointer.
        manipulator->passiveMotion(-1000000, -1000000);
    } else {
        manipulator->passiveMotion(at.x, at.y);
    }
    return true;
}

} // namespace scenepick
